// Not compiled: a fixture of the plain-text check (tests/layering/plain_text.cases).
#include <QLabel>
void ReviewsPage::build() {
  auth_info_ = new ui::PlainLabel(QString::fromUtf8(kAuthInfo), this);
  ui::allow_rich_text(auth_info_);
  agreement_link_ = new ui::PlainLabel(this);
  ui::allow_rich_text(agreement_link_);
  comment_ = new ui::PlainLabel(review.comment, this);
  ui::allow_rich_text(comment_);
  comment_->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
}

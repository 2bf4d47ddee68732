/*
 * Shows a review as a list of titled cards, one for each ReviewSection, inside the frame of the
 * shared detail list dialog. The constructor moves the sections into the base's card builder
 * together with a callback, and the builder gets each card from _build_review_section through it.
 * That method passes every value through value_text, so a missing value reads the same in all
 * rows.
 */
#include "app/features/reviews/review_details_dialog.h"

#include "app/ui/plain_label.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/ripple/copy_item.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace velkano::reviews {

// An invalid variant, an empty text and a type without a text form all end as NOT_PASSED, while a
// number 0 becomes "0" and is shown.
QString ReviewDetailsDialog::value_text(const QVariant& value) {
  const QString text = value.isValid() ? value.toString() : QString();
  return text.isEmpty() ? QString::fromUtf8(NOT_PASSED) : text;
}

ReviewDetailsDialog::ReviewDetailsDialog(const QString& title, std::vector<ReviewSection> sections,
                                         ui::MinimalToast* toast, QWidget* parent)
    : shell::DetailListDialog(title, 620, 680, toast, parent) {
  setObjectName(QStringLiteral("review_details_dialog"));
  build_frame(QStringLiteral("ReviewDetailsContent"), false);
  card_builder()._prepare_deferred_cards<ReviewSection>(
      list_layout(), std::move(sections),
      [this](const ReviewSection& section) { return _build_review_section(section); }, kCardHeight);
}

QWidget* ReviewDetailsDialog::_build_review_section(const ReviewSection& section) {
  auto* card = new QFrame();
  card->setObjectName(QStringLiteral("review_section_card"));
  // The child selector reaches only labels directly in the card, so labels nested inside a row are
  // not restyled by it.
  card->setStyleSheet(
      QStringLiteral("QFrame#review_section_card { background: %1; border: 1px solid %3; border-radius: 12px; }\n"
                     "QFrame#review_section_card > QLabel { background: transparent; border: none; }\n"
                     "QLabel#review_section_title { color: %2; padding: 3px 8px 6px 8px; }")
          .arg(colors_.card, colors_.heading, colors_.border));
  auto* rows = new QVBoxLayout(card);
  rows->setContentsMargins(6, 8, 6, 8);
  rows->setSpacing(1);
  auto* heading = new ui::PlainLabel(section.title, card);
  heading->setObjectName(QStringLiteral("review_section_title"));
  heading->setFont(ui::roboto_points(11, QFont::DemiBold));
  rows->addWidget(heading);
  for (const auto& [label, value] : section.rows) {
    const QString text = value_text(value);
    rows->addWidget(new ui::CopyRippleItem(label, text, text, toast(), card));
  }
  return card;
}

}  // namespace velkano::reviews

// Not compiled: a fixture of the plain-text check (tests/layering/plain_text.cases).
#include <QLabel>
#include <QMessageBox>
// A comment may say new QLabel(text), Qt::RichText or setToolTip(text).
/* So may a block comment:
   auto* label = new QLabel(text, this);
   label->setTextFormat(Qt::AutoText); */
void Page::build() {
  auto* label = new ui::PlainLabel(text, this);
  label->setTextFormat(Qt::PlainText);
  QLabel* found = findChild<QLabel*>(QStringLiteral("title"));
  auto* same = qobject_cast<QLabel*>(widget);
  const QLabel& shown = *label;
  connect(label, &QLabel::linkActivated, this, [] {});
  setStyleSheet(QStringLiteral("QLabel { color: red; } QTextBrowser { border: none; }"));
  const QString quoted = QStringLiteral("say \"new QLabel(\" and Qt::RichText");
  const char* raw = R"css(QLabel { background: transparent; } "quoted" new QLabel())css";
  const char* lines = R"(first line, new QLabel(
second line, Qt::AutoText
third line)";
  browser->setLineWrapMode(QTextEdit::WidgetWidth);
  const QString escaped = value.toHtmlEscaped();
}

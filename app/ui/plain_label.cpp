#include "app/ui/plain_label.h"

namespace velkano::ui {

namespace {
constexpr char kRichTextProperty[] = "velkano_rich_text";
}  // namespace

PlainLabel::PlainLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

// The format is set before the text: QLabel decides on markup when the text is set.
PlainLabel::PlainLabel(const QString& text, QWidget* parent) : PlainLabel(parent) { setText(text); }

void allow_rich_text(QLabel* label) {
  label->setProperty(kRichTextProperty, true);
  label->setTextFormat(Qt::RichText);
}

bool is_deliberate_rich_text(const QLabel* label) { return label->property(kRichTextProperty).toBool(); }

}  // namespace velkano::ui

#include "app/features/reviews/review_details_dialog.h"

#include "app/config/config.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/ripple/copy_item.h"
#include "app/ui/widgets/views/smooth_scroll.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace velkano::reviews {

QString ReviewDetailsDialog::value_text(const QVariant& value) {
  const QString text = value.isValid() ? value.toString() : QString();
  return text.isEmpty() ? QString::fromUtf8(NOT_PASSED) : text;
}

ReviewDetailsDialog::ReviewDetailsDialog(const QString& title, const std::vector<ReviewSection>& sections,
                                         ui::MinimalToast* toast, QWidget* parent)
    : ui::AnimatedDialog(title, 520, 560, parent) {
  setObjectName(QStringLiteral("review_details_dialog"));
  const bool dark = ui::is_dark_theme(config::CURRENT_THEME());
  auto* scroll = new ui::SmoothScrollArea(container());
  scroll->setObjectName(QStringLiteral("review_details_scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget(scroll);
  list->setObjectName(QStringLiteral("review_details_list"));
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 6, 0);
  column->setSpacing(12);
  for (const ReviewSection& section : sections) {
    auto* card = new QFrame(list);
    card->setObjectName(QStringLiteral("review_section_card"));
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(2);
    auto* heading = new QLabel(section.title, card);
    heading->setObjectName(QStringLiteral("review_section_title"));
    heading->setFont(ui::material_font(QStringLiteral("title_small")));
    rows->addWidget(heading);
    for (const auto& [label, value] : section.rows) {
      const QString text = value_text(value);
      rows->addWidget(new ui::CopyRippleItem(label, text, text, toast, card));
    }
    column->addWidget(card);
  }
  column->addStretch(1);
  scroll->setWidget(list);
  content_layout()->addWidget(scroll);
  container()->setStyleSheet(
      QStringLiteral("QFrame#DialogContainer { background: %4; border: 1px solid %5; border-radius: 16px; }"
                     "QScrollArea#review_details_scroll, QWidget#review_details_list { background: transparent; }"
                     "QFrame#review_section_card { background: %1; border: 1px solid %2; border-radius: 14px; }"
                     "QLabel#review_section_title { color: %3; background: transparent; border: none; }")
          .arg(dark ? QStringLiteral("#202023") : QStringLiteral("#F7F7F9"),
               dark ? QStringLiteral("#2A2A2E") : QStringLiteral("#E5E5EA"),
               dark ? QStringLiteral("#F5F5F7") : QStringLiteral("#1C1C1E"),
               dark ? QStringLiteral("#18181B") : QStringLiteral("#FFFFFF"),
               dark ? QStringLiteral("#27272A") : QStringLiteral("#E5E7EB")));
}

}  // namespace velkano::reviews

/*
 * Shows a small popup menu for one product, with a row that copies its name and, when there is a
 * vendor code, a row that opens its web page. The constructor builds the whole window, and
 * show_at() then measures it, keeps it within the screen and fades it in. Either row closes the
 * popup after its action, and closing also deletes it, so a popup serves for one showing. The page
 * is opened through whichever shell opener the popup's parent chain offers.
 */
#include "app/features/shared/dialogs/item_action_popup.h"

#include "app/config/config.h"
#include "app/platform/shell_open.h"
#include "app/services/product_page.h"
#include "app/ui/plain_label.h"
#include "app/ui/styles.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/ripple/ripple_button.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace velkano::shell {

namespace {

// The first `count` code points of `text`.
QString first_code_points(const QString& text, int count) {
  // Counts a surrogate pair as one step of two units, so the cut never splits a character: for
  // "A", an emoji and "B" with a count of 2, end goes 0, 1, 3 and the emoji stays whole.
  qsizetype end = 0;
  for (int seen = 0; seen < count && end < text.size(); ++seen) {
    end += (text.at(end).isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate()) ? 2 : 1;
  }
  return text.left(end);
}

}  // namespace

platform::ShellOpener& detail_shell_opener(const QWidget* widget) {
  // The nearest widget that has an opener to offer wins; a host that returns nullptr is passed
  // over and the walk goes on to its parents.
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (const auto* host = dynamic_cast<const ShellOpenerHost*>(w);
        host != nullptr && host->shell_opener() != nullptr) {
      return *host->shell_opener();
    }
  }
  return platform::system_shell_opener();
}

ItemActionPopup::ItemActionPopup(const QString& item_name, const QString& vendor_code, ui::MinimalToast* toast_ref,
                                 QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      item_name_(item_name),
      vendor_code_(vendor_code),
      toast_(toast_ref) {
  setObjectName(QStringLiteral("ItemActionPopup"));
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_DeleteOnClose);
  const bool dark = config::CURRENT_THEME() == QLatin1String("dark");

  auto* outer = new QVBoxLayout(this);
  // The margin leaves transparent room around the card in which its shadow can be drawn.
  outer->setContentsMargins(kScreenMargin, kScreenMargin, kScreenMargin, kScreenMargin);
  // Ties the window to its layout's size hint, so its size follows the wrapped heading and the
  // number of rows.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  card_ = new QFrame(this);
  card_->setObjectName(QStringLiteral("ItemActionCard"));
  card_->setMinimumWidth(340);
  card_->setStyleSheet(
      QStringLiteral("QFrame#ItemActionCard { background: %1; border: 1px solid %2; border-radius: 12px; }\n"
                     "QPushButton { background: transparent; border: none; border-radius: 8px; }\n"
                     "QPushButton:hover { background: %3; }")
          .arg(dark ? QStringLiteral("#1C1C1E") : QStringLiteral("#FFFFFF"),
               dark ? QStringLiteral("#2C2C2E") : QStringLiteral("#E5E5EA"),
               dark ? QStringLiteral("#2A2A2E") : QStringLiteral("#F2F2F7")));
  ui::apply_soft_shadow(card_, 24, dark ? 80 : 40, 4, Qt::black);
  outer->addWidget(card_);

  auto* rows = new QVBoxLayout(card_);
  rows->setContentsMargins(4, 8, 4, 8);
  rows->setSpacing(2);
  heading_ = new ui::PlainLabel(item_name, card_);
  heading_->setObjectName(QStringLiteral("ItemActionHeading"));
  heading_->setWordWrap(true);
  heading_->setMaximumWidth(316);
  heading_->setStyleSheet(QStringLiteral("QLabel#ItemActionHeading { color: %1; font-size: 11px;"
                                         " padding: 5px 12px 7px 12px; background: transparent; border: none; }")
                              .arg(dark ? QStringLiteral("#A1A1AA") : QStringLiteral("#8E8E93")));
  rows->addWidget(heading_);

  copy_row_ = new ui::ContextMenuButton(QStringLiteral("Скопировать название"), QString(), QString(), card_);
  connect(copy_row_, &QPushButton::clicked, this, &ItemActionPopup::_do_copy);
  rows->addWidget(copy_row_);
  if (!vendor_code_.isEmpty()) {
    open_row_ = new ui::ContextMenuButton(QStringLiteral("Открыть на Wildberries"), QString(), QString(), card_);
    connect(open_row_, &QPushButton::clicked, this, &ItemActionPopup::_do_open);
    rows->addWidget(open_row_);
  }

  fade_ = new QVariantAnimation(this);
  fade_->setDuration(120);
  fade_->setEasingCurve(QEasingCurve::Linear);
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setWindowOpacity(v.toReal()); });
}

QPoint ItemActionPopup::placement(QPoint pos, QSize size, const QRect& available) {
  // Computed from x and width because QRect::right() is one pixel less than the true edge.
  const int right = available.x() + available.width();
  const int bottom = available.y() + available.height();
  // For a 360 px popup on a 1920 px wide area starting at 0, a margin of 8 would move a click at x
  // = 1800 back to 1552.
  const int x = std::min(pos.x(), right - size.width() - kScreenMargin);
  const int y = std::min(pos.y(), bottom - size.height() - kScreenMargin);
  // The left and top limits are applied last, so a popup larger than the screen keeps its top left
  // corner visible and runs over the other edges.
  return {std::max(x, available.left() + kScreenMargin), std::max(y, available.top() + kScreenMargin)};
}

void ItemActionPopup::show_at(QPoint global_pos) {
  // The size must be final before placement() uses it to keep the popup on the screen.
  adjustSize();
  QScreen* screen = QGuiApplication::screenAt(global_pos);
  // screenAt() gives nullptr for a point that lies on no screen; the fixed rectangle below serves
  // when there is no primary screen either.
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
  move(placement(global_pos, size(), available));
  // Made transparent before show(), or the popup would flash at full opacity before the fade
  // begins.
  setWindowOpacity(0.0);
  show();
  fade_->start();
}

void ItemActionPopup::_do_copy() {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(item_name_);
  // Only the toast text is shortened; the clipboard gets the full name.
  if (toast_) toast_->show_msg(QStringLiteral("Скопировано: ") + first_code_points(item_name_, kToastNameChars));
  close();
}

void ItemActionPopup::_do_open() {
  // Only an article of digits makes a page address; anything else opens nothing.
  if (!vendor_code_.isEmpty()) product_page::open_product_page(vendor_code_, detail_shell_opener(this));
  close();
}

}  // namespace velkano::shell

/*
 * Puts a dimming veil and a loading indicator over the window while a print runs, and finds the
 * window's print settings and toast for the printing pages. show() starts a clock that hide()
 * reads to keep the indicator up for a minimum time; hide_now() is the one place that takes
 * everything down, whether called directly, by the timer or by the destructor.
 */
#include "app/features/printing/print_loader.h"

#include "app/features/settings/settings_page.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/loading/loading_indicator.h"
#include "app/ui/window_hooks.h"

#include <QWidget>

#include <algorithm>

namespace velkano::printing {

PrintLoader::PrintLoader(QWidget* page, QWidget* window) : QObject(page), page_(page), window_(window) {
  hide_timer_.setSingleShot(true);
  // A coarse timer may fire up to 5% early, which would end the minimum before its time.
  hide_timer_.setTimerType(Qt::PreciseTimer);
  connect(&hide_timer_, &QTimer::timeout, this, &PrintLoader::hide_now);
}

PrintLoader::~PrintLoader() { hide_now(); }

void PrintLoader::show() {
  // Clears an earlier display and its pending timer first, so a repeated show() neither holds two
  // veils nor is cut short by the old timer.
  hide_now();
  veil_ = window_ ? ui::acquire_parent_dimmer(window_) : std::nullopt;
  QWidget* parent = nullptr;
  // The indicator goes on the veil if there is one, else on the window's central widget, else on
  // the page itself.
  if (veil_ && veil_->dimmer) parent = veil_->dimmer;
  if (parent == nullptr && window_) {
    if (auto* host = ui::window_hook<ui::CentralWidgetHost>(window_.data())) parent = host->central_widget();
  }
  if (parent == nullptr) parent = page_;
  if (parent == nullptr) return;
  auto* indicator = new ui::MaterialLoadingIndicator(parent);
  indicator->setObjectName(QStringLiteral("print_loader"));
  indicator->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  indicator_ = indicator;
  shown_at_.start();
  recenter();
  indicator->start();
  indicator->raise();
}

void PrintLoader::hide() {
  // The clock is invalid when nothing is shown, so there is no minimum to wait for.
  if (!shown_at_.isValid()) {
    hide_now();
    return;
  }
  // Whole milliseconds still to stand, rounded up: the minimum is never cut short by a fraction.
  const qint64 remaining_ns = qint64{kMinimumShownMs} * 1000000 - shown_at_.nsecsElapsed();
  if (remaining_ns > 0) {
    // With 1,200,000 ns left this gives (1,200,000 + 999,999) / 1,000,000 = 2 ms.
    hide_timer_.start(static_cast<int>((remaining_ns + 999999) / 1000000));
  } else {
    hide_now();
  }
}

// Can be called repeatedly: with nothing shown it finds no indicator and an empty veil.
void PrintLoader::hide_now() {
  hide_timer_.stop();
  shown_at_.invalidate();
  if (indicator_) {
    indicator_->stop();
    indicator_->deleteLater();
  }
  indicator_ = nullptr;
  std::optional<ui::DimmerHandle> veil = std::move(veil_);
  // A moved-from optional still counts as holding a value, so it is emptied explicitly before the
  // veil is released.
  veil_.reset();
  ui::release_parent_dimmer(veil);
}

void PrintLoader::recenter() {
  if (!indicator_) return;
  const QWidget* parent = indicator_->parentWidget();
  if (parent == nullptr) return;
  // Keeps the indicator at the left edge when the parent is narrower than it; the next line does
  // the same for the top.
  const int x = std::max(0, (parent->width() - indicator_->width()) / 2);
  const int y = std::max(0, (parent->height() - indicator_->height()) / 2);
  indicator_->move(x, y);
}

PrintTarget window_print_target(const QWidget* window) {
  PrintTarget target;
  if (window == nullptr) return target;
  // Searches direct children only, so the settings page must be parented to the window itself.
  const auto* settings = window->findChild<print_settings::SettingsPage*>(QString(), Qt::FindDirectChildrenOnly);
  if (settings == nullptr) return target;
  target.printer = settings->get_selected_printer();
  const print_settings::LabelSizeEntry size = settings->get_selected_size();
  // A size with a missing side is ignored as a whole: the target keeps its default size but still
  // takes the chosen printer.
  if (size.width > 0 && size.height > 0) {
    target.width_mm = size.width;
    target.height_mm = size.height;
  }
  return target;
}

ui::MinimalToast* window_toast(const QWidget* window) {
  if (window == nullptr) return nullptr;
  return window->findChild<ui::MinimalToast*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace velkano::printing

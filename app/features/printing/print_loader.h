#pragma once

#include "app/features/printing/cell_autoprint.h"
#include "app/ui/dialogs/dimming.h"
#include "app/ui/widgets/loading/loading_indicator.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class QWidget;

namespace velkano::ui {
class MinimalToast;
}

namespace velkano::printing {

// The loader that the pages printing through the isolated worker show while a job runs: the
// main window's veil (taken without a dismiss action, so a click on it does nothing and no
// click reaches the window's content) with a loading indicator centred on it. Once shown it
// stays at least kMinimumShownMs, so a job that fails at once does not flash.
// Thread rule: interface thread only.
class PrintLoader final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PrintLoader)

 public:
  static constexpr int kMinimumShownMs = 500;

  // `page` owns the loader and carries the indicator when the window has neither a veil nor a
  // central widget; `window` is the main window (may be null).
  PrintLoader(QWidget* page, QWidget* window);
  ~PrintLoader() override;

  // Removes any loader at once, then takes the veil and starts an indicator on it.
  void show();
  // Removes the loader once it has been shown kMinimumShownMs (at once when it was not shown).
  void hide();
  // Removes the indicator and gives the veil back now.
  void hide_now();
  // Centres the indicator in its parent again (never left of or above the parent's corner).
  void recenter();

  bool is_shown() const { return indicator_ != nullptr; }
  bool hide_pending() const { return hide_timer_.isActive(); }
  ui::MaterialLoadingIndicator* indicator() const { return indicator_; }
  const std::optional<ui::DimmerHandle>& veil() const { return veil_; }

 private:
  QPointer<QWidget> page_;
  QPointer<QWidget> window_;
  QPointer<ui::MaterialLoadingIndicator> indicator_;
  std::optional<ui::DimmerHandle> veil_;
  QElapsedTimer shown_at_;
  QTimer hide_timer_;
};

// The printer and label size chosen in the window's settings controller, read now; without one
// the system's default printer and 58 x 40 mm.
PrintTarget window_print_target(const QWidget* window);

// The window's toast; nullptr when it has none.
ui::MinimalToast* window_toast(const QWidget* window);

}  // namespace velkano::printing

#pragma once

#include "app/ui/dialogs/messages.h"
#include "app/ui/widgets/menus/outlined_field.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

// Drives modal dialogs from the event loop while a test's call waits inside their exec(): every
// alert that shows is recorded and answered, and scripted steps run in turn, each once its
// condition holds. Stopped on destruction; when one step has waited `timeout_ms` for its
// condition (or the script's end for its last act) every visible dialog is closed, so a broken
// script fails its test instead of hanging it. The limit is per step: a loaded machine runs
// every step slowly, and a script of many steps must not run out of time while each of them
// still makes progress.
namespace velkano::test_support {

struct SeenAlert {
  QString title;
  QString message;
};

class UiDriver final : public QObject {
 public:
  struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
  };

  explicit UiDriver(int timeout_ms = 60000) : timeout_ms_(timeout_ms) {
    clock_.start();
    timer_.setInterval(15);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start();
  }

  void then(std::function<bool()> ready, std::function<void()> act) {
    steps_.push_back({std::move(ready), std::move(act)});
  }
  bool done() const { return next_ == steps_.size(); }
  const std::vector<SeenAlert>& alerts() const { return alerts_; }
  bool timed_out() const { return timed_out_; }

 private:
  void tick() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* alert = qobject_cast<ui::ErrorDialog*>(top);
      if (alert == nullptr || !alert->isVisible() || alert->is_closing() || answered(alert)) continue;
      alerts_.push_back({alert->title_label()->text(), alert->shown_message()});
      answered_.push_back(alert);
      alert->done(QDialog::Accepted);
    }
    if (next_ < steps_.size() && steps_[next_].ready()) {
      const std::size_t current = next_++;
      clock_.restart();
      steps_[current].act();
      clock_.restart();  // an act that waited in a nested loop starts the next wait now
    }
    if (!timed_out_ && clock_.elapsed() > timeout_ms_) {
      timed_out_ = true;
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) dialog->done(QDialog::Rejected);
      }
    }
  }
  bool answered(QObject* alert) const {
    for (const QPointer<QObject>& a : answered_) {
      if (a == alert) return true;
    }
    return false;
  }

  QTimer timer_;
  QElapsedTimer clock_;  // since the last step was taken
  int timeout_ms_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::vector<SeenAlert> alerts_;
  std::vector<QPointer<QObject>> answered_;  // gone once deleted, so a new alert at the same address counts
  bool timed_out_ = false;
};

// The one visible top-level widget of type T, else nullptr.
template <typename T>
T* visible_top_level() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* w = qobject_cast<T*>(top); w && w->isVisible()) return w;
  }
  return nullptr;
}

}  // namespace velkano::test_support

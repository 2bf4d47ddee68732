#pragma once

#include "app/features/security/lock_dialog.h"
#include "app/features/security/lock_frame.h"
#include "app/ui/widgets/ripple/ripple_button.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Drives the application lock from the event loop while a test waits inside its exec(): every
// in-card message that opens is recorded (with the time since the driver started) and, unless
// told otherwise, answered with "Понятно" once it stands; scripted steps run in turn, each once
// its condition holds. When one step has waited `timeout_ms` for its condition (or the script's
// end for its last act) every visible dialog is finished, so a broken script fails its test
// instead of hanging it. The limit is per step, not for the whole script: a loaded machine runs
// every step slowly, and a script of many steps must not run out of time while each of them
// still makes progress.
namespace velkano::test_support {

struct SeenMessage {
  QString title;
  QString text;
  qint64 at_ms = 0;
};

class LockDriver final : public QObject {
 public:
  explicit LockDriver(int timeout_ms = 120000) : timeout_ms_(timeout_ms) {
    clock_.start();
    step_clock_.start();
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start();
  }

  void then(std::function<bool()> ready, std::function<void()> act) {
    steps_.push_back({std::move(ready), std::move(act)});
  }
  bool done() const { return next_ == steps_.size() && !act_pending_; }
  const std::vector<SeenMessage>& messages() const { return messages_; }
  bool timed_out() const { return timed_out_; }
  qint64 elapsed() const { return clock_.elapsed(); }
  // False: messages stay open until a step closes them.
  bool answer_messages = true;

  // The message open on the lock's card, if any.
  static security::EmbeddedMaterialMessage* open_message() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* lock = qobject_cast<security::AppLockDialog*>(top);
      if (lock == nullptr || !lock->isVisible()) continue;
      for (auto* m : lock->card()->findChildren<security::EmbeddedMaterialMessage*>()) {
        if (m->is_open() && !m->is_closing()) return m;
      }
    }
    return nullptr;
  }

  // A message whose exec() has not returned yet, closing or not.
  static bool message_waiting() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* lock = qobject_cast<security::AppLockDialog*>(top);
      if (lock == nullptr) continue;
      for (auto* m : lock->card()->findChildren<security::EmbeddedMaterialMessage*>()) {
        if (m->is_open()) return true;
      }
    }
    return false;
  }

 private:
  struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
  };

  void tick() {
    if (security::EmbeddedMaterialMessage* m = open_message(); m != nullptr && !seen(m)) {
      messages_.push_back({m->title_label()->text(), m->shown_message(), clock_.elapsed()});
      seen_.push_back(m);
    }
    if (answer_messages) {
      if (security::EmbeddedMaterialMessage* m = open_message(); m != nullptr && !m->panel_motion_active()) {
        QTest::mouseClick(m->button(), Qt::LeftButton);
      }
    }
    if (!act_pending_ && next_ < steps_.size() && steps_[next_].ready()) {
      // Posted, not called: an act that blocks in a nested loop (a message, the lock's exec())
      // must not hold this timer, which Qt does not fire again while its slot runs.
      const std::size_t current = next_++;
      act_pending_ = true;
      step_clock_.restart();
      QMetaObject::invokeMethod(
          this,
          [this, current] {
            act_pending_ = false;
            steps_[current].act();
            step_clock_.restart();  // an act that waited in a nested loop starts the next wait now
          },
          Qt::QueuedConnection);
    }
    if (!timed_out_ && step_clock_.elapsed() > timeout_ms_) {
      timed_out_ = true;
      ADD_FAILURE() << "the lock's script stopped at step " << next_ << " of " << steps_.size();
      while (security::EmbeddedMaterialMessage* m = open_message()) m->close_animated();
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) dialog->done(QDialog::Rejected);
      }
    }
  }
  bool seen(QObject* m) const {
    for (const QPointer<QObject>& s : seen_) {
      if (s == m) return true;
    }
    return false;
  }

  QTimer timer_;
  QElapsedTimer clock_;
  QElapsedTimer step_clock_;  // since the last step was taken
  int timeout_ms_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::vector<SeenMessage> messages_;
  std::vector<QPointer<QObject>> seen_;
  bool timed_out_ = false;
  bool act_pending_ = false;
};

}  // namespace velkano::test_support

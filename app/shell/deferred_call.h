#pragma once

#include <QPointer>
#include <QTimer>

namespace velkano::shell {

// Runs action(owner) after `delay_ms` on the owner's thread, unless the owner is destroyed by
// then (the timer is the owner's, and the pointer is checked before the call).
template <typename Owner, typename F>
void call_later(Owner* owner, int delay_ms, F action) {
  QPointer<Owner> guard(owner);
  QTimer::singleShot(delay_ms, owner, [guard, action]() mutable {
    if (guard) action(guard.data());
  });
}

}  // namespace velkano::shell

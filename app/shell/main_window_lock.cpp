// The PIN gate in front of every section but cell printing: once per run, with one PIN dialog kept
// prebuilt and hidden for the current theme so that it opens at once.
#include "app/config/config.h"
#include "app/features/reviews/reviews_page.h"
#include "app/features/security/lock_dialog.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "app/shell/timing.h"
#include "app/ui/widgets/views/bottom_nav.h"

namespace velkano::shell {

namespace {
constexpr int kPrewarmAfterRejectionMs = 350;
}

bool MaterialDesignApp::pin_gate_allows(const QString& key) {
  if (key == QLatin1String(ACTION_CELL_PRINT) || lock_.session_unlocked) return true;
  // The selection stays on the section on screen while the PIN is asked, and after a refusal.
  frame_.bottom_nav->select(nav_.current_action.isEmpty() ? QString::fromLatin1(ACTION_CELL_PRINT)
                                                          : nav_.current_action);
  if (!_unlock_protected_sections()) return false;
  frame_.bottom_nav->select(key);
  return true;
}

bool MaterialDesignApp::_unlock_protected_sections() {
  if (lock_.session_unlocked) return true;
  // One PIN dialog at a time: further switches are refused while it is open.
  if (lock_.unlock_dialog_active) return false;
  lock_.unlock_dialog_active = true;

  QPointer<security::AppLockDialog> dialog = lock_.unlock_dialog_cache;
  const bool prebuilt_fits = dialog != nullptr && lock_.unlock_dialog_cache_theme == config::CURRENT_THEME();
  lock_.unlock_dialog_cache = nullptr;
  lock_.unlock_dialog_cache_theme.clear();
  if (!prebuilt_fits) {
    if (dialog != nullptr) {
      dialog->hide();
      dialog->deleteLater();
    }
    dialog = new security::AppLockDialog(this);
  }

  QPointer<MaterialDesignApp> self(this);
  // Told on the dialog's first loop turn, once it is shown with its field taking the keys.
  call_later(this, 0, [](MaterialDesignApp*) { qCInfo(shell_log) << "PIN lock shown"; });
  const int result = dialog->exec();
  if (self == nullptr) return false;
  lock_.unlock_dialog_active = false;
  // Released on a later turn: its own close motion may still be unwinding.
  if (dialog != nullptr) dialog->deleteLater();

  if (result != QDialog::Accepted) {
    call_later(this, kPrewarmAfterRejectionMs, [](MaterialDesignApp* w) { w->_prewarm_unlock_dialog(); });
    return false;
  }
  lock_.session_unlocked = true;
  // The lock may have replaced the computer's WB session.
  if (auto* reviews = qobject_cast<reviews::ReviewsPage*>(pages_.reviews_page)) reviews->sync_authorization_session();
  return true;
}

void MaterialDesignApp::_prewarm_unlock_dialog() {
  if (lock_.session_unlocked || lock_.unlock_dialog_active) return;
  if (lock_.unlock_dialog_cache == nullptr) {
    lock_.unlock_dialog_cache_theme.clear();  // never built, or destroyed meanwhile
  } else if (lock_.unlock_dialog_cache_theme == config::CURRENT_THEME()) {
    return;
  } else {
    _discard_unlock_dialog_cache();
  }
  try {
    auto* dialog = new security::AppLockDialog(this);
    dialog->hide();
    lock_.unlock_dialog_cache = dialog;
    lock_.unlock_dialog_cache_theme = config::CURRENT_THEME();
  } catch (...) {
    // The gate builds one when it is needed.
    lock_.unlock_dialog_cache = nullptr;
    lock_.unlock_dialog_cache_theme.clear();
  }
}

void MaterialDesignApp::_discard_unlock_dialog_cache() {
  QPointer<security::AppLockDialog> dialog = lock_.unlock_dialog_cache;
  lock_.unlock_dialog_cache = nullptr;
  lock_.unlock_dialog_cache_theme.clear();
  if (dialog == nullptr) return;
  dialog->hide();
  dialog->deleteLater();
}

void MaterialDesignApp::mark_session_unlocked() {
  lock_.session_unlocked = true;
  _discard_unlock_dialog_cache();
}

}  // namespace velkano::shell

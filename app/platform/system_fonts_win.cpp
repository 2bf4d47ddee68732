/*
 * Offers arialbd.ttf from the system's font folder, then from the user's; the list stays empty
 * when neither folder can be named.
 */
#include "app/platform/system_fonts.h"

#include "app/platform/win_text.h"

#include <windows.h>

#include <cstdlib>

namespace velkano::platform {

std::vector<std::string> label_font_candidates() {
  std::vector<std::string> candidates;
  wchar_t windows_dir[MAX_PATH] = {};
  const UINT length = ::GetWindowsDirectoryW(windows_dir, MAX_PATH);
  // The call returns 0 on failure and the size needed when the buffer is too small.
  if (length > 0 && length < MAX_PATH) candidates.push_back(win::narrow(windows_dir) + "\\Fonts\\arialbd.ttf");
  // Fonts installed for the current user only.
  if (const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA"); local && *local) {
    candidates.push_back(win::narrow(local) + "\\Microsoft\\Windows\\Fonts\\arialbd.ttf");
  }
  return candidates;
}

}  // namespace velkano::platform

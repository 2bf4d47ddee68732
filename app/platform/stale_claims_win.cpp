#include "app/platform/stale_claims.h"

#include <windows.h>

namespace velkano::platform {

int remove_stale_claim_segments(unsigned char) { return 0; }

bool process_has_ended(std::int64_t pid) {
  if (pid <= 0 || pid > static_cast<std::int64_t>(MAXDWORD)) return false;
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  // The system knows no process of that id; any other refusal (access denied) is a running one.
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  // A process that ended keeps its id while another process holds a handle of it: its handle is
  // signalled then.
  const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

}  // namespace velkano::platform

#include "app/platform/stale_claims.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace velkano::platform {

bool process_has_ended(std::int64_t pid) {
  // An id that pid_t cannot hold names no process of this system either way: not a leftover's.
  if (pid <= 0 || static_cast<std::int64_t>(static_cast<pid_t>(pid)) != pid) return false;
  // EPERM: the process runs under another user.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

int remove_stale_claim_segments(unsigned char mark) {
#if defined(__linux__)
  // The system's table of segments is walked by slot; SHM_INFO gives the highest slot in use.
  struct shm_info info {};
  const int highest = ::shmctl(0, SHM_INFO, reinterpret_cast<struct shmid_ds*>(&info));
  if (highest < 0) return 0;
  const uid_t user = ::getuid();
  int removed = 0;
  for (int slot = 0; slot <= highest; ++slot) {
    struct shmid_ds status {};
    const int id = ::shmctl(slot, SHM_STAT, &status);
    if (id < 0) continue;
    if (status.shm_perm.uid != user || status.shm_segsz != 1 || status.shm_nattch != 0) continue;
    // Its creator may be a start that made the segment and is about to attach to it.
    if (!process_has_ended(status.shm_cpid)) continue;
    void* memory = ::shmat(id, nullptr, SHM_RDONLY);
    if (memory == reinterpret_cast<void*>(-1)) continue;
    const bool ours = *static_cast<const unsigned char*>(memory) == mark;
    ::shmdt(memory);
    if (ours && ::shmctl(id, IPC_RMID, nullptr) == 0) ++removed;
  }
  return removed;
#else
  (void)mark;
  return 0;
#endif
}

}  // namespace velkano::platform

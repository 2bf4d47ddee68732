#pragma once

#include <cstdint>

// What ended instances of the program left behind, and whether the process that left something
// has ended.
//
// Segments of the single-instance claim: a System V segment outlives every process that held it;
// one that an ended instance created in a temporary folder since removed (a private TMPDIR) can no
// longer be found by its name, and such segments pile up. A claim marks its 1-byte segment, so
// they can be told apart from anything else. On Windows a named segment ends with its last
// holder: there are none to remove.
namespace velkano::platform {

// The byte a claim writes into its segment.
inline constexpr unsigned char CLAIM_SEGMENT_MARK = 0x56;

// Removes every 1-byte segment of this user that no process holds, whose creator has ended and
// whose byte is `mark`; returns how many were removed. Never throws.
int remove_stale_claim_segments(unsigned char mark);

// True only when the system says that no process of this id runs (a process of another user
// runs as far as this answer goes); false while it runs and whenever the system cannot tell, so
// that a caller never takes what a running process holds for a leftover. An id of 0 or below
// never names a process that ended. Never throws.
bool process_has_ended(std::int64_t pid);

}  // namespace velkano::platform

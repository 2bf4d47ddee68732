#pragma once

// The program's user agreement: the edition that a WB phone form asks the operator to read to the
// end before its consent box can be ticked. A stored acceptance names this edition; a changed
// text gets a new version.
namespace velkano::legal {

inline constexpr char AGREEMENT_VERSION[] = "2026-07-23.3";

// One HTML document in Russian (UTF-8); its head holds only the character set, the viewer adds
// its own styles before "</head>".
extern const char* const USER_AGREEMENT_HTML;

}  // namespace velkano::legal

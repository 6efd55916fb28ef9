// Internal to the platform layer: what the system tells the sources that
// serve every system (SystemPosix.cpp on POSIX, win/System.cpp on Windows).
#pragma once

#include <cstdint>

namespace za::detail {

// The system's OEM and ANSI code pages.
void SystemCodePages(uint16_t& oemCodePage, uint16_t& ansiCodePage);

} // namespace za::detail

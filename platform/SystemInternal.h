// Internal to the platform layer: what the system tells the sources that
// serve every system (SystemPosix.cpp on POSIX, win/System.cpp on Windows).
#pragma once

#include <cstdint>

namespace za::detail {

// The system's OEM and ANSI code pages.
void SystemCodePages(uint16_t& oemCodePage, uint16_t& ansiCodePage);

// Fills the 256 characters of a single-byte code page the system converts;
// false when it has no such page (POSIX systems have none).
bool SystemCodePageTable(uint16_t codePage, char16_t* toUnicode);

} // namespace za::detail

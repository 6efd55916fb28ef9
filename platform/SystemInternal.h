// Internal to the platform layer: what the system tells the sources that
// serve every system (SystemPosix.cpp on POSIX, win/System.cpp on Windows).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace za::detail {

// The system's OEM and ANSI code pages.
void SystemCodePages(uint16_t& oemCodePage, uint16_t& ansiCodePage);

// Fills the 256 characters of a single-byte code page the system converts;
// false when it has no such page (POSIX systems have none).
bool SystemCodePageTable(uint16_t codePage, char16_t* toUnicode);

// The running process's number.
uint32_t ProcessId();

// What one try to create a file under a temporary name came to.
enum TTempNameTry : uint8_t { tnCreated, tnTaken, tnFailed };
// Offers names for a new temporary file, "<prefix><hex>.tmp", to create
// until it creates one (tnCreated) or says that no other name would fare
// better (tnFailed); tnTaken asks for the next name. Each call starts from
// another number (a random start per process, then a counter), and at most
// 65,536 names are offered. True when create made a file.
bool TryTempNames(const std::u16string& prefix,
                  const std::function<TTempNameTry(const std::u16string& name)>& create);

} // namespace za::detail

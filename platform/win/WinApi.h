// Internal to the Windows side of the platform layer: the Windows API without
// the macros that would rename the engine's own functions, and the helpers
// every Windows source of this folder shares.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// windows.h maps these names to their ...W functions; the engine has
// functions of the same names in namespace za.
#undef DeleteFile
#undef GetDriveType
#undef GetEnvironmentVariable
#undef GetWindowsDirectory
#undef CreateDirectory
#undef MessageBox

namespace za::detail {

// A stream's int handle is the value of its Windows HANDLE: kernel handles
// only use their low 32 bits (so that 32- and 64-bit processes can share
// them), and INVALID_HANDLE_VALUE becomes -1.
inline HANDLE ToHandle(int handle) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle));
}
inline int FromHandle(HANDLE handle) {
    return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

// UTF-16 engine text as the API's wide characters, and back.
inline std::wstring Wide(const std::u16string& s) {
    return std::wstring(s.begin(), s.end());
}
inline std::u16string Narrow16(const wchar_t* s, size_t n) {
    return std::u16string(s, s + n);
}
inline std::u16string Narrow16(const std::wstring& s) {
    return std::u16string(s.begin(), s.end());
}

// An engine path as the system path handed to the ...W functions: "/" become
// "\"; a path too long for the plain form gets the long-path prefix ("\\?\C:\..."
// or "\\?\UNC\server\share\...") after it was made absolute and normalised.
std::wstring SystemPath(const std::u16string& path);

} // namespace za::detail

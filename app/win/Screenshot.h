// Screenshots of windows as PNG files: the screen's pixels under a window's
// frame (with whatever lies on top of it, such as an open menu), as the
// user sees them.
#pragma once

#include <windows.h>

#include <string>

namespace za::win {

// The pixels of the screen rectangle r written as a 24-bit PNG file.
bool SaveScreenRect(const RECT& r, const std::wstring& path);
// The window's frame (title bar and border included).
bool SaveWindowShot(HWND window, const std::wstring& path);

} // namespace za::win

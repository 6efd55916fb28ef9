// Helpers shared by the updater's Windows windows: the 96-dpi design scaled
// to the system DPI, the design fonts and colours, pictures from the build's
// artwork, the shell's open request with an owner window, and the display of
// an exception that escapes a handler.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "app/win/WinArtwork.h"

namespace za::win {

// The windows are designed at 96 pixels per inch; at another system DPI
// every bound and font height is scaled by the same factor.
class TDesignScale {
public:
    // dpi <= 0: the system's DPI.
    explicit TDesignScale(int dpi = 0);
    int Dpi() const { return FDpi; }
    int operator()(int designPixels) const { return MulDiv(designPixels, FDpi, 96); }
    RECT Rect(int left, int top, int width, int height) const;

private:
    int FDpi;
};

// The design's colours.
constexpr COLORREF clBlue = RGB(0x00, 0x00, 0xFF);
constexpr COLORREF clRed = RGB(0xFF, 0x00, 0x00);
constexpr COLORREF clPurple = RGB(0x80, 0x00, 0x80);

// Times New Roman and Tahoma, or the fonts that keep their metrics where
// they are not installed (Liberation Serif and Sans).
std::wstring TahomaFace();
std::wstring TimesNewRomanFace();
// A font of the design: character height in design pixels.
HFONT CreateDesignFont(const std::wstring& face, int pixelHeight, bool bold, bool cyrillic,
                       const TDesignScale& scale, bool underline = false);

// A picture as a 32-bit DIB section with alpha, at width x height pixels.
HBITMAP CreatePictureBitmap(const TPixels& pixels, int width, int height);

// The text's extent in the given font.
SIZE TextExtent(HWND window, HFONT font, const std::wstring& text);

// Moves a top-level window to the centre of the work area.
void CenterOnScreen(HWND window);

// The shell's "open" request; its result is ignored.
void ShellOpen(HWND owner, const std::wstring& file, const std::wstring& parameters, int show);

// The program's title: its file name without the extension.
std::wstring ApplicationTitle();

// Runs an event handler; an exception that escapes it is shown the way the
// application shows escaped exceptions (the dialogs backend's error box).
void RunGuarded(const std::function<void()>& handler);

std::wstring WindowText(HWND window);

} // namespace za::win

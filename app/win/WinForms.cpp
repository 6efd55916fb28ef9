/*
 * Implements the shared window helpers: scaling the 96-dpi design to the screen, choosing and
 * creating fonts, turning artwork pixels into alpha bitmaps, measuring text, centring windows,
 * opening files through the shell, getting the program title and running handlers under a guard.
 * The face lookups enumerate installed fonts on their first call and keep the answer in
 * function-local statics. Each helper that takes a screen or window DC releases it before it
 * returns.
 */
#include "app/win/WinForms.h"

#include <shellapi.h>

#include <exception>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Path.h"

namespace za::win {

namespace {

// Asks GDI to enumerate the families that match the face name in any charset. The callback sets
// the flag and returns 0, so enumeration stops at the first match.
bool FontInstalled(const wchar_t* face) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    // The struct is zeroed, so copying at most LF_FACESIZE - 1 characters always leaves a
    // terminated name; longer names are cut.
    wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
    HDC dc = GetDC(nullptr);
    bool found = false;
    EnumFontFamiliesExW(
        dc, &wanted,
        [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
            *reinterpret_cast<bool*>(found) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

// Returns the first face in the list that is installed. When none is installed, the first face is
// returned anyway. The list must not be empty, since begin() is dereferenced.
std::wstring FirstInstalled(std::initializer_list<const wchar_t*> faces) {
    for (const wchar_t* face : faces) {
        if (FontInstalled(face)) {
            return face;
        }
    }
    return *faces.begin();
}

} // namespace

// A dpi that is not positive is replaced by the screen's vertical pixels per inch, or by 96 when
// that is not positive either, so the scale factor is never zero or negative.
TDesignScale::TDesignScale(int dpi) : FDpi(dpi) {
    if (FDpi <= 0) {
        HDC dc = GetDC(nullptr);
        FDpi = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(nullptr, dc);
        if (FDpi <= 0) {
            FDpi = 96;
        }
    }
}

// The right and bottom edges are s(left) + s(width) and s(top) + s(height). For example, at 144
// dpi Rect(8, 62, 328, 80) gives {12, 93, 504, 213}.
RECT TDesignScale::Rect(int left, int top, int width, int height) const {
    const TDesignScale& s = *this;
    return RECT{s(left), s(top), s(left) + s(width), s(top) + s(height)};
}

std::wstring TahomaFace() {
    // Computed on the first call and reused afterwards; each call returns a copy.
    static const std::wstring face = FirstInstalled({L"Tahoma", L"Liberation Sans"});
    return face;
}

std::wstring TimesNewRomanFace() {
    static const std::wstring face =
        FirstInstalled({L"Times New Roman", L"Liberation Serif", L"Tinos"});
    return face;
}

HFONT CreateDesignFont(const std::wstring& face, int pixelHeight, bool bold, bool cyrillic,
                       const TDesignScale& scale, bool underline) {
    // A negative height asks for the character height (the cell without its
    // internal leading).
    return CreateFontW(
        -scale(pixelHeight), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, underline ? TRUE : FALSE,
        FALSE, cyrillic ? RUSSIAN_CHARSET : DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
}

// The output is a top-down 32-bit DIB whose pixels are written directly through the bits pointer.
// Returns null if the section cannot be created.
HBITMAP CreatePictureBitmap(const TPixels& pixels, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) {
        return nullptr;
    }
    auto* out = static_cast<uint32_t*>(bits);
    if (width == pixels.Width && height == pixels.Height) {
        // When the sizes match, the pixels are copied straight across. The count is computed in
        // size_t so that width * height cannot overflow int.
        std::copy(pixels.Data, pixels.Data + static_cast<size_t>(width) * height, out);
        return bitmap;
    }
    // Another DPI: each target pixel averages the source pixels it covers
    // (premultiplied, so the average stays premultiplied).
    for (int y = 0; y < height; ++y) {
        // Target row y reads source rows [y0, y1). The max guarantees at least one source row, so
        // enlarging repeats rows and n is never zero. For example, 120 source rows scaled to 60
        // make target row 5 average rows 10 and 11; scaled to 180, target rows 0 and 1 both read
        // row 0.
        const int y0 = y * pixels.Height / height;
        const int y1 = std::max(y0 + 1, (y + 1) * pixels.Height / height);
        for (int x = 0; x < width; ++x) {
            const int x0 = x * pixels.Width / width;
            const int x1 = std::max(x0 + 1, (x + 1) * pixels.Width / width);
            uint32_t sum[4] = {0, 0, 0, 0};
            uint32_t n = 0;
            for (int sy = y0; sy < y1; ++sy) {
                for (int sx = x0; sx < x1; ++sx, ++n) {
                    const uint32_t p = pixels.Data[sy * pixels.Width + sx];
                    for (int c = 0; c < 4; ++c) {
                        // Each of the four bytes, alpha included, is summed separately.
                        sum[c] += (p >> (8 * c)) & 0xFF;
                    }
                }
            }
            uint32_t v = 0;
            for (int c = 0; c < 4; ++c) {
                // A rounded average: n/2 is added before dividing, so the bytes 1, 2, 2, 2 with n
                // = 4 give (7 + 2) / 4 = 2.
                v |= ((sum[c] + n / 2) / n) << (8 * c);
            }
            out[y * width + x] = v;
        }
    }
    return bitmap;
}

// Measures a single line of text. The old font is put back before the DC is released.
SIZE TextExtent(HWND window, HFONT font, const std::wstring& text) {
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{0, 0};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return size;
}

// The window moves without resizing. A window larger than the work area gets a negative offset and
// starts above or left of the area.
void CenterOnScreen(HWND window) {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT frame{};
    GetWindowRect(window, &frame);
    const int w = frame.right - frame.left;
    const int h = frame.bottom - frame.top;
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - w) / 2,
                 area.top + (area.bottom - area.top - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// When there are no parameters, null is passed rather than an empty string.
void ShellOpen(HWND owner, const std::wstring& file, const std::wstring& parameters, int show) {
    ShellExecuteW(owner, L"open", file.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                  nullptr, show);
}

// The length returned by GetModuleFileNameW bounds the string. Only the last dot is cut, so
// "\\setup.update.exe" gives "setup.update". A name whose only dot is its first character keeps
// it.
std::wstring ApplicationTitle() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, n);
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
        name.erase(0, slash + 1);
    }
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0) {
        name.erase(dot);
    }
    return name;
}

// Only the program's Exception and standard exceptions are caught and shown; any other thrown type
// passes on to the caller. A standard exception's text is converted from UTF-8 before it is shown.
void RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const Exception& e) {
        ShowException(e.Message());
    } catch (const std::exception& e) {
        ShowException(FromUtf8(e.what()));
    }
}

// The buffer holds the length plus 1 for the terminator. The string ends at the first null, so a
// window with no text gives an empty string.
std::wstring WindowText(HWND window) {
    const int n = GetWindowTextLengthW(window);
    std::vector<wchar_t> buffer(static_cast<size_t>(n) + 1);
    GetWindowTextW(window, buffer.data(), n + 1);
    return std::wstring(buffer.data());
}

} // namespace za::win

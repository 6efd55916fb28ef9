/*
 * Captures a screen rectangle through a top-down 32-bit DIB section and writes it as a PNG with no
 * filtering, compressed by zlib. SaveScreenRect copies the screen into the DIB, turns each row
 * into a filter byte and RGB triples, deflates the lot, then wraps it in the IHDR, IDAT and IEND
 * chunks that Chunk builds. SaveWindowShot only supplies the window's rectangle.
 */
#include "app/win/Screenshot.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace za::win {

namespace {

// Big-endian, as PNG stores all its integers.
void Put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>(v >> shift));
    }
}

void Chunk(std::vector<unsigned char>& out, const char* type,
           const std::vector<unsigned char>& data) {
    // The length counts only the data, not the type or CRC.
    Put32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and data, from the index saved before the type was written.
    const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    Put32(out, static_cast<uint32_t>(crc));
}

} // namespace

bool SaveScreenRect(const RECT& r, const std::wstring& path) {
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    // An empty or inverted rectangle, such as one left at zeros, saves nothing.
    if (w <= 0 || h <= 0) {
        return false;
    }
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down, so row 0 is the top row, the order PNG needs.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // CAPTUREBLT also copies layered windows lying over the rectangle.
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY | CAPTUREBLT);
    // Makes sure the blit has reached the DIB's memory before its bits are read.
    GdiFlush();
    // Rows of filter byte 0 and RGB.
    std::vector<unsigned char> raw;
    // Each row is one filter byte plus three bytes a pixel; for 100 x 50 that is 50 x 301 = 15050
    // bytes.
    raw.reserve(static_cast<size_t>(h) * (w * 3 + 1));
    const auto* px = static_cast<const uint32_t*>(bits);
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            const uint32_t p = px[static_cast<size_t>(y) * w + x];
            // A 32-bit BI_RGB pixel read as a 32-bit value holds red in bits 16-23, green in 8-15,
            // blue in 0-7; the top byte is dropped.
            raw.push_back(static_cast<unsigned char>(p >> 16));
            raw.push_back(static_cast<unsigned char>(p >> 8));
            raw.push_back(static_cast<unsigned char>(p));
        }
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    // compressBound gives the largest size compress2 can produce, so level 6 never runs out of
    // room.
    std::vector<unsigned char> packed(compressBound(static_cast<uLong>(raw.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) !=
        Z_OK) {
        return false;
    }
    // Trimmed to what compress2 actually wrote.
    packed.resize(packedSize);
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    Put32(header, static_cast<uint32_t>(w));
    Put32(header, static_cast<uint32_t>(h));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
    // False when the write was short or closing failed; a partial file may then remain.
    return fclose(f) == 0 && ok;
}

bool SaveWindowShot(HWND window, const std::wstring& path) {
    RECT r{};
    // Screen coordinates of the whole frame; if this fails r stays zero and SaveScreenRect returns
    // false.
    GetWindowRect(window, &r);
    return SaveScreenRect(r, path);
}

} // namespace za::win

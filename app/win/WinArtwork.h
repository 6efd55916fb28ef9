// The updater's pictures for the Windows windows: premultiplied 32-bit BGRA
// pixels, top row first, made at build time from the artwork the Qt build
// draws (app/win/host/winart.cpp). The icon is a resource (dvk-updater.ico).
#pragma once

#include <cstdint>

namespace za::win {

struct TPixels {
    const uint32_t* Data;
    int Width;
    int Height;
};

TPixels ChannelPicturePixels(); // 89 x 36 picture of the video-channel button
TPixels ProductPicturePixels(); // 120 x 120 product picture of the About window

} // namespace za::win

/*
 * Serves stream bytes from one cached buffer, refilling it with a single read whenever a request
 * starts outside it or runs past its end before the stream does; At trims that view to exactly
 * count bytes and Take walks a read position over it.
 */
#include "zip/ZAWindowReader.h"

#include <algorithm>

#include "platform/Exception.h"

namespace za {

TZAWindowReader::TZAWindowReader(TStream* stream, size_t window)
    : FStream(stream), FSize(stream->Size()), FWindow(window) {}

std::span<const uint8_t> TZAWindowReader::Window(int64_t pos, size_t minLength) {
    if (pos < 0 || pos >= FSize)
        return {};
    const int64_t left = FSize - pos;
    const int64_t bufferEnd = FBufferStart + static_cast<int64_t>(FBufferLength);
    // A buffer reaching the stream's end counts as cached even when shorter than minLength, since
    // no read could give more.
    const bool cached = pos >= FBufferStart && pos < bufferEnd &&
                        (bufferEnd - pos >= static_cast<int64_t>(minLength) || bufferEnd == FSize);
    if (!cached) {
        // Example: window 65536, minLength 100, 30 bytes left gives a read of 30.
        const auto length =
            static_cast<size_t>(std::min<int64_t>(std::max(FWindow, minLength), left));
        // The buffer only grows; a refill overwrites bytes that earlier spans still point at, and
        // a resize may move them.
        if (FBuffer.size() < length)
            FBuffer.resize(length);
        FStream->SetPosition(pos);
        FStream->ReadBuffer(FBuffer.data(), static_cast<int64_t>(length));
        FBufferStart = pos;
        FBufferLength = length;
    }
    const auto offset = static_cast<size_t>(pos - FBufferStart);
    return std::span<const uint8_t>(FBuffer.data(), FBufferLength).subspan(offset);
}

bool TZAWindowReader::At(int64_t pos, size_t count, std::span<const uint8_t>& bytes) {
    if (pos < 0 || pos > FSize || FSize - pos < static_cast<int64_t>(count))
        return false;
    const std::span<const uint8_t> window = Window(pos, count);
    if (window.size() < count)
        return false;
    bytes = window.first(count);
    return true;
}

std::span<const uint8_t> TZAWindowReader::Take(size_t count) {
    std::span<const uint8_t> bytes;
    // On failure the read position stays where it was.
    if (!At(FPosition, count, bytes))
        throw EReadError(u"Stream read error");
    FPosition += static_cast<int64_t>(count);
    return bytes;
}

} // namespace za

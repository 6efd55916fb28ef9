// Reads a stream through one cached window of bytes: the central directory
// front to back, and the forward searches and local header reads of a
// rebuild or a stub search. Nothing is ever handed out from an earlier
// window once a read moved past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/Stream.h"

namespace za {

class TZAWindowReader {
public:
    // window: how many bytes one read of the stream takes at least.
    TZAWindowReader(TStream* stream, size_t window);

    TStream* Stream() const { return FStream; }
    int64_t Size() const { return FSize; }

    // The bytes from pos on that the window holds, at least minLength of
    // them unless the stream ends first; empty when pos is outside the stream.
    std::span<const uint8_t> Window(int64_t pos, size_t minLength);
    // Exactly count bytes at pos; false when the stream ends before.
    bool At(int64_t pos, size_t count, std::span<const uint8_t>& bytes);

    // Reading front to back from the read position.
    void Seek(int64_t pos) { FPosition = pos; }
    int64_t Position() const { return FPosition; }
    int64_t Remaining() const { return FSize - FPosition; }
    // The next count bytes, the read position moving past them; EReadError
    // when the stream ends before.
    std::span<const uint8_t> Take(size_t count);

private:
    TStream* FStream;
    int64_t FSize;
    size_t FWindow;
    std::vector<uint8_t> FBuffer;
    int64_t FBufferStart = 0;
    size_t FBufferLength = 0;
    int64_t FPosition = 0;
};

} // namespace za

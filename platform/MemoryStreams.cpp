// The base stream and the memory-backed streams; the file stream lives with
// the system it runs on (Stream.cpp on POSIX, win/FileStream.cpp on Windows).
#include "platform/Stream.h"

#include "platform/StreamInternal.h"

#include <algorithm>
#include <cstring>

namespace za {

using detail::SeekTarget;
using detail::ThrowReadError;
using detail::ThrowWriteError;

namespace {

// The largest chunk CopyFrom moves per read and write; smaller copies allocate only what they
// need.
constexpr int64_t kCopyBufferSize = 256 * 1024;

// Memory-backed streams share the same read/write/seek rules: a negative
// position is allowed by Seek but reads and writes there do nothing.
template <typename Container>
int64_t MemRead(const Container& data, int64_t& pos, void* buffer, int64_t count) {
    const auto size = static_cast<int64_t>(data.size());
    // Out-of-range or negative positions read nothing instead of failing; ReadBuffer turns that 0
    // into EReadError. With size 10, pos 8 and count 5, n is 2 and pos ends at 10.
    if (count <= 0 || pos < 0 || pos >= size) {
        return 0;
    }
    const int64_t n = std::min(count, size - pos);
    std::memcpy(buffer, data.data() + pos, static_cast<size_t>(n));
    pos += n;
    return n;
}

template <typename Container>
int64_t MemWrite(Container& data, int64_t& pos, const void* buffer, int64_t count) {
    if (count <= 0 || pos < 0) {
        return 0;
    }
    int64_t end;
    // If pos plus count overflows, 0 is reported, which makes WriteBuffer raise EWriteError.
    if (__builtin_add_overflow(pos, count, &end)) {
        return 0;
    }
    if (end > static_cast<int64_t>(data.size())) {
        // Writing past the end grows the container, and the gap is filled with zeros: pos 12 on
        // size 10 with count 3 gives size 15, with bytes 10 and 11 zero.
        data.resize(static_cast<size_t>(end));
    }
    std::memcpy(reinterpret_cast<char*>(data.data()) + pos, buffer, static_cast<size_t>(count));
    pos = end;
    return count;
}

int64_t MemSeek(int64_t size, int64_t& pos, int64_t offset, TSeekOrigin origin) {
    // soBeginning stores the offset as given, even when it is negative; the two relative origins
    // go through SeekTarget.
    switch (origin) {
    case soBeginning:
        pos = offset;
        break;
    case soCurrent:
        pos = SeekTarget(pos, offset);
        break;
    case soEnd:
        pos = SeekTarget(size, offset);
        break;
    }
    return pos;
}

} // namespace

// ---------------------------------------------------------------- TStream

int64_t TStream::Size() {
    // The generic size: seek to the end, then back to the saved position. The memory streams
    // override this with their container size.
    const int64_t pos = Seek(0, soCurrent);
    const int64_t end = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count < 0) {
        ThrowReadError();
    }
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    // Read may return fewer bytes than asked, so the loop continues. A return of 0 or less before
    // count is reached raises, and the bytes already copied stay in the buffer.
    while (done < count) {
        const int64_t n = Read(p + done, count - done);
        if (n <= 0) {
            ThrowReadError();
        }
        done += n;
    }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count < 0) {
        ThrowWriteError();
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        const int64_t n = Write(p + done, count - done);
        if (n <= 0) {
            ThrowWriteError();
        }
        done += n;
    }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    // With count 0 or less, the source is rewound and copied whole; a positive count copies from
    // the source's current position.
    if (count <= 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const int64_t total = count;
    // The buffer holds between 1 byte and kCopyBufferSize. For example, 100 bytes use one 100-byte
    // pass, and 600 KiB use passes of 256, 256 and 88 KiB.
    std::vector<uint8_t> buffer(
        static_cast<size_t>(std::min(std::max<int64_t>(count, 1), kCopyBufferSize)));
    while (count > 0) {
        const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(buffer.size()));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        count -= n;
    }
    // Returns the requested total; a short source raises inside ReadBuffer instead of returning a
    // partial count.
    return total;
}

// ---------------------------------------------------------------- memory streams

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    return MemRead(FData, FPos, buffer, count);
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    return MemWrite(FData, FPos, buffer, count);
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    return MemSeek(static_cast<int64_t>(FData.size()), FPos, offset, origin);
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0) {
        ThrowWriteError();
    }
    FData.resize(static_cast<size_t>(newSize));
    // Shrinking clamps the position to the new end; growing adds zero bytes and leaves the
    // position alone.
    if (FPos > newSize) {
        FPos = newSize;
    }
}

void TMemoryStream::Clear() {
    FData.clear();
    // Also asks the vector to give back its capacity, which SetSize(0) would keep.
    FData.shrink_to_fit();
    FPos = 0;
}

void TMemoryStream::LoadFromFile(const std::u16string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    const int64_t size = file.Size();
    // Reads into a local vector so FData and FPos stay as they were if the open or read raises.
    std::vector<uint8_t> data(static_cast<size_t>(size));
    file.ReadBuffer(data.data(), size);
    FData = std::move(data);
    FPos = 0;
}

void TMemoryStream::SaveToFile(const std::u16string& fileName) {
    TFileStream file(fileName, fmCreate);
    file.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
    // Flush reports write-out errors here; per Stream.h, the destructor can no longer report them.
    file.Flush();
}

int64_t TStringStream::Read(void* buffer, int64_t count) {
    return MemRead(FData, FPos, buffer, count);
}

int64_t TStringStream::Write(const void* buffer, int64_t count) {
    return MemWrite(FData, FPos, buffer, count);
}

int64_t TStringStream::Seek(int64_t offset, TSeekOrigin origin) {
    return MemSeek(static_cast<int64_t>(FData.size()), FPos, offset, origin);
}

void TStringStream::SetSize(int64_t newSize) {
    if (newSize < 0) {
        ThrowWriteError();
    }
    FData.resize(static_cast<size_t>(newSize));
    if (FPos > newSize) {
        FPos = newSize;
    }
}

// Same rules as MemRead, but over memory the stream does not own, which must outlive the stream.
int64_t TReadOnlyMemoryStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || FPos < 0 || FPos >= FSize) {
        return 0;
    }
    const int64_t n = std::min(count, FSize - FPos);
    std::memcpy(buffer, FData + FPos, static_cast<size_t>(n));
    FPos += n;
    return n;
}

int64_t TReadOnlyMemoryStream::Write(const void*, int64_t) {
    return 0;
}

int64_t TReadOnlyMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    return MemSeek(FSize, FPos, offset, origin);
}

void TReadOnlyMemoryStream::SetSize(int64_t) {
    ThrowWriteError();
}

} // namespace za

// The buffered file stream: read-ahead, write-behind and positions, the same
// on every system. The system's side (opening, positioned reads and writes,
// sizes) is Stream.cpp on POSIX and win/FileStream.cpp on Windows.
#include "platform/Stream.h"

#include "platform/Files.h"
#include "platform/HandleRegistry.h"
#include "platform/StreamInternal.h"

#include <algorithm>
#include <cstring>

namespace za {

using detail::kFileBufferSize;
using detail::SeekTarget;
using detail::ThrowReadError;
using detail::ThrowWriteError;

TFileStream::TFileStream(const std::u16string& fileName, int handle, TAdopt)
    : FFileName(fileName), FHandle(handle) {
    detail::RegisterFileHandle(FHandle, this);
}

std::unique_ptr<TFileStream> TFileStream::CreateTemp(TFolderBelow& folder,
                                                     const std::u16string& prefix, int32_t attr,
                                                     std::u16string& name) {
    // The file is new and empty and nobody else holds it: no truncation and
    // no lock are needed, unlike an fmCreate open of an existing name.
    const int fd = folder.CreateTemp(prefix, attr, name);
    if (fd < 0) {
        return nullptr;
    }
    return std::unique_ptr<TFileStream>(new TFileStream(folder.Path() + name, fd, TAdopt{}));
}

std::unique_ptr<TFileStream> TFileStream::OpenReader() const {
    const int fd = detail::DuplicateFileHandle(Handle());
    if (fd < 0) {
        return nullptr;
    }
    std::unique_ptr<TFileStream> reader(new TFileStream(FFileName, fd, TAdopt{}));
    reader->FReadOnly = true;
    return reader;
}

TFileStream::~TFileStream() {
    if (FHandle < 0) {
        return;
    }
    if (FWriting && FDirty > 0) {
        try {
            FlushWriteBuffer();
        } catch (...) {
            // A destructor cannot report it; Flush() is the way to see it.
        }
    }
    detail::UnregisterFileHandle(FHandle);
    detail::CloseFileHandle(FHandle);
}

// Writes the pending bytes; on a partial failure the rest stays pending (at the
// front of the buffer) and EWriteError is raised.
void TFileStream::FlushWriteBuffer() {
    if (FDirty > 0) {
        const int64_t n =
            detail::WriteAt(FHandle, FBuf.get(), static_cast<int64_t>(FDirty), FBufStart);
        if (n < static_cast<int64_t>(FDirty)) {
            std::memmove(FBuf.get(), FBuf.get() + n, FDirty - static_cast<size_t>(n));
            FDirty -= static_cast<size_t>(n);
            FBufStart += n;
            ThrowWriteError();
        }
        FBufStart += n;
        FDirty = 0;
    }
    FWriting = false;
}

void TFileStream::EnsureBuffer() {
    // Left uninitialised: only bytes read or written into it are ever used,
    // and zeroing 64 KiB per file is measurable with thousands of small ones.
    if (!FBuf) {
        FBuf.reset(new uint8_t[kFileBufferSize]);
    }
}

void TFileStream::DropReadBuffer() {
    FBufLen = 0;
}

int TFileStream::Handle() const {
    auto* self = const_cast<TFileStream*>(this);
    if (self->FWriting) {
        try {
            self->FlushWriteBuffer();
        } catch (const EWriteError&) {
            // The data stays pending; the next Write or Flush reports it.
        }
    }
    self->DropReadBuffer();
    if (FHandle >= 0 && detail::SeekHandle(FHandle, FPos >= 0 ? FPos : 0)) {
        self->FFilePos = FPos;
    }
    return FHandle;
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || FPos < 0) {
        return 0;
    }
    if (FWriting) {
        FlushWriteBuffer();
    }
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    const auto bufSize = static_cast<int64_t>(kFileBufferSize);
    while (done < count) {
        if (FBufLen > 0 && FPos >= FBufStart && FPos < FBufStart + static_cast<int64_t>(FBufLen)) {
            const int64_t off = FPos - FBufStart;
            const int64_t take = std::min(static_cast<int64_t>(FBufLen) - off, count - done);
            std::memcpy(out + done, FBuf.get() + off, static_cast<size_t>(take));
            FPos += take;
            done += take;
            continue;
        }
        const int64_t want = count - done;
        if (want >= bufSize) {
            // Large reads go straight into the caller's memory.
            const int64_t n = ReadSome(out + done, want, false);
            FPos += n;
            done += n;
            if (n == 0) {
                break;
            }
            continue;
        }
        EnsureBuffer();
        FBufLen = 0;
        FBufStart = FPos;
        const int64_t n = ReadSome(FBuf.get(), bufSize, true);
        FBufLen = static_cast<size_t>(n);
        if (n == 0) {
            break;
        }
    }
    return done;
}

int64_t TFileStream::ReadSome(uint8_t* to, int64_t count, bool once) {
    if (FReadSource) {
        const int64_t n = FReadSource(FPos, to, count);
        if (n > 0) {
            return std::min(n, count);
        }
        if (n < 0 && once) {
            count = std::min(count, -n); // the source holds what comes next
        }
    }
    return detail::ReadAt(FHandle, to, count, FPos, once);
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0 || FPos < 0 || FReadOnly) {
        return 0;
    }
    if (!FWriting) {
        DropReadBuffer();
        FWriting = true;
        FBufStart = FPos;
        FDirty = 0;
    }
    // Here FPos == FBufStart + FDirty.
    if (FDirty > 0 && FDirty + static_cast<uint64_t>(count) > kFileBufferSize) {
        try {
            FlushWriteBuffer();
        } catch (const EWriteError&) {
            FWriting = true; // the rest is still pending
            return 0;
        }
        FWriting = true;
        FBufStart = FPos;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    // With nothing pending, a write of half the buffer or more goes straight
    // to the file: copying it into the buffer first would gain nothing.
    if (static_cast<uint64_t>(count) >= kFileBufferSize ||
        (FDirty == 0 && static_cast<uint64_t>(count) >= kFileBufferSize / 2)) {
        const int64_t n = detail::WriteAt(FHandle, in, count, FPos);
        FPos += n;
        FBufStart = FPos;
        return n;
    }
    EnsureBuffer();
    std::memcpy(FBuf.get() + FDirty, in, static_cast<size_t>(count));
    FDirty += static_cast<size_t>(count);
    FPos += count;
    return count;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t target = FPos;
    switch (origin) {
    case soBeginning:
        target = offset;
        break;
    case soCurrent:
        if (offset == 0) {
            return FPos;
        }
        target = SeekTarget(FPos, offset);
        break;
    case soEnd:
        target = SeekTarget(Size(), offset);
        break;
    }
    if (FWriting && target != FBufStart + static_cast<int64_t>(FDirty)) {
        FlushWriteBuffer();
    }
    FPos = target;
    return FPos;
}

int64_t TFileStream::Size() {
    int64_t size = std::max<int64_t>(detail::HandleSize(FHandle), 0);
    if (FWriting) {
        size = std::max(size, FBufStart + static_cast<int64_t>(FDirty));
    }
    return size;
}

void TFileStream::SetSize(int64_t newSize) {
    if (newSize < 0) {
        ThrowWriteError();
    }
    if (FWriting) {
        FlushWriteBuffer();
    }
    DropReadBuffer();
    if (!detail::TruncateHandle(FHandle, newSize)) {
        ThrowWriteError();
    }
    FPos = newSize;
}

void TFileStream::WriteOut() {
    if (FWriting) {
        FlushWriteBuffer();
    }
}

void TFileStream::Flush() {
    if (FWriting) {
        FlushWriteBuffer();
    }
    if (!detail::SyncHandle(FHandle)) {
        ThrowWriteError();
    }
}

} // namespace za

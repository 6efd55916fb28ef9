// The buffered file stream on Windows: CreateFileW with the sharing of each
// open mode, positioned ReadFile/WriteFile, 64-bit sizes.
#include "platform/Stream.h"

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/HandleRegistry.h"
#include "platform/Path.h"
#include "platform/StreamInternal.h"
#include "platform/win/WinApi.h"

#include <algorithm>
#include <cstring>

namespace za {

using detail::FromHandle;
using detail::kFileBufferSize;
using detail::SeekTarget;
using detail::SystemPath;
using detail::ThrowReadError;
using detail::ThrowWriteError;
using detail::ToHandle;

namespace {

// The largest count one ReadFile or WriteFile call is given.
constexpr int64_t kMaxIoChunk = 1 << 30;

// What others may do with a file while this stream has it open, by the
// sharing nibble: compatibility and exclusive modes share nothing.
DWORD ShareFor(uint16_t mode) {
    switch (mode & 0xF0) {
    case fmShareDenyWrite:
        return FILE_SHARE_READ;
    case fmShareDenyRead:
        return FILE_SHARE_WRITE;
    case fmShareDenyNone:
        return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default:
        return 0;
    }
}

OVERLAPPED At(int64_t offset) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return ov;
}

// Reads until count bytes, the end of the file, or an error (EReadError).
int64_t PReadFully(HANDLE h, uint8_t* p, int64_t count, int64_t offset, bool once) {
    int64_t done = 0;
    while (done < count) {
        OVERLAPPED ov = At(offset + done);
        DWORD n = 0;
        if (!ReadFile(h, p + done, static_cast<DWORD>(std::min(count - done, kMaxIoChunk)), &n,
                      &ov)) {
            if (GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
            ThrowReadError();
        }
        if (n == 0) {
            break;
        }
        done += n;
        if (once) {
            break;
        }
    }
    return done;
}

// Writes until count bytes or an error; returns the bytes written.
int64_t PWriteFully(HANDLE h, const uint8_t* p, int64_t count, int64_t offset) {
    int64_t done = 0;
    while (done < count) {
        OVERLAPPED ov = At(offset + done);
        DWORD n = 0;
        if (!WriteFile(h, p + done, static_cast<DWORD>(std::min(count - done, kMaxIoChunk)), &n,
                       &ov) ||
            n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

} // namespace

TFileStream::TFileStream(const std::u16string& fileName, uint16_t mode) : FFileName(fileName) {
    const bool create = (mode & 0xFF00) == fmCreate;
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    bool writing = true;
    if (!create) {
        switch (mode & 0x0F) {
        case fmOpenRead:
            access = GENERIC_READ;
            writing = false;
            break;
        case fmOpenWrite:
            access = GENERIC_WRITE;
            break;
        default:
            break;
        }
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    if (!fileName.empty()) {
        h = CreateFileW(SystemPath(fileName).c_str(), access, ShareFor(mode), nullptr,
                        create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = fileName.empty() ? ERROR_PATH_NOT_FOUND : GetLastError();
        const std::u16string message =
            Format(create ? u"Cannot create file \"%s\". %s" : u"Cannot open file \"%s\". %s",
                   {fileName, detail::ErrorText(static_cast<int>(err))});
        if (create) {
            throw EFCreateError(message);
        }
        throw EFOpenError(message);
    }
    FHandle = FromHandle(h);
    FReadOnly = !writing;
    detail::RegisterFileHandle(FHandle, this);
}

TFileStream::TFileStream(const std::u16string& fileName, int handle, TAdopt)
    : FFileName(fileName), FHandle(handle) {
    detail::RegisterFileHandle(FHandle, this);
}

std::unique_ptr<TFileStream> TFileStream::CreateTemp(const std::u16string& dir,
                                                     const std::u16string& prefix) {
    int fd = -1;
    const std::u16string name = detail::CreateUniqueFile(dir, prefix, fd);
    if (fd == -1) {
        return nullptr;
    }
    return std::unique_ptr<TFileStream>(new TFileStream(name, fd, TAdopt{}));
}

TFileStream::~TFileStream() {
    if (FHandle == -1) {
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
    CloseHandle(ToHandle(FHandle));
}

// Writes the pending bytes; on a partial failure the rest stays pending (at the
// front of the buffer) and EWriteError is raised.
void TFileStream::FlushWriteBuffer() {
    if (FDirty > 0) {
        const int64_t n =
            PWriteFully(ToHandle(FHandle), FBuf.get(), static_cast<int64_t>(FDirty), FBufStart);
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
    LARGE_INTEGER to{};
    to.QuadPart = FPos >= 0 ? FPos : 0;
    if (FHandle != -1 && SetFilePointerEx(ToHandle(FHandle), to, nullptr, FILE_BEGIN)) {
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
            const int64_t n = PReadFully(ToHandle(FHandle), out + done, want, FPos, false);
            FPos += n;
            done += n;
            break;
        }
        EnsureBuffer();
        FBufLen = 0;
        FBufStart = FPos;
        const int64_t n = PReadFully(ToHandle(FHandle), FBuf.get(), bufSize, FPos, true);
        FBufLen = static_cast<size_t>(n);
        if (n == 0) {
            break;
        }
    }
    return done;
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
    if (static_cast<uint64_t>(count) >= kFileBufferSize ||
        (FDirty == 0 && static_cast<uint64_t>(count) >= kFileBufferSize / 2)) {
        const int64_t n = PWriteFully(ToHandle(FHandle), in, count, FPos);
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
    LARGE_INTEGER size{};
    int64_t result = 0;
    if (GetFileSizeEx(ToHandle(FHandle), &size)) {
        result = size.QuadPart;
    }
    if (FWriting) {
        result = std::max(result, FBufStart + static_cast<int64_t>(FDirty));
    }
    return result;
}

void TFileStream::SetSize(int64_t newSize) {
    if (newSize < 0) {
        ThrowWriteError();
    }
    if (FWriting) {
        FlushWriteBuffer();
    }
    DropReadBuffer();
    LARGE_INTEGER to{};
    to.QuadPart = newSize;
    if (!SetFilePointerEx(ToHandle(FHandle), to, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(ToHandle(FHandle))) {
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
    if (!::FlushFileBuffers(ToHandle(FHandle))) {
        const DWORD err = GetLastError();
        // Read-only handles and devices have nothing to flush.
        if (err != ERROR_ACCESS_DENIED && err != ERROR_INVALID_HANDLE &&
            err != ERROR_INVALID_FUNCTION) {
            ThrowWriteError();
        }
    }
}

} // namespace za

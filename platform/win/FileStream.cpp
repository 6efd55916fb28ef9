// The Windows side of the file stream: CreateFileW with the sharing of each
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
using detail::SystemPath;
using detail::ThrowReadError;
using detail::ToHandle;

namespace {

// The largest count one ReadFile or WriteFile call is given.
constexpr int64_t kMaxIoChunk = 1 << 30;

// What others may do with a file while this stream has it open, by the
// sharing nibble: compatibility and exclusive modes share nothing.
DWORD ShareFor(uint16_t mode) {
    // Bits 4 to 7 of the mode choose the sharing, e.g. fmShareDenyWrite gives FILE_SHARE_READ, so
    // others may only read; any other value shares nothing.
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

// Splits the offset into two DWORDs: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
OVERLAPPED At(int64_t offset) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return ov;
}

} // namespace

namespace detail {

// Each call asks for at most 1 GiB, as the count is a DWORD: 3 GiB takes three calls.
// ERROR_HANDLE_EOF or a zero read ends the loop with the bytes so far; any other failure throws
// EReadError.
int64_t ReadAt(int handle, uint8_t* p, int64_t count, int64_t offset, bool once) {
    HANDLE h = ToHandle(handle);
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

// A failed or zero-byte write ends the loop without an error; the caller sees a short count.
int64_t WriteAt(int handle, const uint8_t* p, int64_t count, int64_t offset) {
    HANDLE h = ToHandle(handle);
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

int64_t HandleSize(int handle) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(ToHandle(handle), &size) ? size.QuadPart : -1;
}

// Moves the handle's pointer to the size and ends the file there, which cuts or extends it and
// leaves the pointer at the new end.
bool TruncateHandle(int handle, int64_t size) {
    LARGE_INTEGER to{};
    to.QuadPart = size;
    return SetFilePointerEx(ToHandle(handle), to, nullptr, FILE_BEGIN) &&
           SetEndOfFile(ToHandle(handle));
}

bool SeekHandle(int handle, int64_t pos) {
    LARGE_INTEGER to{};
    to.QuadPart = pos;
    return SetFilePointerEx(ToHandle(handle), to, nullptr, FILE_BEGIN) != 0;
}

// Other failures, such as a full disk, return false.
bool SyncHandle(int handle) {
    if (::FlushFileBuffers(ToHandle(handle))) {
        return true;
    }
    // Read-only handles and devices have nothing to flush.
    const DWORD err = GetLastError();
    return err == ERROR_ACCESS_DENIED || err == ERROR_INVALID_HANDLE ||
           err == ERROR_INVALID_FUNCTION;
}

void CloseFileHandle(int handle) {
    CloseHandle(ToHandle(handle));
}

// FALSE for inheritance keeps the copy from child processes; DUPLICATE_SAME_ACCESS gives it the
// access of the original.
int DuplicateFileHandle(int handle) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), ToHandle(handle), GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
        return -1;
    }
    return FromHandle(copy);
}

} // namespace detail

TFileStream::TFileStream(const std::u16string& fileName, uint16_t mode) : FFileName(fileName) {
    // fmCreate in the high byte opens for reading and writing and, with CREATE_ALWAYS, empties a
    // file already there.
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
        // Any other access nibble keeps reading and writing.
        default:
            break;
        }
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    // An empty name never reaches CreateFileW; it is reported as a path not found.
    if (!fileName.empty()) {
        h = CreateFileW(SystemPath(fileName).c_str(), access, ShareFor(mode), nullptr,
                        create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // Always throws, EFCreateError when creating and EFOpenError otherwise, so the code after a
    // call runs only with a usable handle.
    auto fail = [&](const std::u16string& reason) {
        const std::u16string message =
            Format(create ? u"Cannot create file \"%s\". %s" : u"Cannot open file \"%s\". %s",
                   {fileName, reason});
        if (create) {
            throw EFCreateError(message);
        }
        throw EFOpenError(message);
    };
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = fileName.empty() ? ERROR_PATH_NOT_FOUND : GetLastError();
        fail(detail::ErrorText(static_cast<int>(err)));
    }
    // Regular files only: a device (NUL, CON, COM1) or a pipe would block a
    // read or swallow the data. Neither opening them nor asking blocks.
    const DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info{};
    // Attributes are asked only of disk files; when the call fails, the file is taken as not a
    // folder.
    const bool folder = type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (type != FILE_TYPE_DISK || folder) {
        // Closed before throwing, as the destructor of an object whose constructor throws does not
        // run.
        CloseHandle(h);
        fail(folder                   ? u"It is a folder, not a regular file."
             : type == FILE_TYPE_PIPE ? u"It is a pipe, not a regular file."
                                      : u"It is a device, not a regular file.");
    }
    FHandle = FromHandle(h);
    FReadOnly = !writing;
    // Registered only after every check passed, so a constructor that throws leaves no entry
    // behind.
    detail::RegisterFileHandle(FHandle, this);
}

} // namespace za

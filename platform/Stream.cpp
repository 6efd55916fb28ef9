/*
 * The POSIX side of TFileStream: opening a file under a mode word, advisory locking, and the
 * descriptor primitives in detail that the rest of the stream code calls. The constructor opens
 * without blocking, refuses anything but a regular file, turns blocking back on, takes the lock
 * the sharing nibble asks for, truncates for fmCreate, and registers the descriptor so
 * SyncFileHandle can find the stream. Each failure raises EFOpenError or EFCreateError with the
 * system's reason. TFd closes the descriptor on those paths. The detail helpers retry calls
 * interrupted by EINTR.
 */
#include "platform/Stream.h"

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/HandleRegistry.h"
#include "platform/Path.h"
#include "platform/StreamInternal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace za {

namespace detail {

std::u16string ErrorText(int err) {
    char buf[256];
    const char* text = strerror_r(err, buf, sizeof buf);
    return FromUtf8(text);
}

} // namespace detail

using detail::ThrowReadError;

// ---------------------------------------------------------------- TFileStream

namespace {

enum LockKind { kNoLock, kSharedIfFree, kShared, kExclusive };

LockKind LockFor(uint16_t mode, bool writing) {
    // Only the sharing nibble matters here. Mode 34 (0x22) gives deny-write, which is kExclusive
    // when writing; compat and unknown values take no lock.
    switch (mode & 0xF0) {
    case fmShareExclusive:
    case fmShareDenyRead:
        return kExclusive;
    case fmShareDenyWrite:
        return writing ? kExclusive : kShared;
    case fmShareDenyNone:
        return kSharedIfFree;
    default:
        return kNoLock;
    }
}

// False only when another open file holds a conflicting lock.
bool TakeLock(int fd, LockKind kind) {
    if (kind == kNoLock) {
        return true;
    }
    // LOCK_NB makes a conflicting lock fail at once instead of waiting for its holder.
    const int op = (kind == kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int rc;
    do {
        rc = flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        return true;
    }
    if (errno != EWOULDBLOCK) {
        return true; // the file system cannot lock: nobody else can hold a lock either
    }
    // After a real conflict, only kSharedIfFree still counts as success, so deny-none opens never
    // fail because of locks.
    return kind == kSharedIfFree;
}

} // namespace

TFileStream::TFileStream(const std::u16string& fileName, uint16_t mode) : FFileName(fileName) {
    // fmCreate must fill the whole high byte. Creating always opens read-write, whatever the
    // access nibble says.
    const bool create = (mode & 0xFF00) == fmCreate;
    int flags = O_CLOEXEC;
    bool writing = true;
    if (create) {
        flags |= O_RDWR | O_CREAT;
    } else {
        switch (mode & 0x0F) {
        case fmOpenRead:
            flags |= O_RDONLY;
            writing = false;
            break;
        case fmOpenWrite:
            flags |= O_WRONLY;
            break;
        // Access 2, and any undefined value from 3 to 15, opens read-write.
        default:
            flags |= O_RDWR;
            break;
        }
    }
    const std::u16string fmt =
        create ? u"Cannot create file \"%s\". %s" : u"Cannot open file \"%s\". %s";
    // fail always throws, so each check below it runs only after the earlier ones passed.
    auto fail = [&](const std::u16string& reason) {
        const std::u16string message = Format(fmt, {fileName, reason});
        if (create) {
            throw EFCreateError(message);
        }
        throw EFOpenError(message);
    };

    const std::string native = ToNativePath(fileName);
    // Holds the descriptor so every throw from fail closes it; Release at the end hands it to the
    // stream.
    detail::TFd fd(-1);
    do {
        // Non-blocking for the open alone: a named pipe without a writer
        // must be refused below, not wait for one.
        fd.Reset(::open(native.c_str(), flags | O_NONBLOCK, 0666));
    } while (fd.Get() < 0 && errno == EINTR);
    if (fd.Get() < 0) {
        fail(detail::ErrorText(errno));
    }
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0) {
        fail(detail::ErrorText(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        fail(S_ISDIR(st.st_mode)    ? detail::ErrorText(EISDIR)
             : S_ISFIFO(st.st_mode) ? u"It is a named pipe, not a regular file."
             : S_ISSOCK(st.st_mode) ? u"It is a socket, not a regular file."
                                    : u"It is a device, not a regular file.");
    }
    // Clears O_NONBLOCK, so later reads and writes on a regular file behave normally.
    if (fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK) != 0) {
        fail(detail::ErrorText(errno));
    }
    if (!TakeLock(fd.Get(), LockFor(mode, writing))) {
        fail(u"The process cannot access the file because it is being used by another process.");
    }
    // Truncates only after the lock is granted, so an existing file is not emptied while another
    // process holds a conflicting lock.
    if (create && ftruncate(fd.Get(), 0) != 0) {
        fail(detail::ErrorText(errno));
    }
    FHandle = fd.Release();
    FReadOnly = !writing;
    // Registered under the descriptor value, so SyncFileHandle can write out this stream's buffer
    // before a bare-handle service uses it.
    detail::RegisterFileHandle(FHandle, this);
}

namespace detail {

// Reads until count bytes, the end of the file, or an error (EReadError).
int64_t ReadAt(int fd, uint8_t* p, int64_t count, int64_t offset, bool once) {
    // pread at explicit offsets leaves the descriptor's own offset alone. With count 100 and a
    // first pread of 40, once returns 40; otherwise the next pread starts at offset+40.
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, p + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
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
int64_t WriteAt(int fd, const uint8_t* p, int64_t count, int64_t offset) {
    // Unlike ReadAt, a write error does not throw; the bytes written so far are returned, and the
    // caller compares them with count.
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, p + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (n == 0) {
            break;
        }
        done += n;
    }
    return done;
}

int64_t HandleSize(int fd) {
    struct stat st {};
    // Returns -1 when fstat fails.
    return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool TruncateHandle(int fd, int64_t size) {
    int rc;
    do {
        rc = ftruncate(fd, size);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool SeekHandle(int fd, int64_t pos) {
    return lseek(fd, pos, SEEK_SET) >= 0;
}

bool SyncHandle(int fd) {
    // Only EIO, ENOSPC and EDQUOT count as failure; any other fsync error is treated as success.
    return fsync(fd) == 0 || (errno != EIO && errno != ENOSPC && errno != EDQUOT);
}

void CloseFileHandle(int fd) {
    ::close(fd);
}

int DuplicateFileHandle(int fd) {
    // The copy shares the open file description, so it shares the file offset and flock locks, and
    // it is closed on exec.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

} // namespace detail

} // namespace za

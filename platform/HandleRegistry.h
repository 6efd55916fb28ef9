// Internal to the platform layer: the open file streams by handle (the POSIX
// descriptor or the Windows HANDLE value), so that
// services given a bare handle (FileSetDate, FlushFileBuffers) can first write
// out what the stream still buffers; the system's error texts; an owned
// descriptor.
#pragma once

#include <string>

#include <unistd.h>

namespace za {
class TFileStream;
}

namespace za::detail {

void RegisterFileHandle(int handle, TFileStream* stream);
void UnregisterFileHandle(int handle);
// Brings the descriptor up to date when a stream of this process owns it.
void SyncFileHandle(int handle);

// The system's text for an error number (errno on POSIX, GetLastError() on
// Windows), without a line end.
std::u16string ErrorText(int err);

// A descriptor closed on every way out unless released.
class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() { Reset(-1); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    void Reset(int fd) {
        if (FFd >= 0) {
            ::close(FFd);
        }
        FFd = fd;
    }
    int Release() {
        const int fd = FFd;
        FFd = -1;
        return fd;
    }

private:
    int FFd;
};

} // namespace za::detail

// Internal to the platform layer: what the stream implementations share.
#pragma once

#include "platform/Exception.h"

#include <cstddef>
#include <cstdint>

namespace za::detail {

// Size of a file stream's read-ahead and write-behind buffer.
constexpr size_t kFileBufferSize = 64 * 1024;

[[noreturn]] inline void ThrowReadError() {
    throw EReadError(u"Stream read error");
}
[[noreturn]] inline void ThrowWriteError() {
    throw EWriteError(u"Stream write error");
}

// The system's side of the file stream, on a stream's handle (a POSIX
// descriptor, or the value of a Windows HANDLE):
// Reads at an offset until count bytes, the end of the file (or, with once,
// after the first successful read); EReadError on a failure.
int64_t ReadAt(int handle, uint8_t* p, int64_t count, int64_t offset, bool once);
// Writes at an offset until count bytes or a failure; the bytes written.
int64_t WriteAt(int handle, const uint8_t* p, int64_t count, int64_t offset);
// The file's size; -1 when it cannot be told.
int64_t HandleSize(int handle);
// Cuts or extends the file to a size; false on failure.
bool TruncateHandle(int handle, int64_t size);
// Moves the handle's own position (for callers of TFileStream::Handle()).
bool SeekHandle(int handle, int64_t pos);
// Asks the system to put the file on disk; false only for a failure that
// means data was lost (an input/output error, a full disk).
bool SyncHandle(int handle);
void CloseFileHandle(int handle);
// A second handle of the same open file (not inherited by child processes);
// -1 when the system gives none.
int DuplicateFileHandle(int handle);

// New position for a seek; -1 when it cannot be represented.
inline int64_t SeekTarget(int64_t base, int64_t offset) {
    int64_t r;
    if (__builtin_add_overflow(base, offset, &r)) {
        return -1;
    }
    return r;
}

} // namespace za::detail

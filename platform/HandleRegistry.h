// Internal to the platform layer: the open file streams by handle (the POSIX
// descriptor or the Windows HANDLE value), so that
// services given a bare handle (FileSetDate, FlushFileBuffers) can first write
// out what the stream still buffers.
#pragma once

#include <string>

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

} // namespace za::detail

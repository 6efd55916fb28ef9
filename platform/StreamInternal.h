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

// New position for a seek; -1 when it cannot be represented.
inline int64_t SeekTarget(int64_t base, int64_t offset) {
    int64_t r;
    if (__builtin_add_overflow(base, offset, &r)) {
        return -1;
    }
    return r;
}

} // namespace za::detail

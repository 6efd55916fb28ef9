// Temporary file names, for every system: the names a new temporary file is
// tried under, and a claimed name for a caller that opens the file itself.
#include <atomic>
#include <random>

#include "platform/Files.h"
#include "platform/StreamInternal.h"
#include "platform/SystemInternal.h"

namespace za {

namespace detail {

bool TryTempNames(const std::u16string& prefix,
                  const std::function<TTempNameTry(const std::u16string& name)>& create) {
    static std::atomic<uint32_t> counter{0};
    // One random start per process (opening the random device per name is
    // costly when thousands of entries are extracted), then a counter.
    static const uint32_t start = [] {
        std::random_device rd;
        return rd() ^ ProcessId();
    }();
    const uint32_t seed = start + counter.fetch_add(1) * 7919u;
    for (uint32_t attempt = 0; attempt < 0x10000; ++attempt) {
        const uint32_t n = (seed + attempt) & 0xFFFF;
        std::u16string name = prefix;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const uint32_t digit = (n >> shift) & 0xF;
            // Leading zeros are left out, as "%X" does.
            if (digit != 0 || shift == 0 || name.size() > prefix.size()) {
                name += u"0123456789ABCDEF"[digit];
            }
        }
        name += u".tmp";
        switch (create(name)) {
        case tnCreated:
            return true;
        case tnTaken:
            break;
        case tnFailed:
            return false;
        }
    }
    return false;
}

} // namespace detail

std::u16string MakeTempFileName(const std::u16string& dir, const std::u16string& prefix) {
    // Created here (empty) so that the name is taken; the caller reopens it.
    int fd = -1;
    std::u16string name = detail::CreateUniqueFile(dir, prefix, fd);
    if (fd != -1) {
        detail::CloseFileHandle(fd);
    }
    return name;
}

} // namespace za

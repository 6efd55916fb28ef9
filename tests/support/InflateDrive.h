// Drives an inflater the way the entry pipeline does, for the inflater's
// tests and its fuzz target: a new input piece once the last one is used up
// (or early, when the schedule says so: the rest is dropped, as when a
// cancelled entry goes on), a fresh output room for every call, until the
// stream ends or fails. Every call is recorded with what it took and made.
#pragma once

#include "zlib/ZAZlib.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include <zlib.h>

namespace za::test {

struct TInflateCall {
    int rc;
    size_t consumed, produced;
    bool operator==(const TInflateCall&) const = default;
};

// The size of the next input piece and of the next output room, and whether
// the next piece comes before this one is used up (asked after each call
// that would not end the piece anyway).
struct TInflateSchedule {
    std::function<size_t()> piece;
    std::function<size_t()> room;
    std::function<bool()> early = [] { return false; };
};

// One call of a decoder: `in` holds `left` bytes, a new piece when `fresh`.
using TInflateStep = std::function<TInflateCall(const uint8_t* in, size_t left, bool fresh,
                                                uint8_t* out, size_t room)>;

inline std::vector<TInflateCall> DriveInflate(const std::vector<uint8_t>& data,
                                              const TInflateSchedule& schedule,
                                              const TInflateStep& step, std::vector<uint8_t>& plain,
                                              size_t maxCalls = 2000000) {
    std::vector<TInflateCall> calls;
    std::vector<uint8_t> out;
    for (size_t fed = 0; fed < data.size() && calls.size() < maxCalls;) {
        const size_t piece = std::min(schedule.piece(), data.size() - fed);
        size_t left = piece;
        for (bool fresh = true;; fresh = false) {
            const size_t room = schedule.room();
            out.resize(std::max<size_t>(room, 1));
            const TInflateCall c =
                step(data.data() + fed + piece - left, left, fresh, out.data(), room);
            calls.push_back(c);
            plain.insert(plain.end(), out.begin(),
                         out.begin() + static_cast<ptrdiff_t>(c.produced));
            left -= c.consumed;
            if (c.rc < 0 && !(c.rc == Z_BUF_ERROR && left == 0))
                return calls;
            if (c.rc == Z_STREAM_END || (c.rc == Z_BUF_ERROR && left == 0) ||
                (c.produced < room && left == 0) || schedule.early())
                break;
        }
        fed += piece;
    }
    return calls;
}

// The inflater as a step.
inline TInflateStep InflaterStep(TZAInflater& z) {
    return [&z](const uint8_t* in, size_t left, bool fresh, uint8_t* out, size_t room) {
        if (fresh)
            z.SetInput(in, left);
        z.SetOutput(out, room);
        const size_t in0 = z.AvailIn(), out0 = z.AvailOut();
        const int rc = z.Inflate();
        return TInflateCall{rc, in0 - z.AvailIn(), out0 - z.AvailOut()};
    };
}

// zlib itself over `data` behind the 0x78 0x01 header, which rides on the
// first piece; what a call takes is counted without the header.
class TZlibReference {
public:
    explicit TZlibReference(const std::vector<uint8_t>& data) : FData(data.data()) {
        FWrapped.resize(data.size() + 2);
        std::copy(std::begin(ZlibHeader), std::end(ZlibHeader), FWrapped.begin());
        std::copy(data.begin(), data.end(), FWrapped.begin() + 2);
        if (inflateInit(&FStream) != Z_OK)
            std::abort();
    }
    ~TZlibReference() { inflateEnd(&FStream); }
    TZlibReference(const TZlibReference&) = delete;
    TZlibReference& operator=(const TZlibReference&) = delete;

    TInflateStep Step() {
        return [this](const uint8_t* in, size_t left, bool fresh, uint8_t* out, size_t room) {
            const bool header = FFirst;
            if (fresh) {
                const size_t at = static_cast<size_t>(in - FData) + (FFirst ? 0 : 2);
                FStream.next_in = FWrapped.data() + at;
                FStream.avail_in = static_cast<uInt>(left + (FFirst ? 2 : 0));
            }
            FFirst = false;
            FStream.next_out = out;
            FStream.avail_out = static_cast<uInt>(room);
            const uInt in0 = FStream.avail_in, out0 = FStream.avail_out;
            const int rc = inflate(&FStream, Z_NO_FLUSH);
            const size_t used = in0 - FStream.avail_in;
            return TInflateCall{rc, used - (header && used >= 2 ? 2 : 0),
                                static_cast<size_t>(out0 - FStream.avail_out)};
        };
    }

private:
    const uint8_t* FData;
    std::vector<uint8_t> FWrapped;
    z_stream FStream{};
    bool FFirst = true;
};

} // namespace za::test

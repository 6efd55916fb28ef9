// libFuzzer target: the inflater's engines must answer alike. One input makes
// a Deflate stream (the bytes as given, or a payload deflated by zlib with a
// chosen level and strategy and then damaged at a few bits, then 0 to 9 bytes
// after it) and a schedule of input pieces and output rooms. The zlib and
// ISA-L engines, and zlib itself over the wrapped stream, run every call of
// the schedule; each call must take the same input, make the same bytes and
// return the same code, and the two engines must give the same message. Now
// and then the next piece comes before the last one is used up (as when a
// cancelled entry goes on). Then the stream goes into a one-entry archive
// that the data pipeline extracts with each engine: the same bytes, the same
// progress events, the same verdict.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "archiver/ZipArchiver.h"
#include "core/ZAExcept.h"
#include "platform/Stream.h"
#include "support/InflateDrive.h"
#include "support/ZipBuilder.h"
#include "zlib/ZAZlib.h"

using namespace za;

namespace {

// A small generator for the schedule, so both runs see the same one.
struct TRng {
    uint64_t s;
    uint32_t Next() {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(s >> 33);
    }
};

struct TRun {
    std::vector<test::TInflateCall> calls;
    std::vector<uint8_t> out;
    std::string message;
};

// Sizes that sit where decoders differ: tiny, odd, around a window, large.
size_t Size(TRng& rng, size_t big) {
    switch (rng.Next() % 6) {
    case 0:
        return 1 + rng.Next() % 4;
    case 1:
        return 1 + rng.Next() % 300;
    case 2:
        return 32768 + rng.Next() % 600 - 300;
    case 3:
        return 1 + rng.Next() % 70000;
    default:
        return big;
    }
}

// The schedule of one input: both runs see the same one.
test::TInflateSchedule Schedule(TRng& rng) {
    return {.piece = [&rng] { return Size(rng, 1u << 20); },
            .room = [&rng] { return Size(rng, 1u << 17); },
            .early = [&rng] { return rng.Next() % 64 == 0; }};
}

TRun RunEngine(TZAInflateEngine engine, const std::vector<uint8_t>& data, uint64_t seed) {
    TZAInflater z(engine);
    if (!z.Init())
        std::abort();
    TRng rng{seed};
    TRun r;
    r.calls = test::DriveInflate(data, Schedule(rng), test::InflaterStep(z), r.out, 20000);
    if (!r.calls.empty() && r.calls.back().rc == Z_DATA_ERROR)
        r.message = z.Message();
    if (z.TotalOut() != r.out.size())
        std::abort();
    return r;
}

// zlib itself over the stream behind the 0x78 0x01 header.
TRun RunZlib(const std::vector<uint8_t>& data, uint64_t seed) {
    test::TZlibReference zlib(data);
    TRng rng{seed};
    TRun r;
    r.calls = test::DriveInflate(data, Schedule(rng), zlib.Step(), r.out, 20000);
    return r;
}

// The stream to test, from the input.
std::vector<uint8_t> Stream(const uint8_t* data, size_t size, uint64_t& seed) {
    const uint8_t mode = data[0];
    seed = size > 1 ? data[1] * 0x9E3779B97F4A7C15ULL + mode : mode;
    if ((mode & 3) != 0 || size < 8) {
        return std::vector<uint8_t>(data + 1, data + size); // the bytes as given
    }
    // A payload deflated by zlib, then damaged.
    const int level = data[2] % 10;
    const int strategy = (data[2] >> 4) % 5; // default, filtered, Huffman only, RLE, fixed
    const int flips = (mode >> 2) % 5;
    const size_t at = 3 + 3 * static_cast<size_t>(flips);
    if (size <= at)
        return {};
    // Repeat the payload to get past a window and a few blocks now and then.
    std::vector<uint8_t> plain(data + at, data + size);
    for (int i = 0; i < ((mode >> 5) & 7) * 4 && plain.size() < (1u << 20); ++i) {
        plain.insert(plain.end(), data + at, data + size);
        plain.push_back(static_cast<uint8_t>(i));
    }
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK)
        std::abort();
    std::vector<uint8_t> raw(deflateBound(&s, plain.size()) + 16);
    s.next_in = plain.data();
    s.avail_in = static_cast<uInt>(plain.size());
    s.next_out = raw.data();
    s.avail_out = static_cast<uInt>(raw.size());
    deflate(&s, Z_FINISH);
    raw.resize(s.total_out);
    deflateEnd(&s);
    for (int i = 0; i < flips && !raw.empty(); ++i) {
        const size_t pos = (data[3 + 3 * i] | data[4 + 3 * i] << 8) % raw.size();
        raw[pos] ^= static_cast<uint8_t>(1u << (data[5 + 3 * i] & 7));
    }
    for (int i = 0; i < (data[2] & 7) + ((mode >> 4) & 1); ++i)
        raw.push_back(static_cast<uint8_t>(data[i % size] + i));
    return raw;
}

void Same(const TRun& a, const TRun& b, bool message) {
    if (a.calls != b.calls || a.out != b.out || (message && a.message != b.message))
        std::abort();
}

// The pipeline's view: one entry holding the stream, its CRC and size those
// of what zlib makes of it.
struct TEntryRun {
    std::vector<uint8_t> out;
    std::vector<double> events;
    int32_t native = 0;
    bool operator==(const TEntryRun&) const = default;
};

TEntryRun Extract(TZAInflateEngine engine, const std::string& zip, bool corrupted) {
    SetDefaultInflateEngine(engine);
    TEntryRun r;
    TReadOnlyMemoryStream stream(reinterpret_cast<const uint8_t*>(zip.data()), zip.size());
    TZipArchiver arc;
    arc.SetExtractCorruptedFiles(corrupted);
    arc.SetOnFileProgress([&](TZABaseArchiver*, const std::u16string&, double p,
                              TZAProcessOperation, TZAProgressPhase,
                              bool&) { r.events.push_back(p); });
    TMemoryStream out;
    try {
        arc.OpenArchive(stream, false);
        arc.ExtractToStream(u"data", out);
    } catch (const EZAException& e) {
        r.native = e.NativeError();
    } catch (const Exception&) {
        r.native = -1;
    }
    r.out.assign(out.Memory(), out.Memory() + out.Size());
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 65536)
        return 0;
    uint64_t seed = 0;
    const std::vector<uint8_t> stream = Stream(data, size, seed);
    if (stream.empty())
        return 0;
    if (!InflateEngineAvailable(ieIsal))
        std::abort(); // this target is for builds with both engines
    // Most inputs are small: ISA-L takes every block it can in most runs, as
    // in calls of more input, and leaves small calls to zlib in the others.
    SetIsalSmallInputForTesting(seed % 4 == 0 ? IsalSmallInput : 0);
    const TRun zlib = RunEngine(ieZlib, stream, seed);
    const TRun isal = RunEngine(ieIsal, stream, seed);
    Same(zlib, isal, true);
    Same(zlib, RunZlib(stream, seed), false);

    za::test::ZipEntry e;
    e.name = "data";
    e.method = 8;
    e.content.assign(zlib.out.begin(), zlib.out.end());
    e.raw = std::string(stream.begin(), stream.end());
    const std::string zip = za::test::ZipBuilder().Add(e).Build();
    const bool corrupted = (seed >> 7) & 1;
    const TEntryRun a = Extract(ieZlib, zip, corrupted);
    const TEntryRun b = Extract(ieIsal, zip, corrupted);
    if (!(a == b))
        std::abort();
    return 0;
}

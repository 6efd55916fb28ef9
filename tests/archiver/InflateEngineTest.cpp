// The data pipeline with either inflate engine: entries of realistic size
// (several 1 MiB chunks and output buffers, blocks of every size), whole and
// damaged, extracted into memory and into files (the overlapped writer),
// must give the same bytes, the same progress events and the same verdict.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "archiver/ZipArchiver.h"
#include "core/ZAExcept.h"
#include "platform/Files.h"
#include "platform/Stream.h"
#include "support/TempDir.h"
#include "support/ZipBuilder.h"
#include "zlib/ZAZlib.h"

namespace za {
namespace {

using test::ZipBuilder;
using test::ZipEntry;

// Text-like stretches between random ones: long and short blocks, stored ones.
std::string Mixed(size_t n, unsigned seed) {
    // The generator is seeded, so a given seed always gives the same data and both engines see
    // identical input.
    static const char* words[] = {"archive ", "entry ", "the ", "data\n", "stream ", "of ", "zip "};
    std::mt19937 rng(seed);
    std::string v;
    while (v.size() < n) {
        // About one step in five appends up to 70000 random bytes. The other steps append word
        // runs.
        if (rng() % 5 == 0) {
            for (size_t i = rng() % 70000; i > 0; --i)
                v += static_cast<char>(rng());
        } else {
            // The counter drops by up to 6 per word, so a count of 12 adds 2 words. Long runs
            // compress into long blocks and random runs into stored ones.
            for (size_t i = rng() % 300000; i > 0; i -= std::min<size_t>(i, 6))
                v += words[rng() % 7];
        }
    }
    // The last step overshoots, so the result is cut to exactly n bytes.
    v.resize(n);
    return v;
}

std::string Deflate(const std::string& plain, int level, int strategy) {
    z_stream s{};
    // A negative window size produces raw Deflate without the zlib header and Adler-32 trailer,
    // which is the form a ZIP entry stores.
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, strategy), Z_OK);
    // The buffer is sized by deflateBound, so one Z_FINISH call completes the stream. The buffer
    // is then shrunk to total_out.
    std::string out(deflateBound(&s, plain.size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    s.avail_in = static_cast<uInt>(plain.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// The observable outcome of one extraction. The defaulted equality compares bytes, progress values
// and native code together.
struct TRun {
    std::string out;
    std::vector<double> events;
    int32_t native = 0;
    bool operator==(const TRun&) const = default;
};

struct TEngineCase {
    const char* name;
    int level = 6;
    int strategy = Z_DEFAULT_STRATEGY;
    std::vector<double> flips{}; // bits flipped at these fractions of the data
    double cut = 1;              // the data cut to this fraction
    std::string after{};         // bytes after the data
    // True only for undamaged cases, whose output must equal the plain text.
    bool valid = false;
};

class InflateEngineTest : public ::testing::Test {
protected:
    // Each extraction changes the default engine, so the value captured when the fixture was built
    // is put back after the test.
    void TearDown() override { SetDefaultInflateEngine(FDefault); }
    const TZAInflateEngine FDefault = DefaultInflateEngine();
};

TEST_F(InflateEngineTest, EnginesExtractAlike) {
    if (!InflateEngineAvailable(ieIsal))
        GTEST_SKIP() << "this build has only zlib";
    // Five MiB, spanning several 1 MiB chunks.
    const std::string plain = Mixed(5u << 20, 3);
    const TEngineCase cases[] = {
        {.name = "level6", .valid = true},
        {.name = "level1", .level = 1, .valid = true},
        {.name = "level9", .level = 9, .valid = true},
        {.name = "huffmanOnly", .strategy = Z_HUFFMAN_ONLY, .valid = true},
        {.name = "fixed", .strategy = Z_FIXED, .valid = true},
        {.name = "flippedEarly", .flips = {0.05}},
        {.name = "flippedTwice", .flips = {0.41, 0.83}},
        {.name = "flippedLate", .level = 1, .flips = {0.97}},
        {.name = "cut", .cut = 0.6},
        {.name = "adlerMissing", .after = "1234567"},
    };
    test::TempDir dir;
    for (const TEngineCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string raw = Deflate(plain, c.level, c.strategy);
        // Bit 0x10 is flipped at byte index f times the size. For example, 0.05 of a
        // 2,000,000-byte stream gives byte 100000. The stream is then cut, and the extra bytes are
        // appended.
        for (double f : c.flips)
            raw[static_cast<size_t>(f * static_cast<double>(raw.size()))] ^= 0x10;
        raw.resize(static_cast<size_t>(c.cut * static_cast<double>(raw.size())));
        raw += c.after;
        ZipEntry e = ZipEntry::Deflated("data.bin", plain);
        // The entry keeps the fields set from plain, while its stored bytes are replaced by the
        // damaged stream.
        e.raw = raw;
        const std::string zip = ZipBuilder().Add(e).Build();
        const std::string path = dir.WriteFile(std::string(c.name) + ".zip", zip).string();

        auto extract = [&](TZAInflateEngine engine, bool toFile) {
            SetDefaultInflateEngine(engine);
            TRun r;
            TZipArchiver arc;
            // The file path extracts corrupted data instead of stopping. The memory path turns
            // this off so damage throws and its native code is stored as a positive value.
            arc.SetExtractCorruptedFiles(true);
            arc.SetOnFileProgress([&](TZABaseArchiver*, const std::u16string&, double p,
                                      TZAProcessOperation, TZAProgressPhase,
                                      bool&) { r.events.push_back(p); });
            arc.SetFileName(FromNativePath(path));
            arc.OpenArchive();
            const std::filesystem::path out =
                dir.Path() / (std::string(c.name) + (engine == ieZlib ? "-zlib" : "-isal"));
            try {
                if (toFile) {
                    arc.SetBaseDir(FromNativePath(out.string()));
                    arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
                    r.out = test::ReadFileBytes(out / "data.bin");
                } else {
                    TMemoryStream m;
                    arc.SetExtractCorruptedFiles(false);
                    try {
                        arc.ExtractToStream(u"data.bin", m);
                    } catch (const EZAException& x) {
                        r.native = x.NativeError();
                    }
                    r.out.assign(reinterpret_cast<const char*>(m.Memory()),
                                 static_cast<size_t>(m.Size()));
                }
            } catch (const EZAException& x) {
                // Errors escaping the whole extraction are stored as negative values, so they stay
                // distinct from the positive codes caught around ExtractToStream.
                r.native = -x.NativeError();
            }
            arc.CloseArchive();
            return r;
        };
        // Both engines must agree on the verdict, the progress events and the bytes, for memory
        // and for file output alike. Valid cases must also give native 0 and the plain text, and
        // damaged ones extracted to memory must give native 8.
        for (bool toFile : {false, true}) {
            const TRun z = extract(ieZlib, toFile);
            const TRun i = extract(ieIsal, toFile);
            EXPECT_EQ(z.native, i.native) << toFile;
            EXPECT_EQ(z.events, i.events) << toFile;
            EXPECT_TRUE(z.out == i.out)
                << toFile << ": " << z.out.size() << " and " << i.out.size();
            if (c.valid) {
                EXPECT_EQ(z.native, 0);
                EXPECT_TRUE(z.out == plain);
            } else if (!toFile) {
                EXPECT_EQ(z.native, 8);
            }
        }
    }
}

} // namespace
} // namespace za

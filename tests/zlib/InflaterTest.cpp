// The inflater runs zlib in raw mode but must answer every call exactly as
// zlib does for the same data behind the 0x78 0x01 header and followed by
// whatever the entry holds after its Deflate data. These tests drive both
// side by side over the same input and output splits.
#include "support/InflateDrive.h"
#include "zlib/ZAAdler32.h"
#include "zlib/ZAZlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace za {
namespace {

// Byte i is noise when i / 4096 is odd and a random character of the phrase otherwise, so byte
// 5000 is noise and byte 9000 is text; a fixed seed gives the same sample on every run.
std::vector<uint8_t> Sample(size_t n, unsigned seed) {
    // Half text-like, half noise, so both Huffman and stored-ish blocks occur.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    const std::string words = "the quick brown fox jumps over the lazy dog ";
    for (size_t i = 0; i < n; ++i)
        v[i] = (i / 4096) % 2 == 0 ? static_cast<uint8_t>(words[rng() % words.size()])
                                   : static_cast<uint8_t>(rng());
    return v;
}

// Negative window bits make deflate write bare Deflate data with no zlib header or trailer, which
// is what the inflater receives from an entry.
std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& plain, int level) {
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound plus a margin leaves room for the whole stream, so the single Z_FINISH call
    // below must finish it.
    std::vector<uint8_t> out(deflateBound(&s, plain.size()) + 16);
    s.next_in = const_cast<Bytef*>(plain.data());
    s.avail_in = static_cast<uInt>(plain.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// A case of bytes that follow the Deflate data in the entry; the inflater must stop at the end of
// the Deflate data just where zlib does.
struct TTrailerCase {
    const char* name;
    int extra;       // bytes after the Deflate data
    bool rightAdler; // the first four of them are the Adler-32 of the data
};

class InflaterVsZlib
    : public ::testing::TestWithParam<std::tuple<TZAInflateEngine, TTrailerCase, size_t, size_t>> {
};

TEST_P(InflaterVsZlib, SameCallsSameOutput) {
    const auto [engine, tc, inStep, outStep] = GetParam();
    if (!InflateEngineAvailable(engine))
        GTEST_SKIP() << "this build has only zlib";
    const std::vector<uint8_t> plain = Sample(150000, 7);
    const std::vector<uint8_t> raw = RawDeflate(plain, 6);
    // The tail starts as filler bytes; with rightAdler its first four become the Adler-32 of the
    // plain data, high byte first, so 0x11223344 gives 11 22 33 44.
    std::vector<uint8_t> tail(static_cast<size_t>(tc.extra), 0x5A);
    if (tc.rightAdler) {
        const uLong a = adler32(1, plain.data(), static_cast<uInt>(plain.size()));
        for (int i = 0; i < 4; ++i)
            tail[static_cast<size_t>(i)] = static_cast<uint8_t>(a >> (24 - 8 * i));
    }
    std::vector<uint8_t> entry = raw;
    entry.insert(entry.end(), tail.begin(), tail.end());

    TZAInflater ours(engine);
    ASSERT_TRUE(ours.Init());
    // Both drives get this schedule, so each sees the same input pieces and output rooms.
    const test::TInflateSchedule schedule{.piece = [&] { return inStep; },
                                          .room = [&] { return outStep; }};
    std::vector<uint8_t> ourPlain, refPlain;
    const auto a = test::DriveInflate(entry, schedule, test::InflaterStep(ours), ourPlain);
    test::TZlibReference zlib(entry);
    const auto b = test::DriveInflate(entry, schedule, zlib.Step(), refPlain);

    // Calls are compared one by one, so a difference names the first call where return code, input
    // taken or output made part ways.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].rc, b[i].rc) << "call " << i;
        EXPECT_EQ(a[i].consumed, b[i].consumed) << "call " << i;
        EXPECT_EQ(a[i].produced, b[i].produced) << "call " << i;
    }
    EXPECT_EQ(ourPlain, refPlain);
    // Matching zlib is not enough: the output must also be the sample that was compressed.
    EXPECT_EQ(ourPlain, plain);
    EXPECT_EQ(ours.TotalOut(), plain.size());
}

// Trailer lengths of 0, 1, 3, 4, 9 and 40 bytes; "adlerThenMore" puts five more bytes after a
// matching checksum.
const TTrailerCase kTrailers[] = {
    {"none", 0, false},       {"one", 1, false},      {"three", 3, false},
    {"fourWrong", 4, false},  {"fourAdler", 4, true}, {"adlerThenMore", 9, true},
    {"manyWrong", 40, false},
};

// 2 engines, 7 trailers, 4 input pieces and 3 output rooms give 168 instances.
INSTANTIATE_TEST_SUITE_P(
    Splits, InflaterVsZlib,
    ::testing::Combine(::testing::Values(ieZlib, ieIsal), ::testing::ValuesIn(kTrailers),
                       ::testing::Values(size_t{1}, size_t{3}, size_t{4096}, size_t{1} << 20),
                       ::testing::Values(size_t{1}, size_t{777}, size_t{1} << 20)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == ieZlib ? "zlib_" : "isal_") +
               std::get<1>(info.param).name + "_in" + std::to_string(std::get<2>(info.param)) +
               "_out" + std::to_string(std::get<3>(info.param));
    });

TEST(InflaterTest, DamagedDataStaysAnError) {
    std::vector<uint8_t> raw = RawDeflate(Sample(5000, 3), 9);
    // Setting bits 1 and 2 of the first byte puts 3 in the first block's type field.
    raw[0] |= 0x06; // block type 3 is invalid
    TZAInflater z;
    ASSERT_TRUE(z.Init());
    std::vector<uint8_t> out(1 << 16);
    z.SetInput(raw.data(), raw.size());
    z.SetOutput(out.data(), out.size());
    EXPECT_EQ(z.Inflate(), Z_DATA_ERROR);
    // A second call must still fail rather than resume past the bad block.
    EXPECT_EQ(z.Inflate(), Z_DATA_ERROR);
}

// The AVX2 kernel must equal zlib's adler32_z for sizes on both sides of 32, 64 and 5552, at
// offsets that break alignment, and from several start values.
TEST(Adler32Test, VectorKernelEqualsZlib) {
    if (!adler_detail::HasAvx2())
        GTEST_SKIP() << "no AVX2 here";
    std::mt19937 rng(11);
    std::vector<uint8_t> buf(1 << 20);
    for (auto& b : buf)
        b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> ff(300000, 0xFF); // the largest sums the lanes must hold
    for (size_t n :
         {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{63}, size_t{64},
          size_t{5551}, size_t{5552}, size_t{5553}, size_t{65537}, buf.size() - 3}) {
        for (size_t off : {size_t{0}, size_t{1}, size_t{3}}) {
            for (uint32_t start : {1u, 0xFFF00000u | 65520u, 0x12345678u % 65521u}) {
                const uint32_t want = static_cast<uint32_t>(adler32_z(start, buf.data() + off, n));
                EXPECT_EQ(adler_detail::UpdateAvx2(start, buf.data() + off, n), want)
                    << n << " at " << off;
            }
        }
    }
    EXPECT_EQ(adler_detail::UpdateAvx2(1, ff.data(), ff.size()),
              static_cast<uint32_t>(adler32_z(1, ff.data(), ff.size())));
    // The general entry point must give the same sum as the kernel on the all-0xFF buffer.
    EXPECT_EQ(UpdateAdler32(1, ff.data(), ff.size()),
              static_cast<uint32_t>(adler32_z(1, ff.data(), ff.size())));
}

} // namespace
} // namespace za

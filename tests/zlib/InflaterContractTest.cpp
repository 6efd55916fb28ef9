// The inflater's contract with either engine: hand-made Deflate streams at
// the places where decoders differ (code sets zlib refuses and others take,
// symbols and distances that do not exist, block headers cut short, the end
// of the data) go through both engines and through zlib itself behind the
// 0x78 0x01 header, in input pieces and output rooms of many sizes; every
// call must take the same input, make the same bytes and return the same
// code, and an error must carry zlib's message.
#include "zlib/ZAZlib.h"

#include "support/InflateDrive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace za {
namespace {

// Deflate's bit order: values low bit first, Huffman codes high bit first.
struct TBits {
    std::vector<uint8_t> bytes;
    int used = 8;
    TBits& Put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1u) << used++);
        }
        return *this;
    }
    TBits& Code(uint32_t code, int len) {
        for (int i = len - 1; i >= 0; --i)
            Put(code >> i, 1);
        return *this;
    }
    // A symbol of the fixed literal/length code.
    TBits& Fixed(int sym) {
        if (sym < 144)
            return Code(0x30 + sym, 8);
        if (sym < 256)
            return Code(0x190 + sym - 144, 9);
        if (sym < 280)
            return Code(sym - 256, 7);
        return Code(0xC0 + sym - 280, 8);
    }
};

// Canonical Huffman codes of a set of lengths, whatever the set's shape.
std::vector<uint32_t> Canonical(const std::vector<int>& lens) {
    int count[16] = {}, next[16] = {};
    for (int l : lens)
        ++count[l];
    count[0] = 0;
    for (int b = 1, code = 0; b < 16; ++b) {
        code = (code + count[b - 1]) << 1;
        next[b] = code;
    }
    std::vector<uint32_t> codes(lens.size());
    for (size_t s = 0; s < lens.size(); ++s)
        if (lens[s] != 0)
            codes[s] = static_cast<uint32_t>(next[lens[s]]++);
    return codes;
}

// A dynamic block header: the code-length code gives the 16 lengths 0-15
// four bits each unless `cl` (19 lengths by symbol) says otherwise; `seq`
// replaces the run of code-length symbols (symbol, extra bits' value and
// count). Returns the codes of the literal/length and distance sets.
struct TDynamic {
    std::vector<int> lit{}, dist{};
    std::vector<int> cl{};
    std::vector<std::array<int, 3>> seq{};
    int hlitField = -1, hdistField = -1;
};

void Header(TBits& b, const TDynamic& d, bool last) {
    b.Put(last ? 1 : 0, 1).Put(2, 2);
    b.Put(d.hlitField >= 0 ? d.hlitField : static_cast<int>(d.lit.size()) - 257, 5);
    b.Put(d.hdistField >= 0 ? d.hdistField : static_cast<int>(d.dist.size()) - 1, 5);
    std::vector<int> cl = d.cl;
    if (cl.empty()) {
        cl.assign(19, 0);
        std::fill(cl.begin(), cl.begin() + 16, 4);
    }
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    b.Put(15, 4); // all 19 code-length lengths follow
    for (int s : order)
        b.Put(static_cast<uint32_t>(cl[static_cast<size_t>(s)]), 3);
    const std::vector<uint32_t> clCodes = Canonical(cl);
    auto sym = [&](int s) { b.Code(clCodes[static_cast<size_t>(s)], cl[static_cast<size_t>(s)]); };
    if (!d.seq.empty()) {
        for (const auto& [s, extra, bits] : d.seq) {
            sym(s);
            b.Put(static_cast<uint32_t>(extra), bits);
        }
        return;
    }
    for (int l : d.lit)
        sym(l);
    for (int l : d.dist)
        sym(l);
}

// Lengths of a literal/length set with the given symbols' lengths set.
std::vector<int> Lens(size_t n, std::initializer_list<std::pair<int, int>> set) {
    std::vector<int> v(n, 0);
    for (auto [s, l] : set)
        v[static_cast<size_t>(s)] = l;
    return v;
}

std::vector<uint8_t> Dynamic(const TDynamic& d, std::initializer_list<int> lits) {
    TBits b;
    Header(b, d, true);
    const std::vector<uint32_t> codes = Canonical(d.lit);
    for (int s : lits)
        b.Code(codes[static_cast<size_t>(s)], d.lit[static_cast<size_t>(s)]);
    return b.bytes;
}

struct TCase {
    const char* name;
    std::vector<uint8_t> data;
    const char* error = nullptr; // zlib's message, or none: the stream ends or waits
};

std::vector<TCase> Cases() {
    std::vector<TCase> v;
    v.push_back({.name = "emptyFixed", .data = TBits().Put(1, 1).Put(1, 2).Fixed(256).bytes});
    v.push_back({.name = "storedLengthsDisagree",
                 .data = {0x01, 0x05, 0x00, 0xFA, 0xFE, 'a', 'b', 'c', 'd', 'e'},
                 .error = "invalid stored block lengths"});
    v.push_back({.name = "blockType3",
                 .data = TBits().Put(1, 1).Put(3, 2).Put(0, 16).bytes,
                 .error = "invalid block type"});
    // Fixed blocks: literals, a match, then what the code holds but Deflate does not.
    // Each symbol: a literal/length symbol (kind -1), a distance code (0) or
    // raw extra bits (kind bits).
    auto fixed = [](std::initializer_list<std::pair<int, int>> syms) {
        TBits b;
        b.Put(1, 1).Put(1, 2);
        for (auto [s, kind] : syms)
            if (kind < 0)
                b.Fixed(s);
            else if (kind == 0)
                b.Code(static_cast<uint32_t>(s), 5);
            else
                b.Put(static_cast<uint32_t>(s), kind);
        return b.Fixed(256).bytes;
    };
    v.push_back({.name = "fixedMatch",
                 .data = fixed({{'a', -1}, {'b', -1}, {257, -1}, {1, 0}, {'c', -1}})});
    v.push_back({.name = "lengthSymbol286",
                 .data = fixed({{'a', -1}, {286, -1}}),
                 .error = "invalid literal/length code"});
    v.push_back({.name = "distanceCode30",
                 .data = fixed({{'a', -1}, {257, -1}, {30, 0}}),
                 .error = "invalid distance code"});
    v.push_back({.name = "distanceTooFarBack",
                 .data = fixed({{'a', -1}, {257, -1}, {1, 0}}),
                 .error = "invalid distance too far back"});
    // Dynamic blocks.
    const std::vector<int> oneDist = {1};
    v.push_back({.name = "dynamicComplete",
                 .data = Dynamic({.lit = Lens(257, {{'a', 1}, {256, 1}}), .dist = oneDist},
                                 {'a', 'a', 256})});
    v.push_back(
        {.name = "literalSetIncomplete",
         .data = Dynamic({.lit = Lens(257, {{'a', 1}, {256, 2}}), .dist = oneDist}, {'a', 256}),
         .error = "invalid literal/lengths set"});
    v.push_back(
        {.name = "literalSetOversubscribed",
         .data = Dynamic({.lit = Lens(257, {{'a', 1}, {'b', 1}, {256, 1}}), .dist = oneDist},
                         {'a', 256}),
         .error = "invalid literal/lengths set"});
    v.push_back({.name = "onlyEndCode", // one 1-bit code: zlib takes the incomplete set
                 .data = Dynamic({.lit = Lens(257, {{256, 1}}), .dist = oneDist}, {256})});
    v.push_back(
        {.name = "missingEndCode",
         .data = Dynamic({.lit = Lens(257, {{'a', 1}, {'b', 1}}), .dist = oneDist}, {'a', 'b'}),
         .error = "invalid code -- missing end-of-block"});
    v.push_back({.name = "distanceSetIncomplete",
                 .data = Dynamic({.lit = Lens(258, {{'a', 1}, {256, 2}, {257, 2}}), .dist = {1, 2}},
                                 {'a', 256}),
                 .error = "invalid distances set"});
    v.push_back(
        {.name = "tooManyLengthSymbols",
         .data = Dynamic({.lit = Lens(257, {{'a', 1}, {256, 1}}), .dist = oneDist, .hlitField = 30},
                         {'a', 256}),
         .error = "too many length or distance symbols"});
    v.push_back({.name = "tooManyDistanceSymbols",
                 .data = Dynamic(
                     {.lit = Lens(257, {{'a', 1}, {256, 1}}), .dist = oneDist, .hdistField = 30},
                     {'a', 256}),
                 .error = "too many length or distance symbols"});
    std::vector<int> clOver(19, 1);
    v.push_back(
        {.name = "codeLengthCodeOversubscribed",
         .data = Dynamic({.lit = Lens(257, {{'a', 1}, {256, 1}}), .dist = oneDist, .cl = clOver},
                         {'a', 256}),
         .error = "invalid code lengths set"});
    std::vector<int> clRepeat(19, 0);
    clRepeat[16] = 1;
    clRepeat[1] = 2;
    clRepeat[2] = 2;
    v.push_back({.name = "repeatWithNothingBefore",
                 .data = Dynamic({.lit = Lens(257, {{'a', 1}, {256, 1}}),
                                  .dist = oneDist,
                                  .cl = clRepeat,
                                  .seq = {{16, 0, 2}}},
                                 {}),
                 .error = "invalid bit length repeat"});
    // A header cut short by the end of the data: the stream waits.
    std::vector<uint8_t> cut =
        Dynamic({.lit = Lens(257, {{'a', 1}, {256, 1}}), .dist = oneDist}, {'a', 256});
    cut.resize(cut.size() / 2);
    v.push_back({.name = "headerCutShort", .data = cut});
    return v;
}

// Drives the inflater and zlib itself through the same schedule (a maker of
// fresh schedules): the same calls with the same answers and the same
// output. Our calls are returned.
template <typename MakeSchedule>
std::vector<test::TInflateCall> DriveBoth(TZAInflater& ours, const std::vector<uint8_t>& data,
                                          MakeSchedule schedule) {
    std::vector<uint8_t> ourPlain, refPlain;
    const auto a = test::DriveInflate(data, schedule(), test::InflaterStep(ours), ourPlain);
    test::TZlibReference zlib(data);
    const auto b = test::DriveInflate(data, schedule(), zlib.Step(), refPlain);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ourPlain, refPlain);
    EXPECT_EQ(ours.TotalOut(), refPlain.size());
    return a;
}

// The crafted streams are small: ISA-L is made to take every block it can,
// as it does in calls of more input.
class InflaterContract : public ::testing::TestWithParam<TZAInflateEngine> {
protected:
    void SetUp() override { SetIsalSmallInputForTesting(0); }
    void TearDown() override { SetIsalSmallInputForTesting(IsalSmallInput); }
};

TEST_P(InflaterContract, CraftedStreamsAnswerAsZlib) {
    if (!InflateEngineAvailable(GetParam()))
        GTEST_SKIP() << "this build has only zlib";
    for (const TCase& c : Cases()) {
        for (size_t inStep : {size_t{1}, size_t{2}, size_t{5}, size_t{1} << 20}) {
            for (size_t outStep : {size_t{1}, size_t{2}, size_t{1} << 16}) {
                for (int early : {0, 3}) {
                    SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(inStep) + " out " +
                                 std::to_string(outStep) + " early " + std::to_string(early));
                    TZAInflater ours(GetParam());
                    ASSERT_TRUE(ours.Init());
                    auto schedule = [&] {
                        return test::TInflateSchedule{
                            .piece = [&] { return inStep; },
                            .room = [&] { return outStep; },
                            .early = [&,
                                      n = 0]() mutable { return early > 0 && ++n % early == 0; }};
                    };
                    const auto a = DriveBoth(ours, c.data, schedule);
                    ASSERT_FALSE(a.empty());
                    if (c.error != nullptr) {
                        EXPECT_EQ(a.back().rc, Z_DATA_ERROR);
                        EXPECT_STREQ(ours.Message(), c.error);
                    } else {
                        EXPECT_NE(a.back().rc, Z_DATA_ERROR) << ours.Message();
                    }
                }
            }
        }
    }
}

// The pipeline keeps one inflater for all the entries of a run: started
// again after any stream (whole, damaged, cut short, stopped half-way), it
// answers the next one exactly as zlib does from nothing.
TEST_P(InflaterContract, OneInflaterStartedAgainAnswersAsAFreshOne) {
    if (!InflateEngineAvailable(GetParam()))
        GTEST_SKIP() << "this build has only zlib";
    std::vector<TCase> order = Cases();
    const size_t n = order.size();
    for (size_t i = n; i-- > 0;)
        order.push_back(order[i]); // each case after another predecessor too
    TZAInflater ours(GetParam());
    for (size_t k = 0; k < order.size(); ++k) {
        const TCase& c = order[k];
        for (size_t inStep : {size_t{5}, size_t{1} << 20}) {
            SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(k) + " in " +
                         std::to_string(inStep));
            ASSERT_TRUE(ours.Init());
            auto schedule = [&] {
                return test::TInflateSchedule{.piece = [&] { return inStep; },
                                              .room = [] { return size_t{7}; },
                                              .early = [] { return false; }};
            };
            DriveBoth(ours, c.data, schedule);
        }
        // Half of a stream, left unfinished, before the next one.
        ASSERT_TRUE(ours.Init());
        std::vector<uint8_t> half(1 << 10);
        ours.SetInput(c.data.data(), c.data.size() / 2);
        ours.SetOutput(half.data(), half.size());
        ours.Inflate();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, InflaterContract, ::testing::Values(ieZlib, ieIsal),
                         [](const auto& info) {
                             return std::string(info.param == ieZlib ? "zlib" : "isal");
                         });

} // namespace
} // namespace za

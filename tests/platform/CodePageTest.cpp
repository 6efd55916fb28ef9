/*
 * Tests the conversions among single-byte code pages, UTF-16 and UTF-8, and the process-wide
 * OEM/ANSI pair that the one-argument conversions use. SetCodePages changes that shared pair, so
 * the fixture puts 866/1251 back after every test, and calls that name their pages explicitly
 * bypass it. Page conversions keep one byte per character and put '?' where a character has no
 * place in the target page. UTF-8 decoding is strict and leaves its output untouched on failure,
 * while FromUtf8 puts U+FFFD in place of each bad byte.
 */
#include "platform/CodePage.h"
#include "platform/Path.h"

#include <gtest/gtest.h>

namespace za {
namespace {

// Builds a byte string from ints, so bytes above 0x7F can be written as plain numbers without
// escapes.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

class CodePageTest : public ::testing::Test {
protected:
    // The selected pair is global state; without this reset a test that changes it would alter the
    // results of later tests.
    void TearDown() override { SetCodePages(866, 1251); }
};

// Holds only if every earlier test in the run had its pair restored by TearDown.
TEST_F(CodePageTest, DefaultPairIsRussian) {
    EXPECT_EQ(OemCodePage(), 866);
    EXPECT_EQ(AnsiCodePage(), 1251);
}

TEST_F(CodePageTest, SelectingPairs) {
    EXPECT_TRUE(SetCodePages(437, 1252));
    EXPECT_EQ(OemCodePage(), 437);
    EXPECT_EQ(AnsiCodePage(), 1252);
    EXPECT_TRUE(SetCodePages(850, 1252));
    EXPECT_EQ(OemCodePage(), 850);
    // Unsupported or swapped pages change nothing.
    EXPECT_FALSE(SetCodePages(1251, 866));
    EXPECT_FALSE(SetCodePages(932, 1252));
    EXPECT_EQ(OemCodePage(), 850);
    EXPECT_EQ(AnsiCodePage(), 1252);
    // Both refusals above left the pair at the 850/1252 set before them, although 1251 and 866 are
    // each supported, so which slot a page is given matters.
    for (uint16_t cp : {437, 850, 866, 1251, 1252}) {
        EXPECT_TRUE(IsSupportedCodePage(cp)) << cp;
    }
    EXPECT_FALSE(IsSupportedCodePage(65001));
}

// Pages the tables lack: Windows converts its own single-byte pages, POSIX
// has none. Multi-byte pages never serve (names must keep their length).
TEST_F(CodePageTest, PagesFromTheSystem) {
#ifdef _WIN32
    // The expected results depend on the platform, so each case only records whether Windows
    // should accept the page.
    const bool windows = true;
#else
    const bool windows = false;
#endif
    struct Case {
        uint16_t codePage;
        bool onWindows;
    };
    const Case cases[] = {
        {.codePage = 1250, .onWindows = true}, {.codePage = 1253, .onWindows = true},
        {.codePage = 737, .onWindows = true},  {.codePage = 932, .onWindows = false},
        {.codePage = 936, .onWindows = false}, {.codePage = 65001, .onWindows = false},
    };
    for (const Case& c : cases) {
        // On POSIX every page here is refused; on Windows only the single-byte ones are accepted.
        EXPECT_EQ(IsSupportedCodePage(c.codePage), windows && c.onWindows) << c.codePage;
    }
    // These succeed only where the system pages are usable; on POSIX both fail and the default
    // pair stays, as checked next.
    EXPECT_EQ(SetCodePages(866, 1250), windows);
    EXPECT_EQ(SetCodePages(737, 1253), windows);
    if (!windows) {
        EXPECT_EQ(OemCodePage(), 866);
        EXPECT_EQ(AnsiCodePage(), 1251);
        return;
    }
    // Greek: capital alpha is 0x80 in 737 and 0xC1 in 1253; the box-drawing
    // 0xB0 of 737 has no place in 1253.
    EXPECT_EQ(OemToAnsi(Bytes({0x80, 0x41, 0xB0})), Bytes({0xC1, 0x41, '?'}));
    // With 737 as OEM, 0x80 and 0x98 come out as capital and small alpha.
    EXPECT_EQ(OemToUnicode(Bytes({0x80, 0x98})), u"Αα");
    EXPECT_EQ(AnsiToUnicode(Bytes({0xC1, 0xF9})), u"Αω");
    // The euro sign is 0x80 in 1253, while Ж has no place there and becomes '?'.
    EXPECT_EQ(UnicodeToAnsi(u"Ωx€Ж"), Bytes({0xD9, 'x', 0x80, '?'}));
    // A table page and a system page together.
    EXPECT_EQ(OemToAnsi(Bytes({0x8F, 0x41}), 866, 1250), Bytes({'?', 0x41}));
    // Explicit pages override the selected pair; capital alpha from 737 has no 1251 form.
    EXPECT_EQ(OemToAnsi(Bytes({0x80}), 737, 1251), Bytes({'?'}));
}

TEST_F(CodePageTest, RussianOemNameBecomesAnsiAndDecodes) {
    // These bytes spell Привет.txt in 866; the ASCII tail keeps its values at every step.
    const std::string oem = Bytes({0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2, 0x2E, 0x74, 0x78, 0x74});
    const std::string ansi = OemToAnsi(oem);
    EXPECT_EQ(ansi, Bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0x2E, 0x74, 0x78, 0x74}));
    EXPECT_EQ(AnsiToUnicode(ansi), u"Привет.txt");
    EXPECT_EQ(OemToUnicode(oem), u"Привет.txt");
    // Without the OEM step the same bytes read as 1251 text.
    EXPECT_EQ(AnsiToUnicode(oem), u"ЏаЁўҐв.txt");
}

TEST_F(CodePageTest, OemToAnsiKeepsLengthAndFitsOrQuestionMarks) {
    struct Case {
        uint16_t oem, ansi;
        int in, out;
    } cases[] = {
        {866, 1251, 0xF0, 0xA8}, // Ё
        {866, 1251, 0xFC, 0xB9}, // №
        {866, 1251, 0xC4, '-'},  // box drawing horizontal
        {866, 1251, 0xB3, '|'},  // box drawing vertical
        {866, 1251, 0xC5, '+'},  // box drawing cross
        {866, 1251, 0xB0, '?'},  // light shade: no fit
        {437, 1252, 0x82, 0xE9}, // é
        {437, 1252, 0xE1, 0xDF}, // ß
        {437, 1252, 0xE3, '?'},  // π
        {850, 1252, 0x9D, 0xD8}, // Ø
        {437, 1251, 0x82, 'e'},  // é has no 1251 form: base letter
        {437, 1252, 0x41, 0x41},
    };
    for (const auto& c : cases) {
        // Each byte is given twice, and the size check makes sure one input byte still yields
        // exactly one output byte next to another.
        const std::string out = OemToAnsi(Bytes({c.in, c.in}), c.oem, c.ansi);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(static_cast<uint8_t>(out[0]), c.out)
            << c.oem << "->" << c.ansi << " byte " << c.in;
    }
    // All 256 byte values under the default 866/1251: the length is kept and the ASCII half passes
    // unchanged.
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(OemToAnsi(all).size(), 256u);
    EXPECT_EQ(OemToAnsi(all).substr(0, 128), all.substr(0, 128));
}

TEST_F(CodePageTest, EveryByteRoundTripsThroughUnicode) {
    for (uint16_t cp : {437, 850, 866, 1251, 1252}) {
        for (int b = 0; b < 256; ++b) {
            const std::string in(1, static_cast<char>(b));
            // Every byte of each table page must become exactly one UTF-16 unit and map back to
            // itself, so each of these pages maps bytes one-to-one.
            const std::u16string u = CodePageToUnicode(in, cp);
            ASSERT_EQ(u.size(), 1u);
            EXPECT_EQ(UnicodeToCodePage(u, cp), in) << "page " << cp << " byte " << b;
        }
    }
}

TEST_F(CodePageTest, UnicodeToCodePageMarksUnmappable) {
    EXPECT_EQ(UnicodeToCodePage(u"Привет", 1251), Bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}));
    EXPECT_EQ(UnicodeToCodePage(u"a\u4E2Db", 1251), "a?b");
    // Converting a surrogate pair gives one '?' per character, so the length in characters is
    // kept.
    EXPECT_EQ(UnicodeToCodePage(u"x\U0001F600y", 1252), "x?y"); // one "?" per character
    EXPECT_EQ(UnicodeToCodePage(u"\u20AC", 1252), Bytes({0x80}));
    // In 1251, 0x80 and 0xB9 are outside ASCII yet map to Ђ and №.
    EXPECT_EQ(CodePageToUnicode(Bytes({0x80, 0xB9}), 1251), u"Ђ№");
}

TEST_F(CodePageTest, StrictUtf8Decoding) {
    struct Case {
        std::string bytes;
        bool ok;
        std::u16string text;
    } cases[] = {
        {"", true, u""},
        {"abc", true, u"abc"},
        {Bytes({0xD0, 0x9F, 0xD1, 0x80}), true, u"Пр"},
        {Bytes({0xE2, 0x82, 0xAC}), true, u"\u20AC"},
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), true, u"\U0001F600"},
        {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), true, u"\U0010FFFF"},
        {Bytes({0xD0}), false, {}},                   // cut off
        {Bytes({0xC0, 0x80}), false, {}},             // overlong
        {Bytes({0xC1, 0xBF}), false, {}},             // overlong
        {Bytes({0xE0, 0x9F, 0xBF}), false, {}},       // overlong three-byte
        {Bytes({0xED, 0xA0, 0x80}), false, {}},       // surrogate
        {Bytes({0xF0, 0x8F, 0xBF, 0xBF}), false, {}}, // overlong four-byte
        {Bytes({0xF4, 0x90, 0x80, 0x80}), false, {}}, // above U+10FFFF
        {Bytes({0xF5, 0x80, 0x80, 0x80}), false, {}},
        {Bytes({0x80}), false, {}},
        {Bytes({0xE2, 0x28, 0xA1}), false, {}},
    };
    for (const auto& c : cases) {
        // The marker text shows that a failed decode leaves the output as it was; each good case
        // must also re-encode to its exact input bytes.
        std::u16string out = u"unchanged";
        EXPECT_EQ(DecodeUtf8(c.bytes, out), c.ok) << testing::PrintToString(c.bytes);
        EXPECT_EQ(out, c.ok ? c.text : u"unchanged");
        if (c.ok) {
            EXPECT_EQ(EncodeUtf8(c.text), c.bytes);
        }
    }
    // A lone surrogate cannot be encoded; it becomes U+FFFD.
    EXPECT_EQ(EncodeUtf8(std::u16string(1, char16_t(0xD800))), Bytes({0xEF, 0xBF, 0xBD}));
    // The lenient conversion replaces bad bytes one by one.
    EXPECT_EQ(FromUtf8(Bytes({'a', 0xFF, 'b', 0xD0})), u"a\uFFFDb\uFFFD");
}

} // namespace
} // namespace za

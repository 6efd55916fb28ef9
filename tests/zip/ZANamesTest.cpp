// Entry names: the UTF-8 test, the OEM conversion, ANSI decoding and the
// Unicode name block. Code pages: OEM 866, ANSI 1251.
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/Path.h"
#include "tests/support/ZipBuilder.h"
#include "zip/ZANames.h"

namespace za {
namespace {

// Each int is narrowed to a char and appended in order, so cases can spell raw bytes such as zero
// or values above 0x7F without escape sequences. Only values 0 to 255 keep their meaning.
std::string Hex(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// For each test, the fixture pins the process code pages to OEM 866 and ANSI 1251 so that every
// expected decoding is the same on any machine. Afterwards it puts back the pair that was in force
// before.
class ZipNames : public ::testing::Test {
protected:
    void SetUp() override {
        oldOem = OemCodePage();
        oldAnsi = AnsiCodePage();
        // ASSERT_TRUE makes the failure fatal, and gtest then skips the test body, so no case runs
        // under the host's own code pages.
        ASSERT_TRUE(SetCodePages(866, 1251));
    }
    // Restores the saved pair so that later tests in the same process see the original pages
    // again.
    void TearDown() override { SetCodePages(oldOem, oldAnsi); }
    uint16_t oldOem = 0, oldAnsi = 0;
};

// Expected results follow the UTF-8 sequence rules. ASCII-only and empty strings give false, so a
// name counts only if it holds at least one multibyte sequence. C2 80 and DF BF bound the two-byte
// form. E0 needs a second byte of at least A0. F0 needs at least 90. F4 allows at most 8F. F5 and
// FF never start a sequence, and a lone 80 is a stray continuation byte.
TEST_F(ZipNames, Utf8TestTable) {
    const struct {
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"plain.txt", false}, // ASCII only
        {"", false},
        {Hex({0xC2, 0x80}), true},
        {Hex({0xDF, 0xBF}), true},
        {Hex({0xC1, 0xBF}), false}, // overlong lead
        {Hex({0x80}), false},
        {Hex({0xC2}), false},       // cut off
        {Hex({0xC2, 0x41}), false}, // bad continuation
        {Hex({0xE0, 0xA0, 0x80}), true},
        {Hex({0xE0, 0x9F, 0x80}), false},
        {Hex({0xE1, 0x80, 0x80}), true},
        {Hex({0xED, 0xA0, 0x80}), true}, // surrogate form: allowed by the test
        {Hex({0xEF, 0xBF}), false},
        {Hex({0xF0, 0x90, 0x80, 0x80}), true},
        {Hex({0xF0, 0x8F, 0x80, 0x80}), false},
        {Hex({0xF3, 0xBF, 0xBF, 0xBF}), true},
        {Hex({0xF4, 0x8F, 0xBF, 0xBF}), true},
        {Hex({0xF4, 0x90, 0x80, 0x80}), false},
        {Hex({0xF5, 0x80, 0x80, 0x80}), false},
        {Hex({0xFF}), false},
        {std::string("a").append(Hex({0xD0, 0x9F})).append("b"), true},
        {Hex({0xD0, 0x9F, 0xD0}), false}, // ends inside a sequence
    };
    // The table has no case names, so the failure message prints the bytes of the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(IsUtf8Name(c.bytes), c.utf8) << testing::PrintToString(c.bytes);
}

// The cases show the decoding order. Bit 11 (0x0800) with valid UTF-8 gives UTF-8 whether oem is
// set or not. Without the flag, oem on means the 866 conversion, and oem off lets valid UTF-8
// through. Anything else decodes from ANSI 1251. For example, 61 D0 with bit 11 ends inside a
// sequence, fails the UTF-8 test and falls to ANSI.
TEST_F(ZipNames, DecodeEntryNameTable) {
    // Under code page 866 these bytes give the privet text. Read as 1251 they give the other
    // string in the second case.
    const std::string oemPrivet = Hex({0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2}) + ".txt";
    const std::string utf8Privet =
        Hex({0xD0, 0x9F, 0xD1, 0x80, 0xD0, 0xB8, 0xD0, 0xB2, 0xD0, 0xB5, 0xD1, 0x82}) + ".txt";
    const std::u16string privet = U("Привет.txt");
    const struct {
        const char* what;
        std::string bytes;
        uint16_t flags;
        bool oem;
        std::u16string expected;
    } cases[] = {
        {"OEM bytes, OEM names", oemPrivet, 0, true, privet},
        {"OEM bytes read as ANSI", oemPrivet, 0, false, U("ЏаЁўҐв.txt")},
        {"UTF-8 with bit 11, OEM on", utf8Privet, 0x0800, true, privet},
        {"UTF-8 with bit 11, OEM off", utf8Privet, 0x0800, false, privet},
        {"UTF-8 without bit 11, OEM off", utf8Privet, 0, false, privet},
        {"cut UTF-8 decodes from ANSI", Hex({0x61, 0xD0}), 0x0800, false, U("aР")},
        {"ASCII", "dir/file.txt", 0, true, u"dir/file.txt"},
        {"empty", "", 0x0800, true, u""},
        {"zero byte kept", std::string("a\0b", 3), 0, false, std::u16string(u"a\0b", 3)},
        {"supplementary plane", Hex({0xF0, 0x9F, 0x98, 0x80}), 0x0800, true, u"\U0001F600"},
    };
    // The zero-byte case shows that DecodeEntryName uses the whole length, while
    // DecodeLocalEntryName stops at the first zero.
    for (const auto& c : cases)
        EXPECT_EQ(DecodeEntryName(c.bytes, c.flags, c.oem), c.expected) << c.what;
    // UTF-8 bytes without bit 11 under the OEM conversion no longer read right.
    EXPECT_NE(DecodeEntryName(utf8Privet, 0, true), privet);
}

// The four-argument overload lets the high byte of versionMadeBy (the host system) decide for
// unflagged names, and the low byte differs between cases without effect. Unix (03) and OS X (13)
// hosts read valid UTF-8 as UTF-8. MS-DOS (00) and NTFS (0A) hosts use the OEM conversion even
// when the bytes are well-formed UTF-8.
TEST_F(ZipNames, HostDecidesForUtf8WithoutTheFlag) {
    const std::string utf8Privet =
        Hex({0xD0, 0x9F, 0xD1, 0x80, 0xD0, 0xB8, 0xD0, 0xB2, 0xD0, 0xB5, 0xD1, 0x82}) + ".txt";
    // These bytes fail the UTF-8 test, so even a Unix host falls back to the OEM conversion for
    // them.
    const std::string oemPrivet = Hex({0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2}) + ".txt";
    // The CP866 bytes of Ёлка.txt are well-formed UTF-8 (F0 AB AA A0).
    const std::string oemYolka = Hex({0xF0, 0xAB, 0xAA, 0xA0}) + ".txt";
    const struct {
        const char* what;
        std::string bytes;
        uint16_t versionMadeBy;
        std::u16string expected;
    } cases[] = {
        {"Unix host, UTF-8", utf8Privet, 0x031E, U("Привет.txt")},
        {"OS X host, UTF-8", utf8Privet, 0x1314, U("Привет.txt")},
        {"Unix host, CP866 that is not UTF-8", oemPrivet, 0x031E, U("Привет.txt")},
        {"Unix host, ASCII", "plain.txt", 0x0314, u"plain.txt"},
        {"MS-DOS host, UTF-8 goes through the OEM conversion", utf8Privet, 0x0014,
         DecodeEntryName(utf8Privet, 0, true)},
        {"NTFS host, CP866", oemYolka, 0x0A14, U("Ёлка.txt")},
        {"MS-DOS host, CP866 that reads as UTF-8", oemYolka, 0x0014, U("Ёлка.txt")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeEntryName(c.bytes, 0, true, c.versionMadeBy), c.expected) << c.what;
    // Shows that the OEM reading really differs from privet, so the MS-DOS case above cannot pass
    // with both paths giving the same text.
    EXPECT_NE(DecodeEntryName(utf8Privet, 0, true, 0x0014), U("Привет.txt"));
}

// The cases show the rules. InfoZipUnicodeText returns the block's text only when the first byte
// is version 1, the CRC matches the stored name bytes, and the text is non-empty valid UTF-8;
// otherwise it returns an empty string. Plain ASCII text is accepted here, unlike in IsUtf8Name.
// Three bytes are too few for a version byte and a four-byte CRC.
TEST_F(ZipNames, InfoZipUnicodeBlocksAndComments) {
    // Removes the 4-byte extra-field header (ID and size) so that only the block's data is passed
    // on.
    auto data = [](const std::string& block) { return block.substr(4); };
    const std::string stored = Hex({0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2});
    const std::string utf8 = ToUtf8(U("Привет ☺"));
    const struct {
        const char* what;
        std::string data;
        std::u16string text;
    } blocks[] = {
        {"matching CRC", data(test::UnicodePathExtra(utf8, stored)), U("Привет ☺")},
        {"ASCII text", data(test::UnicodePathExtra("ascii", stored)), u"ascii"},
        {"CRC of other bytes", data(test::UnicodePathExtra(utf8, "other")), u""},
        {"version 2", data(test::UnicodePathExtra(utf8, stored)).replace(0, 1, 1, '\x02'), u""},
        {"text not UTF-8", data(test::UnicodePathExtra(Hex({0xFF, 0xFE}), stored)), u""},
        {"no text", data(test::UnicodePathExtra("", stored)), u""},
        {"cut short", data(test::UnicodePathExtra(utf8, stored)).substr(0, 3), u""},
    };
    for (const auto& b : blocks)
        EXPECT_EQ(InfoZipUnicodeText(
                      {reinterpret_cast<const uint8_t*>(b.data.data()), b.data.size()}, stored),
                  b.text)
            << b.what;

    // Comments: flag bit 11, then a matching Unicode Comment block, then a
    // Unix host with UTF-8 bytes, else the ANSI code page.
    const std::string utf8Note = ToUtf8(U("заметка"));
    // These are the stored comment bytes whose CRC the hand-built block carries.
    const std::string oemNote = Hex({0xA7, 0xA0, 0xAC, 0xA5, 0xE2, 0xAA, 0xA0});
    TZAExtraFields commentBlock;
    std::string block(1, '\x01'); // version 1, then the CRC of the stored bytes, then the text
    block.append(test::LE32(test::Crc32(oemNote))).append(ToUtf8(U("заметка ☺")));
    // 0x6375 is the Info-ZIP Unicode Comment extra-field ID.
    commentBlock.Add(0x6375, block.data(), block.size());
    // Comments have no oem switch. Unflagged bytes from a non-Unix host decode from ANSI even when
    // they are valid UTF-8, and a block whose CRC covers other bytes leaves the raw bytes to
    // decide.
    const struct {
        const char* what;
        std::string bytes;
        uint16_t flags;
        uint16_t versionMadeBy;
        const TZAExtraFields* extra;
        std::u16string expected;
    } comments[] = {
        {"flagged UTF-8", utf8Note, 0x0800, 0x0014, nullptr, U("заметка")},
        {"Unix host UTF-8", utf8Note, 0, 0x031E, nullptr, U("заметка")},
        {"Windows host UTF-8 bytes read as ANSI", utf8Note, 0, 0x0014, nullptr,
         AnsiToUnicode(utf8Note)},
        {"Unicode Comment block", oemNote, 0, 0x0014, &commentBlock, U("заметка ☺")},
        {"block for other bytes", "other", 0, 0x0014, &commentBlock, u"other"},
        {"Windows host ANSI bytes", Hex({0xE7, 0xE0, 0xEC, 0xE5, 0xF2, 0xEA, 0xE0}), 0, 0x0014,
         nullptr, U("заметка")},
        {"empty", "", 0x0800, 0x031E, nullptr, u""},
    };
    // Cases without a block get an empty set, so only the flags, the host and the bytes decide.
    const TZAExtraFields none;
    for (const auto& c : comments)
        EXPECT_EQ(DecodeEntryComment(c.bytes, c.flags, c.versionMadeBy, c.extra ? *c.extra : none),
                  c.expected)
            << c.what;
}

// The local-header variant never decodes UTF-8. Bit 11 turns the OEM conversion off even when oem
// is true, and the bytes then decode from ANSI, exactly as with oem false.
TEST_F(ZipNames, LocalHeaderNames) {
    const std::string oemPrivet = Hex({0x8F, 0xE0, 0xA8, 0xA2, 0xA5, 0xE2}) + ".txt";
    EXPECT_EQ(DecodeLocalEntryName(oemPrivet, 0, true), U("Привет.txt"));
    EXPECT_EQ(DecodeLocalEntryName(oemPrivet, 0, false), U("ЏаЁўҐв.txt"));
    EXPECT_EQ(DecodeLocalEntryName(oemPrivet, 0x0800, true), U("ЏаЁўҐв.txt"));
    // No UTF-8 test: UTF-8 bytes decode from ANSI.
    EXPECT_EQ(DecodeLocalEntryName(Hex({0xD0, 0x9F}), 0x0800, false), U("Рџ"));
    // Cut at the first zero byte.
    EXPECT_EQ(DecodeLocalEntryName(std::string("abc\0def", 7), 0, false), u"abc");
}

// The cases show the layout: a 4-byte signature, then a 4-byte count. A wrong signature, or data
// too short for both, makes Load return false and keep the previous name. An accepted load always
// replaces the name: a negative count gives an empty name, a count past the data is cut to the
// UTF-16 units present, and a trailing odd byte is ignored.
TEST(ZipUnicodeBlock, LoadTable) {
    auto data = [](const std::string& block) { return block.substr(4); };
    const struct {
        const char* what;
        std::string data;
        bool accepted;
        std::u16string name;
    } cases[] = {
        {"name", data(test::UnicodeNameExtra(u"Файл.txt")), true, u"Файл.txt"},
        {"wrong signature", data(test::UnicodeNameExtra(u"x", 0x12345678)), false, u"old"},
        {"count 0", data(test::UnicodeNameExtra(u"", 0x5843554E, 0)), true, u""},
        {"negative count", data(test::UnicodeNameExtra(u"abc", 0x5843554E, -1)), true, u""},
        {"count beyond the data is cut", data(test::UnicodeNameExtra(u"ab", 0x5843554E, 1000)),
         true, u"ab"},
        {"odd byte left over", data(test::UnicodeNameExtra(u"ab")) + "z", true, u"ab"},
        {"no count", test::LE32(0x5843554E), false, u"old"},
        {"too short", "NU", false, u"old"},
    };
    for (const auto& c : cases) {
        TUnicodeExtendedInfo info;
        // The name is preset so that a rejected Load can be seen to leave it unchanged.
        info.SetName(u"old");
        EXPECT_EQ(info.Load(c.data.data(), c.data.size()), c.accepted) << c.what;
        EXPECT_EQ(info.Name(), c.name) << c.what;
    }
}

TEST(ZipUnicodeBlock, SaveAndLoadFromStream) {
    TUnicodeExtendedInfo info;
    info.SetName(u"путь/файл.txt");
    TMemoryStream stream;
    info.SaveToStream(stream);
    // 13 UTF-16 units take 26 bytes, plus 4 for the signature and 4 for the count, 34 in all.
    EXPECT_EQ(stream.Size(), 8 + 2 * 13);
    const std::string expected = test::UnicodeNameExtra(u"путь/файл.txt").substr(4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), stream.Size()), expected);
    TUnicodeExtendedInfo back;
    EXPECT_TRUE(back.LoadFromStream(stream));
    EXPECT_EQ(back.Name(), u"путь/файл.txt");
    EXPECT_EQ(back.AdditionalSignature(), TUnicodeExtendedInfo::Signature);
}

} // namespace
} // namespace za

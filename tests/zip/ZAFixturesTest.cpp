// Archives made by other tools (tests/fixtures/zip, see make_fixtures.sh):
// the loaded directory lists what Python's zipfile lists for them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/CodePage.h"
#include "platform/Path.h"
#include "tests/support/TempDir.h"
#include "tests/zip/ZipTestHost.h"
#include "zip/ZANames.h"
#include "zip/ZARecords.h"

namespace za {
namespace {

// One row of listing.tsv, in column order: archive file, entry index, raw name bytes,
// general-purpose flags, compression method, CRC-32, compressed size, uncompressed size and
// external attributes.
struct Listed {
    std::string file;
    int index = 0;
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t size = 0;
    uint32_t external = 0;
};

// Turns each pair of hex digits into one byte, so "0a1f" gives the bytes 0x0A and 0x1F. A trailing
// odd digit is dropped because the loop needs i + 1 < size, and an empty string gives an empty
// result.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A missing file gives no rows, which the size check in SetUp catches. The first line is skipped
// as a header. A row with fewer than nine tab-separated fields leaves empty strings, and the
// std::stoi family throws on those, so a malformed row fails the test instead of being read as
// zeros.
std::vector<Listed> ReadListing() {
    std::ifstream in(std::string(ZA_ZIP_FIXTURES_DIR) + "/listing.tsv");
    std::vector<Listed> rows;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string f[9];
        for (auto& field : f)
            std::getline(s, field, '\t');
        // Flags, CRC and external attributes are hex columns. Index, method and both sizes are
        // decimal.
        rows.push_back({f[0], std::stoi(f[1]), FromHex(f[2]),
                        static_cast<uint16_t>(std::stoul(f[3], nullptr, 16)),
                        static_cast<uint16_t>(std::stoul(f[4])),
                        static_cast<uint32_t>(std::stoul(f[5], nullptr, 16)), std::stoull(f[6]),
                        std::stoull(f[7]), static_cast<uint32_t>(std::stoul(f[8], nullptr, 16))});
    }
    return rows;
}

std::string Fixture(const std::string& file) {
    return test::ReadFileBytes(std::string(ZA_ZIP_FIXTURES_DIR) + "/" + file);
}

// True for the empty string; any byte with the high bit set makes the name non-ASCII.
bool IsAscii(const std::string& s) {
    for (char c : s)
        if (static_cast<uint8_t>(c) >= 0x80)
            return false;
    return true;
}

class ZipFixtures : public ::testing::Test {
protected:
    // The current code pages are saved and then pinned to OEM 866 and ANSI 1251, so names without
    // the UTF-8 flag decode the same on every machine. TearDown puts the saved pages back.
    void SetUp() override {
        oldOem = OemCodePage();
        oldAnsi = AnsiCodePage();
        ASSERT_TRUE(SetCodePages(866, 1251));
        listing = ReadListing();
        // Guards against an empty or truncated listing, which would otherwise let every loop below
        // pass without checking anything.
        ASSERT_GT(listing.size(), 20u);
    }
    void TearDown() override { SetCodePages(oldOem, oldAnsi); }
    uint16_t oldOem = 0, oldAnsi = 0;
    std::vector<Listed> listing;
};

TEST_F(ZipFixtures, DirectoryMatchesTheToolsListing) {
    // Names that are neither ASCII nor flagged UTF-8, read with OEMFileNames on.
    const std::map<std::string, std::u16string> oemNames = {
        {"cp866.zip", U("Привет.txt")},
    };
    // Counts the rows per archive, so each archive is loaded once and its entry count can be
    // checked against its number of rows.
    std::map<std::string, int> counts;
    for (const auto& row : listing)
        ++counts[row.file];
    for (const auto& [file, count] : counts) {
        SCOPED_TRACE(file);
        test::LoadedArchive a(Fixture(file));
        a.host.openCorrupted = false;
        auto& dm = a.Load();
        ASSERT_EQ(dm.CDir().Count(), count);
        for (const auto& row : listing) {
            if (row.file != file)
                continue;
            SCOPED_TRACE(row.index);
            const TDirItem& item = dm.CDir().ItemsPtr(row.index);
            // Bit 11 (0x0800) marks a UTF-8 name. Such names, and plain ASCII ones, must match the
            // listed bytes read as UTF-8. Other names are checked only for archives listed in
            // oemNames, and are otherwise skipped.
            if ((row.flags & 0x0800) != 0 || IsAscii(row.name)) {
                EXPECT_EQ(item.Name, FromUtf8(row.name));
            } else if (oemNames.count(file) != 0) {
                EXPECT_EQ(item.Name, oemNames.at(file));
            }
            EXPECT_EQ(item.CentralDir.genPurposeFlag, row.flags);
            EXPECT_EQ(item.CompressionMethod, row.method);
            EXPECT_EQ(item.CentralDir.crc32, row.crc);
            EXPECT_EQ(static_cast<uint64_t>(item.EffectiveCompSize()), row.compressed);
            EXPECT_EQ(static_cast<uint64_t>(item.EffectiveUncompSize()), row.size);
            EXPECT_EQ(item.CentralDir.externalAttr, row.external);
            // Wherever the stub went, each offset leads to the entry's local header.
            const int64_t at = item.EffectiveRelOffsetLH();
            ASSERT_LT(at + 4, static_cast<int64_t>(a.bytes.size()));
            EXPECT_EQ(a.bytes.substr(static_cast<size_t>(at), 4), std::string("PK\x03\x04", 4));
        }
    }
}

TEST_F(ZipFixtures, Specifics) {
    {
        test::LoadedArchive a(Fixture("comment.zip"));
        EXPECT_EQ(a.Load().ArchiveComment(), "This is the archive comment.");
    }
    {
        test::LoadedArchive a(Fixture("comment65535.zip"));
        const std::string& c = a.Load().ArchiveComment();
        ASSERT_EQ(c.size(), 65535u);
        // Samples every 4099th byte of the maximum-length comment against the pattern (i * 7) %
        // 251. For example, i = 4099 expects 28693 % 251 = 79.
        for (size_t i = 0; i < c.size(); i += 4099)
            EXPECT_EQ(static_cast<uint8_t>(c[i]), (i * 7) % 251);
    }
    // Both archives carry a 1000-byte prefix. The loaded offset of the first entry is 1000 in
    // each, whether or not the writing tool rewrote its stored offsets.
    for (const char* f : {"stub-unadjusted.zip", "stub-adjusted.zip"}) {
        SCOPED_TRACE(f);
        test::LoadedArchive a(Fixture(f));
        auto& dm = a.Load();
        EXPECT_EQ(dm.StubSize(), 1000);
        EXPECT_TRUE(dm.IsSFXArchive());
        EXPECT_EQ(dm.CDir().ItemsPtr(0).CentralDir.relOffsetLH, 1000u);
    }
    {
        test::LoadedArchive a(Fixture("zip64-fz.zip"));
        auto& dm = a.Load();
        EXPECT_TRUE(dm.Zip64());
        // The ZIP64 end record must report both entries, and the first entry must be marked as a
        // huge file.
        EXPECT_EQ(dm.Zip64CentralDirEnd().entriesCentralDir, 2u);
        EXPECT_TRUE(dm.CDir().ItemsPtr(0).bHugeFile);
    }
    {
        test::LoadedArchive a(Fixture("datadesc.zip"));
        auto& dm = a.Load();
        EXPECT_EQ(dm.CDir().ItemsPtr(0).Name, u"-");
        // Bit 3 (0x0008) means the sizes and CRC follow the data in a descriptor. The entry name
        // here is a single dash.
        EXPECT_NE(dm.CDir().ItemsPtr(0).CentralDir.genPurposeFlag & 0x0008, 0);
    }
    {
        test::LoadedArchive a(Fixture("utf8-noflag.zip"));
        // The same archive is read with OEM names off and then reloaded through LoadDir with them
        // on. Both reads must give the same name, so turning the setting on does not garble UTF-8
        // names that lack the flag.
        a.host.oemFileNames = false;
        EXPECT_EQ(a.Load().CDir().ItemsPtr(0).Name, U("Привет.txt"));
        a.host.oemFileNames = true; // made on a Unix host: UTF-8 without the flag
        a.manager->LoadDir();
        EXPECT_EQ(a.manager->CDir().ItemsPtr(0).Name, U("Привет.txt"));
    }
    {
        test::LoadedArchive a(Fixture("folders.zip"));
        auto& dm = a.Load();
        int32_t no;
        // The out-parameter receives the index of the matching entry, here 3.
        EXPECT_TRUE(dm.CDir().FileExists(u"DIR/SUB/deep.TXT", no));
        EXPECT_EQ(no, 3);
        EXPECT_TRUE(dm.CDir().ItemsPtr(1).IsFolder());
    }
}

TEST_F(ZipFixtures, NonAsciiNamesAndCommentsFromEachWriter) {
    // Made by make_unicode_fixtures.sh; names and comments as unzip, bsdtar
    // and 7-Zip show them. Read with OEM names on (CP866 to CP1251).
    const struct {
        const char* file;
        int32_t index;
        const char* name;
        const char* comment;
    } cases[] = {
        // Info-ZIP zip on Linux: UTF-8 without flag bit 11, host Unix.
        {"unicode-infozip.zip", 0, "Папка/файл.txt", "комментарий"},
        {"unicode-infozip.zip", 1, "Ёлка.txt", "второй"},
        {"unicode-infozip.zip", 2, "plain.txt", "third"},
        // bsdtar: UTF-8 with bit 11; with hdrcharset=CP866, CP866 from a Unix host.
        {"unicode-bsdtar.zip", 0, "Папка/файл.txt", ""},
        {"unicode-bsdtar.zip", 1, "plain.txt", ""},
        {"unicode-bsdtar866.zip", 0, "Папка/файл.txt", ""},
        // 7-Zip: bit 11 for the non-ASCII name.
        {"unicode-7zip.zip", 0, "plain.txt", ""},
        {"unicode-7zip.zip", 1, "Ёлка.txt", ""},
        // Python: bit 11; then a Windows writer's CP866 with and without
        // Info-ZIP Unicode blocks.
        {"unicode-python.zip", 0, "Папка/файл.txt", "комментарий"},
        {"unicode-python.zip", 1, "Ёлка.txt", ""},
        {"unicode-python.zip", 2, "Привет ☺.txt", "заметка ☺"},
        {"unicode-python.zip", 3, "Файл.txt", ""},
    };
    // Caches each archive so several cases share one load. The unique_ptr keeps each LoadedArchive
    // at a fixed address, and operator[] inserts a null pointer the first time a file is seen.
    std::map<std::string, std::unique_ptr<test::LoadedArchive>> loaded;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " #" + std::to_string(c.index));
        auto& a = loaded[c.file];
        if (!a) {
            a = std::make_unique<test::LoadedArchive>(Fixture(c.file));
            a->host.openCorrupted = false;
            a->Load();
        }
        const TZADirArray& dir = a->manager->CDir();
        // Stops the case before ItemsPtr is given an index past the end of the directory.
        ASSERT_LT(c.index, dir.Count());
        const TDirItem& item = dir.ItemsPtr(c.index);
        EXPECT_EQ(ToUtf8(item.Name), c.name);
        // The comment is decoded from the same flag bits, version-made-by and extra fields as the
        // name, so a Unicode extra block or the UTF-8 flag can change the result.
        EXPECT_EQ(ToUtf8(DecodeEntryComment(item.Comment(), item.CentralDir.genPurposeFlag,
                                            item.CentralDir.versionMadeBy, item.ExtraFields)),
                  c.comment);
    }
}

TEST_F(ZipFixtures, RebuildFromLocalHeadersFindsTheSameEntries) {
    std::map<std::string, std::vector<const Listed*>> byFile;
    for (const auto& row : listing)
        byFile[row.file].push_back(&row);
    for (const auto& [file, rows] : byFile) {
        SCOPED_TRACE(file);
        std::string bytes = Fixture(file);
        test::LoadedArchive full(bytes);
        // Cutting the bytes at the central directory offset leaves only the local headers and
        // data, so the second load has to rebuild its directory from those.
        const int64_t cut = full.Load().CentralDirOffset();
        test::LoadedArchive a(bytes.substr(0, static_cast<size_t>(cut)));
        auto& dm = a.Load();
        // Local headers whose sizes sit in a ZIP64 block carry 0xFFFFFFFF
        // there, which the rebuild does not take (Info-ZIP zip writing to a
        // pipe, Python's force_zip64).
        std::vector<const Listed*> expected;
        // Reads the compressed size from each entry's local header. It follows the 4-byte
        // signature and the 2-byte version, flags, method, time and date fields plus the 4-byte
        // CRC, which is 18 bytes in all.
        for (const Listed* row : rows) {
            const auto at = static_cast<size_t>(
                full.manager->CDir().ItemsPtr(row->index).EffectiveRelOffsetLH());
            uint32_t localCompSize = 0;
            TZALittleEndianReader in(
                {reinterpret_cast<const uint8_t*>(bytes.data()) + at, TZAZipLocalHeader::Size});
            in.Skip(18);
            in.Read(localCompSize);
            if (localCompSize != 0xFFFFFFFF)
                expected.push_back(row);
        }
        // Rebuilt entries are compared by position, so they must appear in the same order as the
        // listing rows that remain.
        ASSERT_EQ(dm.CDir().Count(), static_cast<int32_t>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            const TDirItem& item = dm.CDir().ItemsPtr(static_cast<int32_t>(i));
            // Only ASCII names are compared, because the decoding of other rebuilt names is not
            // pinned down here.
            if (IsAscii(expected[i]->name)) {
                EXPECT_EQ(item.Name, FromUtf8(expected[i]->name));
            }
            EXPECT_EQ(item.CentralDir.crc32, expected[i]->crc);
            EXPECT_EQ(item.CentralDir.relOffsetLH,
                      full.manager->CDir().ItemsPtr(expected[i]->index).CentralDir.relOffsetLH);
            EXPECT_EQ(item.CentralDir.compSize, expected[i]->compressed);
            EXPECT_EQ(item.CentralDir.unCompSize, expected[i]->size);
            // Rebuilt entries keep the local header signature (0x04034B50, "PK\3\4" in
            // little-endian) in the signature field.
            EXPECT_EQ(item.CentralDir.signature, 0x04034B50u);
        }
        // The rebuilt archive reports its central directory offset as the end of the data, which
        // is the same point where the bytes were cut.
        EXPECT_EQ(dm.CentralDirOffset(), cut);
    }
}

} // namespace
} // namespace za

// Loading the central directory: crafted archives and what the loader makes
// of them.
#include <gtest/gtest.h>

#include <functional>

#include "core/ZAExcept.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Path.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"
#include "tests/zip/ZipTestHost.h"
#include "zip/ZANames.h"

namespace za {
namespace {

using test::ZipBuilder;
using test::ZipEntry;

// Collects the loaded item names in directory order, for comparison with a case's expected list.
std::vector<std::u16string> Names(const TZADirManager& dm) {
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < dm.CDir().Count(); ++i)
        names.push_back(dm.CDir().ItemsPtr(i).Name);
    return names;
}

// What a load ended with: 0 for success, the native error of an
// EZAException, or -1 for a platform stream error.
int32_t LoadOutcome(test::LoadedArchive& a) {
    try {
        a.Load();
        return 0;
    } catch (const EZAException& e) {
        return e.NativeError();
    } catch (const EStreamError&) {
        return -1;
    }
}

// One load scenario: the archive bytes to build, whether the host opens corrupted archives, the
// expected LoadOutcome code, and, on success, the expected names and an optional extra check that
// receives the archive bytes.
struct LoadCase {
    const char* what;
    std::function<std::string()> build;
    bool openCorrupted;
    int32_t outcome;
    std::vector<std::u16string> names;
    std::function<void(const TZADirManager&, const std::string&)> check;
};

// Two entries, one stored and one deflated; the builder may come with a stub already set.
std::string TwoFiles(ZipBuilder b = ZipBuilder()) {
    return b.AddStored("a.txt", "alpha").AddDeflated("b.txt", std::string(300, 'b')).Build();
}

void RunCases(const std::vector<LoadCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own archive and host; later checks run only when the load succeeded.
        test::LoadedArchive a(c.build());
        a.host.openCorrupted = c.openCorrupted;
        ASSERT_EQ(LoadOutcome(a), c.outcome);
        if (c.outcome != 0)
            continue;
        EXPECT_EQ(Names(*a.manager), c.names);
        if (c.check)
            c.check(*a.manager, a.bytes);
    }
}

TEST(ZipLoad, EndRecordSearch) {
    // A signature followed by 18 bytes of 0xFF, used as a false end record inside a comment.
    const std::string fakeBad = std::string("PK\x05\x06", 4) + std::string(18, '\xFF');
    RunCases({
        {"22 zero bytes after the signature",
         [] { return std::string("PK\x05\x06", 4) + std::string(18, '\0'); },
         false,
         0,
         {},
         [](const TZADirManager& dm, const std::string&) {
             // A bare 22-byte end record is a valid empty archive with no stub.
             EXPECT_EQ(dm.StubSize(), 0);
             EXPECT_EQ(dm.CentralDirEnd().signature, 0x06054B50u);
             EXPECT_FALSE(dm.Zip64());
         }},
        {"plain two files",
         [] { return TwoFiles(); },
         false,
         0,
         {u"a.txt", u"b.txt"},
         [](const TZADirManager& dm, const std::string& bytes) {
             // Builds the same archive again only to get its layout offsets for comparison.
             test::ZipLayout lay;
             ZipBuilder()
                 .AddStored("a.txt", "alpha")
                 .AddDeflated("b.txt", std::string(300, 'b'))
                 .Build(&lay);
             EXPECT_EQ(dm.CentralDirOffset(), lay.centralDirOffset);
             EXPECT_EQ(dm.StubSize(), 0);
             EXPECT_EQ(static_cast<int64_t>(bytes.size()), lay.size);
             const TDirItem& b = dm.CDir().ItemsPtr(1);
             EXPECT_EQ(b.CentralDir.compMethod, 8);
             EXPECT_EQ(b.CompressionMethod, 8);
             EXPECT_EQ(b.CentralDir.unCompSize, 300u);
             EXPECT_EQ(b.CentralDir.crc32, test::Crc32(std::string(300, 'b')));
             EXPECT_EQ(b.CentralDir.relOffsetLH, static_cast<uint32_t>(lay.localHeaders[1]));
             EXPECT_FALSE(b.Modified);
             EXPECT_FALSE(b.Tagged);
             // Loaded items start unmodified and untagged, with operation poAdd.
             EXPECT_EQ(b.Operation, poAdd);
         }},
        {"a comment with a fake record that fails the test",
         [&] {
             return ZipBuilder()
                 .AddStored("a.txt", "x")
                 .Comment("note " + fakeBad + " end")
                 .Build();
         },
         false,
         0,
         {u"a.txt"},
         [&](const TZADirManager& dm, const std::string&) {
             // The false record is skipped and the whole comment, false record included, comes
             // back intact.
             EXPECT_EQ(dm.ArchiveComment(), "note " + fakeBad + " end");
         }},
        {"a comment with a fake record that passes the test",
         [] {
             // When the fake record passes the loader's test, it is taken as the end record, so
             // the archive loads with no entries.
             const std::string fake = std::string("PK\x05\x06", 4) + std::string(18, '\0');
             return ZipBuilder().AddStored("a.txt", "x").Comment("note " + fake).Build();
         },
         false,
         0,
         {},
         [](const TZADirManager& dm, const std::string&) {
             EXPECT_EQ(dm.CentralDirEnd().entriesCentralDir, 0);
         }},
        {"a comment of 65,535 bytes",
         [] {
             return ZipBuilder().AddStored("a.txt", "x").Comment(std::string(65535, 'c')).Build();
         },
         false,
         0,
         {u"a.txt"},
         [](const TZADirManager& dm, const std::string&) {
             EXPECT_EQ(dm.ArchiveComment().size(), 65535u);
         }},
        {"65,579 bytes after the record: rebuilt",
         [] {
             // A 65,535-byte comment plus 44 trailing bytes puts 65,579 bytes after the 22-byte
             // record, one more than the search reaches; the archive is then rebuilt from its
             // local headers.
             return ZipBuilder()
                 .AddStored("a.txt", "x")
                 .Comment(std::string(65535, 'c'))
                 .Trailing(std::string(44, 't'))
                 .Build();
         },
         true,
         0,
         {u"a.txt"},
         [](const TZADirManager& dm, const std::string& bytes) {
             // After a rebuild the central directory offset is the stream size and no archive
             // comment is kept.
             EXPECT_EQ(dm.CentralDirOffset(), static_cast<int64_t>(bytes.size()));
             EXPECT_TRUE(dm.ArchiveComment().empty());
         }},
        {"65,578 bytes after the record: found",
         [] {
             // With 43 trailing bytes, 65,578 bytes follow the record: the farthest case in which
             // it is still found.
             return ZipBuilder()
                 .AddStored("a.txt", "x")
                 .Comment(std::string(65535, 'c'))
                 .Trailing(std::string(43, 't'))
                 .Build();
         },
         false,
         0,
         {u"a.txt"},
         nullptr},
        {"comment length beyond the stream: rebuilt",
         [] {
             ZipBuilder b;
             b.AddStored("a.txt", "x").Comment("abc");
             // The record claims 10 comment bytes but only 3 follow it.
             b.End().commentLength = 10;
             return b.Build();
         },
         true,
         0,
         {u"a.txt"},
         nullptr},
        {"no end record, OpenCorruptedArchives off: rebuilt by LoadDir",
         [] { return ZipBuilder().AddStored("a.txt", "x").OmitEndRecord().Build(); },
         false,
         0,
         {u"a.txt"},
         nullptr},
        {"0xFFFF entries without ZIP64: rebuilt",
         [] {
             ZipBuilder b;
             b.AddStored("a.txt", "x").AddStored("b.txt", "y");
             // A count of 0xFFFF with no ZIP64 records leads to a rebuild; rebuilt items carry the
             // local header signature in their central fields.
             b.End().entriesCentralDir = 0xFFFF;
             b.End().entriesOnDisk = 1;
             return b.Build();
         },
         false,
         0,
         {u"a.txt", u"b.txt"},
         [](const TZADirManager& dm, const std::string& bytes) {
             EXPECT_EQ(dm.CentralDirOffset(), static_cast<int64_t>(bytes.size()));
             EXPECT_EQ(dm.CDir().ItemsPtr(0).CentralDir.signature, 0x04034B50u);
         }},
        {"nothing that looks like a ZIP",
         [] { return std::string(100, 'z'); },
         true,
         35,
         {},
         nullptr},
        {"empty stream", [] { return std::string(); }, true, 35, {}, nullptr},
    });
}

TEST(ZipLoad, StubDetection) {
    const std::string stub(1000, 'S');
    RunCases({
        {"stub not counted: offsets raised, folders kept",
         [&] {
             ZipEntry folder = ZipEntry::Folder("dir/");
             return ZipBuilder()
                 .Stub(stub, false)
                 .AddStored("a.txt", "alpha")
                 .Add(folder)
                 .AddStored("dir/b", "beta")
                 .Build();
         },
         false,
         0,
         {u"a.txt", u"dir/", u"dir/b"},
         [](const TZADirManager& dm, const std::string&) {
             test::ZipLayout lay;
             ZipBuilder()
                 .Stub(std::string(1000, 'S'), false)
                 .AddStored("a.txt", "alpha")
                 .Add(ZipEntry::Folder("dir/"))
                 .AddStored("dir/b", "beta")
                 .Build(&lay);
             EXPECT_EQ(dm.StubSize(), 1000);
             // Item 0 is raised from 0 to 1,000 and item 2 to its absolute position, while item 1,
             // the folder, keeps its stored value.
             EXPECT_EQ(dm.CDir().ItemsPtr(0).CentralDir.relOffsetLH, 1000u);
             EXPECT_EQ(dm.CDir().ItemsPtr(1).CentralDir.relOffsetLH,
                       static_cast<uint32_t>(lay.localHeaders[1] - 1000));
             EXPECT_EQ(dm.CDir().ItemsPtr(2).CentralDir.relOffsetLH,
                       static_cast<uint32_t>(lay.localHeaders[2]));
             EXPECT_TRUE(dm.IsSFXArchive());
         }},
        {"stub counted: no change",
         [&] {
             return ZipBuilder()
                 .Stub(stub, true)
                 .AddStored("a.txt", "alpha")
                 .AddStored("b", "beta")
                 .Build();
         },
         false,
         0,
         {u"a.txt", u"b"},
         [](const TZADirManager& dm, const std::string&) {
             EXPECT_EQ(dm.StubSize(), 1000);
             EXPECT_EQ(dm.CDir().ItemsPtr(0).CentralDir.relOffsetLH, 1000u);
             // 1,000 stub + 30-byte local header + 5-byte name "a.txt" + 5 data bytes "alpha" =
             // 1,040.
             EXPECT_EQ(dm.CDir().ItemsPtr(1).CentralDir.relOffsetLH, 1000u + 30 + 5 + 5);
         }},
        {"only empty entries: no correction",
         [&] {
             // Entries without data leave nothing to check the stub against: offsets stay at 0 and
             // the archive does not count as self-extracting.
             return ZipBuilder().Stub(stub, false).AddStored("e1", "").AddStored("e2", "").Build();
         },
         false,
         0,
         {u"e1", u"e2"},
         [](const TZADirManager& dm, const std::string&) {
             EXPECT_EQ(dm.StubSize(), 1000);
             EXPECT_EQ(dm.CDir().ItemsPtr(0).CentralDir.relOffsetLH, 0u);
             EXPECT_FALSE(dm.IsSFXArchive());
         }},
        {"empty archive behind 500 bytes",
         [] { return ZipBuilder().Stub(std::string(500, 's'), false).Build(); },
         false,
         0,
         {},
         [](const TZADirManager& dm, const std::string&) { EXPECT_EQ(dm.StubSize(), 500); }},
        {"stub holding a local header signature",
         [] {
             std::string s =
                 std::string(200, 'x') + std::string("PK\x03\x04", 4) + std::string(300, 'y');
             // The stub is 200 + 4 + 300 = 504 bytes; its embedded signature is not taken as the
             // first entry.
             return ZipBuilder().Stub(s, false).AddStored("a.txt", "alpha").Build();
         },
         false,
         0,
         {u"a.txt"},
         [](const TZADirManager& dm, const std::string&) {
             EXPECT_EQ(dm.StubSize(), 504);
             EXPECT_EQ(dm.CDir().ItemsPtr(0).CentralDir.relOffsetLH, 504u);
         }},
        {"first directory entry not first in the file",
         [&] {
             // Entry "b" comes first in the directory but second in the file.
             ZipBuilder b;
             b.Stub(stub, false).AddStored("a", "aaaa").AddStored("b", "bbbb");
             test::ZipLayout lay;
             std::string bytes = b.Build(&lay);
             // Each central header is 46 fixed bytes plus a one-byte name; swapping the two makes
             // "b" the first directory entry.
             std::string h0 = bytes.substr(static_cast<size_t>(lay.centralHeaders[0]), 46 + 1);
             std::string h1 = bytes.substr(static_cast<size_t>(lay.centralHeaders[1]), 46 + 1);
             bytes.replace(static_cast<size_t>(lay.centralHeaders[0]), h1.size(), h1);
             bytes.replace(static_cast<size_t>(lay.centralHeaders[1]), h0.size(), h0);
             return bytes;
         },
         false,
         0,
         {u"b", u"a"},
         [](const TZADirManager& dm, const std::string&) {
             // "b" sits at 1,000 + 30 + 1 + 4 = 1,035, and the stub size is measured from it,
             // while "a" still gets 1,000.
             EXPECT_EQ(dm.StubSize(), 1000 + 35);
             EXPECT_EQ(dm.CDir().ItemsPtr(0).CentralDir.relOffsetLH, 1035u);
             EXPECT_EQ(dm.CDir().ItemsPtr(1).CentralDir.relOffsetLH, 1000u);
         }},
        {"first entry with a data descriptor",
         [&] {
             // With a data descriptor, the local header carries no sizes for the stub check to
             // use, yet the stub is still found.
             ZipEntry e = ZipEntry::Deflated("-", "hi\n");
             e.dataDescriptor = true;
             return ZipBuilder().Stub(stub, false).Add(e).Build();
         },
         false,
         0,
         {u"-"},
         [](const TZADirManager& dm, const std::string&) {
             EXPECT_EQ(dm.StubSize(), 1000);
             EXPECT_EQ(dm.CDir().ItemsPtr(0).CentralDir.relOffsetLH, 1000u);
         }},
        {"ZIP64 offsets behind a stub",
         [&] {
             ZipEntry e = ZipEntry::Stored("big", "data");
             e.zip64 = true;
             return ZipBuilder()
                 .Stub(stub, true)
                 .Add(ZipEntry::Stored("small", "abc"))
                 .Add(e)
                 .Zip64()
                 .Build();
         },
         false,
         0,
         {u"small", u"big"},
         [](const TZADirManager& dm, const std::string&) {
             EXPECT_EQ(dm.StubSize(), 1000);
             EXPECT_EQ(dm.CDir().ItemsPtr(1).CentralDir.relOffsetLH, 0xFFFFFFFFu);
             // The 32-bit field keeps its marker and the stub is added to the 64-bit value: 1,000
             // + 30 + 5 ("small") + 3 ("abc") = 1,038.
             EXPECT_EQ(dm.CDir().ItemsPtr(1).Zip64ExtInfo().relOffsetLH, 1000 + 30 + 5 + 3);
         }},
    });
}

TEST(ZipLoad, StubBeforeZip64ArchiveWithOtherCentralVersion) {
    // A ZIP64 writer that stores version 20 in the local headers and 45 in the
    // central ones: the first local header is still recognised behind a stub.
    ZipEntry first = ZipEntry::Deflated("first", std::string(200, 'f'));
    first.versionNeeded = 20;
    first.centralExtractVersion = 45;
    ZipEntry second = ZipEntry::Stored("second", "s");
    second.versionNeeded = 20;
    second.centralExtractVersion = 45;
    // A 700-byte stub that the stored offsets do not count.
    test::LoadedArchive a(
        ZipBuilder().Stub(std::string(700, 'S'), false).Add(first).Add(second).Zip64().Build());
    auto& dm = a.Load();
    EXPECT_TRUE(dm.Zip64());
    EXPECT_EQ(dm.StubSize(), 700);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(
            a.bytes.substr(static_cast<size_t>(dm.CDir().ItemsPtr(i).EffectiveRelOffsetLH()), 4),
            std::string("PK\x03\x04", 4));
    // The stub is added to every offset, so each one lands on a local header signature.
    EXPECT_EQ(dm.CDir().ItemsPtr(0).EffectiveRelOffsetLH(), 700);
}

TEST(ZipLoad, StubBeforeZip64LocalHeaders) {
    // The first local header keeps its sizes in a ZIP64 block (markers in the
    // 32-bit fields): it still matches the first central header.
    ZipEntry e = ZipEntry::Deflated("first", std::string(500, 'f'));
    e.zip64 = true;
    test::LoadedArchive a(
        ZipBuilder().Stub(std::string(300, 'S'), false).Add(e).AddStored("second", "s").Build());
    auto& dm = a.Load();
    EXPECT_EQ(dm.StubSize(), 300);
    EXPECT_EQ(dm.CDir().ItemsPtr(0).EffectiveRelOffsetLH(), 300);
    EXPECT_EQ(a.bytes.substr(static_cast<size_t>(dm.CDir().ItemsPtr(1).EffectiveRelOffsetLH()), 4),
              std::string("PK\x03\x04", 4));
}

TEST(ZipLoad, StubOffsetIntoZip64Value) {
    // An entry whose offset sits in its ZIP64 block gets the stub offset there.
    ZipEntry big = ZipEntry::Stored("b", "bbbb");
    big.zip64 = true;
    test::LoadedArchive a(
        ZipBuilder().Stub(std::string(64, 'S'), false).AddStored("a", "aaaa").Add(big).Build());
    auto& dm = a.Load();
    EXPECT_EQ(dm.StubSize(), 64);
    EXPECT_EQ(dm.CDir().ItemsPtr(1).CentralDir.relOffsetLH, 0xFFFFFFFFu);
    // 64 stub + 30-byte header + 1-byte name "a" + 4 data bytes = 99, stored in the ZIP64 block;
    // the archive itself needs no ZIP64 end records.
    EXPECT_EQ(dm.CDir().ItemsPtr(1).EffectiveRelOffsetLH(), 64 + 30 + 1 + 4);
    EXPECT_FALSE(dm.Zip64());

    // ZIP64 end records whose locator does not count the stub: the ZIP64
    // record is found right before the locator, and the stub is detected.
    test::LoadedArchive b(
        ZipBuilder().Stub(std::string(64, 'S'), false).AddStored("a", "aaaa").Zip64().Build());
    auto& dm2 = b.Load();
    EXPECT_TRUE(dm2.Zip64());
    EXPECT_EQ(dm2.StubSize(), 64);
    // The stub is added to this 32-bit offset, which stays below the marker.
    EXPECT_EQ(dm2.CDir().ItemsPtr(0).CentralDir.relOffsetLH, 64u);
}

TEST(ZipLoad, Zip64Records) {
    auto zip64Entry = [](std::string name, std::string content) {
        ZipEntry e = ZipEntry::Stored(std::move(name), std::move(content));
        e.zip64 = true;
        return e;
    };
    RunCases({
        {"ZIP64 end records",
         [&] {
             return ZipBuilder().Add(zip64Entry("a", "12345")).AddStored("b", "x").Zip64().Build();
         },
         false,
         0,
         {u"a", u"b"},
         [](const TZADirManager& dm, const std::string&) {
             EXPECT_TRUE(dm.Zip64());
             // The classic record holds the 0xFFFF marker while the ZIP64 record holds the real
             // count of 2.
             EXPECT_EQ(dm.CentralDirEnd().entriesCentralDir, 0xFFFF);
             EXPECT_EQ(dm.Zip64CentralDirEnd().entriesCentralDir, 2u);
             EXPECT_EQ(dm.Zip64CentralDirEndLocator().totalNumberOfDisks, 1u);
             const TDirItem& a = dm.CDir().ItemsPtr(0);
             EXPECT_TRUE(a.bHugeFile);
             EXPECT_EQ(a.Zip64ExtInfo().compSize, 5);
             EXPECT_EQ(a.Zip64ExtInfo().uncompSize, 5);
             EXPECT_EQ(a.Zip64ExtInfo().relOffsetLH, 0);
             EXPECT_FALSE(dm.CDir().ItemsPtr(1).bHugeFile);
         }},
        {"ZIP64 end record with extensible data",
         [&] {
             // 30 bytes of extensible data in the ZIP64 record do not stop the load.
             return ZipBuilder()
                 .AddStored("a", "12345")
                 .AddStored("b", "x")
                 .Zip64(std::string(30, 'e'))
                 .Build();
         },
         false,
         0,
         {u"a", u"b"},
         nullptr},
        {"locator without a ZIP64 end record",
         [&] {
             ZipBuilder b;
             b.AddStored("a", "x").Zip64();
             // Breaking the ZIP64 record's signature leaves a locator that points at nothing; even
             // with corrupted archives allowed the load ends with code 40.
             b.Zip64Fields().recordSignature = 0x06064B51;
             return b.Build();
         },
         true,
         40,
         {},
         nullptr},
        {"locator offset wrong, ZIP64 end record right before the locator",
         [&] {
             ZipBuilder b;
             b.AddStored("a", "x").AddStored("b", "y").Zip64();
             // The loader falls back to the record that sits right before the locator.
             b.Zip64Fields().offsetStartDirEnd = 3;
             return b.Build();
         },
         false,
         0,
         {u"a", u"b"},
         [](const TZADirManager& dm, const std::string&) { EXPECT_TRUE(dm.Zip64()); }},
        {"locator-like bytes before a complete end record: no ZIP64",
         [&] {
             // The last entry's name ends in what looks like a locator.
             std::string name = std::string("x").append("PK\x06\x07", 4).append(16, '\0');
             return ZipBuilder().AddStored("a", "1").AddStored(name, "2").Build();
         },
         false,
         0,
         {u"a", u"xPK\x06\x07" + std::u16string(16, u'\0')},
         [](const TZADirManager& dm, const std::string&) {
             EXPECT_FALSE(dm.Zip64());
             EXPECT_EQ(dm.Zip64CentralDirEndLocator().signature, 0u);
         }},
        {"locator pointing beyond the stream",
         [&] {
             ZipBuilder b;
             b.AddStored("a", "x").Zip64();
             // The offset points past the stream and there is no record before the locator either.
             b.Zip64Fields().offsetStartDirEnd = 0xFFFFFFFFFFFFull;
             b.Zip64Fields().recordSignature = 0;
             return b.Build();
         },
         true,
         40,
         {},
         nullptr},
        {"ZIP64 count negative as 32-bit: refused",
         [&] {
             ZipBuilder b;
             b.AddStored("a", "x").Zip64();
             // 0x80000000 is negative as a signed 32-bit count and is refused with 57.
             b.Zip64Fields().entriesCentralDir = 0x80000000ull;
             return b.Build();
         },
         false,
         57,
         {},
         nullptr},
        {"ZIP64 count beyond the directory size: refused",
         [&] {
             ZipBuilder b;
             b.AddStored("a", "x").Zip64();
             // The count cannot fit in the directory's size; refused unless corrupted archives are
             // allowed, in which case the archive is rebuilt.
             b.Zip64Fields().entriesCentralDir = 0x7FFFFFFFull;
             return b.Build();
         },
         false,
         57,
         {},
         nullptr},
        {"ZIP64 count beyond the directory size, OpenCorruptedArchives on: rebuilt",
         [&] {
             ZipBuilder b;
             b.AddStored("a", "x").Zip64();
             b.Zip64Fields().entriesCentralDir = 0x7FFFFFFFull;
             return b.Build();
         },
         true,
         0,
         {u"a"},
         nullptr},
        {"ZIP64 directory larger than the stream: refused",
         [&] {
             ZipBuilder b;
             b.AddStored("a", "x").Zip64();
             // A directory size larger than the stream is refused as well.
             b.Zip64Fields().centralDirSize = 0xFFFFFFFFFFull;
             return b.Build();
         },
         false,
         57,
         {},
         nullptr},
    });
}

TEST(ZipLoad, Zip64BlockValues) {
    // All three markers: three 64-bit values; only compSize: the first 8 bytes.
    ZipEntry all = ZipEntry::Stored("all", "x");
    // Every field carries its marker, so the ZIP64 block is read for all four values, the disk
    // number included.
    all.compSize = all.uncompSize = all.relOffset = 0xFFFFFFFF;
    all.diskNumberStart = 0xFFFF;
    all.centralExtra = test::Zip64Extra(0x111111111ull, 0x222222222ull, 0x0ull, 7);
    // Only compSize carries a marker, so only the block's first 8 bytes are read, as the
    // compressed size, and the other values are ignored.
    ZipEntry comp = ZipEntry::Stored("comp", "y");
    comp.compSize = 0xFFFFFFFF;
    comp.centralExtra = test::Zip64Extra(0x333333333ull, 0x444444444ull, 0x555555555ull);
    ZipEntry none = ZipEntry::Stored("none", "z");
    // No marker is set: the item is still flagged huge, but no value is taken from the block.
    none.centralExtra = test::Zip64Extra(1, 2, 3);
    ZipEntry shortBlock = ZipEntry::Stored("short", "w");
    shortBlock.compSize = shortBlock.uncompSize = 0xFFFFFFFF;
    // Both size markers are set but the block holds just 8 bytes plus 3 stray ones: only the
    // uncompressed size, 9, is read.
    shortBlock.centralExtra = test::ExtraBlock(0x0001, test::LE64(9) + "abc");
    test::LoadedArchive a(ZipBuilder().Add(all).Add(comp).Add(none).Add(shortBlock).Build());
    // Corrupted archives are allowed for this load.
    a.host.openCorrupted = true;
    auto& dm = a.Load();
    ASSERT_EQ(dm.CDir().Count(), 4);
    EXPECT_EQ(dm.CDir().ItemsPtr(0).Zip64ExtInfo(),
              (TZAZip64ExtendedInfo{0x111111111, 0x222222222, 0, 7}));
    EXPECT_EQ(dm.CDir().ItemsPtr(1).Zip64ExtInfo(), (TZAZip64ExtendedInfo{0, 0x333333333, 0, 0}));
    EXPECT_TRUE(dm.CDir().ItemsPtr(2).bHugeFile);
    EXPECT_EQ(dm.CDir().ItemsPtr(2).Zip64ExtInfo(), TZAZip64ExtendedInfo{});
    EXPECT_EQ(dm.CDir().ItemsPtr(3).Zip64ExtInfo(), (TZAZip64ExtendedInfo{9, 0, 0, 0}));
    EXPECT_EQ(dm.CDir().ItemsPtr(0).ExtraFields.size(), 1u);
}

TEST(ZipLoad, EncryptionAndMethods) {
    // Builds an entry with method 99, the encryption flag, the given extract version and an AES
    // block naming strength and real method 8.
    auto aes = [](const char* name, uint8_t strength, uint16_t extractVersion = 51) {
        ZipEntry e = ZipEntry::Stored(name, "data");
        e.method = 99;
        e.flags = 1;
        e.versionNeeded = extractVersion;
        e.centralExtra = test::AesExtra(strength, 8);
        return e;
    };
    ZipEntry classic = ZipEntry::Stored("classic", "data");
    classic.flags = 1;
    ZipEntry shortAes = aes("short-aes", 3);
    // A 5-byte block is too short to be read as AES, so the entry keeps method 99.
    shortAes.centralExtra = test::ExtraBlock(0x9901, "\x02\x00"
                                                     "AE\x03");
    // A block under the AES ID whose vendor tag is not "AE" is not read as
    // one: the entry keeps its stored method.
    ZipEntry otherVendor = aes("other-vendor", 3);
    otherVendor.centralExtra = test::AesExtra(3, 8, 2, "XY");
    test::LoadedArchive a(ZipBuilder()
                              .Add(aes("aes128", 1))
                              .Add(aes("aes192", 2))
                              .Add(aes("aes256", 3))
                              .Add(aes("strength4", 4))
                              .Add(aes("own", 3, 0x4114))
                              .Add(classic)
                              .Add(shortAes)
                              .Add(otherVendor)
                              .Build());
    auto& dm = a.Load();
    const struct {
        TZACryptoAlgorithm algorithm;
        uint16_t method;
    } expected[] = {{caAES_128, 8},       {caAES_192, 8},       {caAES_256, 8},
                    {caPkzipClassic, 8},  {caPkzipClassic, 99}, {caPkzipClassic, 0},
                    {caPkzipClassic, 99}, {caPkzipClassic, 99}};
    ASSERT_EQ(dm.CDir().Count(), 8);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(dm.CDir().ItemsPtr(i).ZAEncryptionAlgorithm, expected[i].algorithm) << i;
        EXPECT_EQ(dm.CDir().ItemsPtr(i).CompressionMethod, expected[i].method) << i;
    }
    // The central record keeps the stored method 99; only CompressionMethod shows the real one.
    EXPECT_EQ(dm.CDir().ItemsPtr(0).CentralDir.compMethod, 99);
    EXPECT_TRUE(dm.IsEncrypted());
}

TEST(ZipLoad, NamesCommentsAndUnicodeBlocks) {
    // Sets the OEM and ANSI code pages used to decode names without a UTF-8 marker.
    ASSERT_TRUE(SetCodePages(866, 1251));
    ZipEntry oem = ZipEntry::Stored(std::string("\x8F\xE0\xA8\xA2\xA5\xE2.txt"), "1");
    ZipEntry utf8 = ZipEntry::Stored(ToUtf8(U("Привет/файл.txt")), "2");
    utf8.flags = 0x0800;
    ZipEntry block = ZipEntry::Stored("raw-name", "3");
    block.centralExtra = test::ExtraBlock(0x5455, "\x01"
                                                  "abcd") +
                         test::UnicodeNameExtra(U("Юникод.txt"));
    ZipEntry badSig = ZipEntry::Stored("kept", "4");
    // A Unicode name block with the wrong signature is ignored: the raw name stays and the block
    // is kept as the only extra field.
    badSig.centralExtra = test::UnicodeNameExtra(u"ignored", 0x11111111);
    ZipEntry infoZip = ZipEntry::Stored("gbk-bytes", "5");
    infoZip.centralExtra = test::UnicodePathExtra(ToUtf8(U("七个房间.txt")), "gbk-bytes");
    // The Info-ZIP path block was written for other name bytes, so it is ignored and the raw name
    // "renamed" stays.
    ZipEntry otherCrc = ZipEntry::Stored("renamed", "7");
    otherCrc.centralExtra = test::UnicodePathExtra(ToUtf8(U("七个房间.txt")), "gbk-bytes");
    ZipEntry comment = ZipEntry::Stored("commented", "6");
    comment.comment = std::string("\x80\x99\xC0\xFF comment", 13);
    test::LoadedArchive a(ZipBuilder()
                              .Add(oem)
                              .Add(utf8)
                              .Add(block)
                              .Add(badSig)
                              .Add(infoZip)
                              .Add(comment)
                              .Add(otherCrc)
                              .Comment(std::string("\xAE\xE2\xE1", 3))
                              .Build());
    auto& dm = a.Load();
    EXPECT_EQ(Names(dm),
              (std::vector<std::u16string>{U("Привет.txt"), U("Привет/файл.txt"), U("Юникод.txt"),
                                           u"kept", U("七个房间.txt"), u"commented", u"renamed"}));
    EXPECT_EQ(dm.CDir().ItemsPtr(3).ExtraFields.size(), 1u);
    EXPECT_EQ(dm.CDir().ItemsPtr(3).ExtraFields[0].headerID, 0x554E);
    EXPECT_EQ(dm.CDir().ItemsPtr(4).ExtraFields[0].headerID, 0x7075);
    EXPECT_EQ(dm.CDir().ItemsPtr(5).Comment(), std::string("\x80\x99\xC0\xFF comment", 13));
    EXPECT_EQ(dm.ArchiveComment(), std::string("\xAE\xE2\xE1", 3));
    int32_t no;
    EXPECT_TRUE(dm.CDir().FileExists(U("Юникод.txt"), no));
    EXPECT_EQ(no, 2);
    // The name index holds the decoded names, so the raw bytes are not found.
    EXPECT_FALSE(dm.CDir().FileExists(u"raw-name", no));

    // Without OEM decoding the same bytes are read through the other code page, which gives
    // different characters.
    a.host.oemFileNames = false;
    dm.LoadDir();
    EXPECT_EQ(dm.CDir().ItemsPtr(0).Name, U("ЏаЁўҐв.txt"));
    EXPECT_EQ(dm.CDir().Count(), 7);
    EXPECT_EQ(dm.CDir().ItemNamesList().Count(), 7); // a second load starts from an empty index
    EXPECT_TRUE(dm.CDir().FileExists(u"kept", no));
    EXPECT_EQ(no, 3);
}

TEST(ZipLoad, WhichNameWins) {
    // Flag bit 11, then the Unicode name block, then the Info-ZIP Unicode
    // Path block, then UTF-8 bytes from a Unix host, then the OEM decoding.
    ASSERT_TRUE(SetCodePages(866, 1251));
    const std::string oem = "\x8F\xE0\xA8\xA2\xA5\xE2"; // Привет in CP866
    const std::string utf8 = ToUtf8(U("Привет"));
    const std::string path = test::UnicodePathExtra(ToUtf8(U("путь")), oem);
    const struct {
        const char* what;
        std::string name;
        uint16_t flags;
        uint16_t versionMadeBy;
        std::string extra;
        std::u16string expected;
    } cases[] = {
        {.what = "OEM bytes from Windows",
         .name = oem,
         .flags = 0,
         .versionMadeBy = 0x0014,
         .extra = "",
         .expected = U("Привет")},
        {.what = "Unicode Path block",
         .name = oem,
         .flags = 0,
         .versionMadeBy = 0x0014,
         .extra = path,
         .expected = U("путь")},
        {.what = "Unicode Path block written for other bytes",
         .name = oem,
         .flags = 0,
         .versionMadeBy = 0x0014,
         .extra = test::UnicodePathExtra(ToUtf8(U("путь")), "x"),
         .expected = U("Привет")},
        {.what = "Unicode name block before the Unicode Path block",
         .name = oem,
         .flags = 0,
         .versionMadeBy = 0x0014,
         .extra = path + test::UnicodeNameExtra(U("имя")),
         .expected = U("имя")},
        {.what = "flag bit 11 before the Unicode Path block",
         .name = utf8,
         .flags = 0x0800,
         .versionMadeBy = 0x0014,
         .extra = test::UnicodePathExtra(ToUtf8(U("путь")), utf8),
         .expected = U("Привет")},
        {.what = "Unicode Path block before the Unix host",
         .name = utf8,
         .flags = 0,
         .versionMadeBy = 0x031E,
         .extra = test::UnicodePathExtra(ToUtf8(U("путь")), utf8),
         .expected = U("путь")},
        {.what = "UTF-8 from a Unix host",
         .name = utf8,
         .flags = 0,
         .versionMadeBy = 0x031E,
         .extra = "",
         .expected = U("Привет")},
        {.what = "UTF-8 from Windows keeps the OEM decoding",
         .name = utf8,
         .flags = 0,
         .versionMadeBy = 0x0014,
         .extra = "",
         .expected = DecodeEntryName(utf8, 0, true)},
    };
    // Each case becomes one entry, with the same extra field in its central and local headers.
    ZipBuilder b;
    for (const auto& c : cases) {
        ZipEntry e = ZipEntry::Stored(c.name, "x");
        e.flags = c.flags;
        e.versionMadeBy = c.versionMadeBy;
        e.centralExtra = c.extra;
        e.localExtra = c.extra;
        b.Add(e);
    }
    test::LoadedArchive a(b.Build());
    auto& dm = a.Load();
    ASSERT_EQ(dm.CDir().Count(), static_cast<int32_t>(std::size(cases)));
    for (int32_t i = 0; i < dm.CDir().Count(); ++i)
        EXPECT_EQ(dm.CDir().ItemsPtr(i).Name, cases[i].expected) << cases[i].what;
}

TEST(ZipLoad, EmptyNames) {
    ZipEntry emptyByBlock = ZipEntry::Stored("named", "x");
    // A Unicode name block whose character count is 0 gives an empty name.
    emptyByBlock.centralExtra = test::UnicodeNameExtra(u"", 0x5843554E, 0);
    RunCases({
        {"one-byte name then empty name",
         [] { return ZipBuilder().AddStored("a", "1").AddStored("", "2").Build(); },
         false,
         0,
         {u"a", u""},
         nullptr},
        {"empty name then another",
         [] { return ZipBuilder().AddStored("", "1").AddStored("b", "2").Build(); },
         false,
         0,
         {u"", u"b"},
         nullptr},
        {"empty name then another, rebuilt",
         [] { return ZipBuilder().AddStored("", "1").AddStored("b", "2").OmitEndRecord().Build(); },
         true,
         0,
         {u"", u"b"},
         nullptr},
        {"two empty names among others",
         [] {
             return ZipBuilder()
                 .AddStored("", "1")
                 .AddStored("", "2")
                 .AddStored("c", "3")
                 .AddStored("d", "4")
                 .Build();
         },
         false,
         0,
         {u"", u"", u"c", u"d"},
         [](const TZADirManager& dm, const std::string&) {
             int32_t no;
             // Empty names at 0 and 1 do not stop later names from being indexed.
             EXPECT_TRUE(const_cast<TZADirManager&>(dm).CDir().FileExists(u"c", no));
             EXPECT_EQ(no, 2);
         }},
        {"Unicode block with count 0 empties the name; the next entry loads",
         [&] { return ZipBuilder().Add(emptyByBlock).AddStored("b", "2").Build(); },
         false,
         0,
         {u"", u"b"},
         nullptr},
        {"duplicate names load",
         [] { return ZipBuilder().AddStored("d.txt", "1").AddStored("D.TXT", "2").Build(); },
         false,
         0,
         {u"d.txt", u"D.TXT"},
         [](const TZADirManager& dm, const std::string&) {
             int32_t no;
             EXPECT_TRUE(const_cast<TZADirManager&>(dm).CDir().FileExists(u"d.txt", no));
             // ASCII-case duplicates both load; the lookup returns the later one.
             EXPECT_EQ(no, 1);
         }},
    });
}

TEST(ZipLoad, DamagedDirectories) {
    auto truncatedName = [] {
        ZipEntry e = ZipEntry::Stored("abc", "x");
        // The name length claims 60,000 bytes, far past the end of the stream.
        e.centralNameLength = 60000;
        return ZipBuilder().AddStored("first", "1").Add(e).Build();
    };
    auto tooMany = [] {
        ZipBuilder b;
        b.AddStored("a", "1").AddStored("b", "2");
        // The end record claims one entry more than the directory holds.
        b.End().entriesCentralDir = 3;
        b.End().entriesOnDisk = 3;
        return b.Build();
    };
    auto countBeyondSize = [] {
        ZipBuilder b;
        b.AddStored("a", "1");
        b.End().entriesCentralDir = 60000;
        return b.Build();
    };
    // A directory size this large leaves no place where the directory could start, so the end
    // record is not accepted.
    auto sizeBeyondStart = [] {
        ZipBuilder b;
        b.AddStored("a", "1");
        b.End().centralDirSize = 0x7FFFFFFF;
        return b.Build();
    };
    RunCases({
        {"name past the end, OpenCorruptedArchives off: read error",
         truncatedName,
         false,
         -1,
         {},
         nullptr},
        {"name past the end, OpenCorruptedArchives on: rebuilt",
         truncatedName,
         true,
         0,
         {u"first", u"abc"},
         nullptr},
        {"count one too high, off: refused", tooMany, false, 57, {}, nullptr},
        {"count one too high, on: rebuilt", tooMany, true, 0, {u"a", u"b"}, nullptr},
        {"count beyond the directory size, off: refused", countBeyondSize, false, 57, {}, nullptr},
        {"count beyond the directory size, on: rebuilt", countBeyondSize, true, 0, {u"a"}, nullptr},
        {"directory size beyond the record: no record, rebuilt",
         sizeBeyondStart,
         true,
         0,
         {u"a"},
         nullptr},
        {"extra field longer than the header claims: cut",
         [] {
             ZipEntry e = ZipEntry::Stored("a", "1");
             // The block claims 500 bytes but only 3 follow; its size is cut to what is there.
             e.centralExtra = test::ExtraBlockClaiming(0x5455, 500, "abc");
             return ZipBuilder().Add(e).Build();
         },
         false,
         0,
         {u"a"},
         [](const TZADirManager& dm, const std::string&) {
             ASSERT_EQ(dm.CDir().ItemsPtr(0).ExtraFields.size(), 1u);
             EXPECT_EQ(dm.CDir().ItemsPtr(0).ExtraFields[0].dataSize, 3);
         }},
        {"sizes add up beyond the stream, off: refused",
         [] {
             ZipEntry e = ZipEntry::Stored("a", "1");
             // The claimed compressed size runs past the stream; it is refused with 57 unless
             // corrupted archives are allowed.
             e.compSize = 1000000;
             return ZipBuilder().Add(e).Build();
         },
         false,
         57,
         {},
         nullptr},
        {"sizes add up beyond the stream, on: loaded",
         [] {
             ZipEntry e = ZipEntry::Stored("a", "1");
             e.compSize = 1000000;
             return ZipBuilder().Add(e).Build();
         },
         true,
         0,
         {u"a"},
         nullptr},
    });
}

TEST(ZipLoad, RebuildFromLocalHeaders) {
    ASSERT_TRUE(SetCodePages(866, 1251));
    ZipEntry dd = ZipEntry::Deflated("dd.txt", "streamed data");
    dd.dataDescriptor = true;
    ZipEntry empty = ZipEntry::Stored("empty", "");
    ZipEntry ddEmpty = ZipEntry::Stored("dd-empty", "");
    ddEmpty.dataDescriptor = true;
    ZipEntry oem = ZipEntry::Stored(std::string("\x8F\xE0\xA8\xA2\xA5\xE2", 6), "o");
    ZipEntry nameBlock = ZipEntry::Stored("x", "u");
    nameBlock.localExtra = test::UnicodeNameExtra(u"local-unicode");
    ZipEntry bigExtra = ZipEntry::Stored("big-extra", "e");
    bigExtra.localExtra = test::ExtraBlock(0x1234, std::string(300, 'q'));
    ZipEntry enc = ZipEntry::Stored("enc", "data");
    enc.flags = 1;
    auto build = [&](bool withEnd) {
        ZipBuilder b;
        b.Add(dd).Add(empty).Add(ddEmpty).Add(oem).Add(nameBlock).Add(bigExtra).Add(enc);
        // Both variants are rebuilt from local headers: one lacks the end record, the other has a
        // 0xFFFF entry count without ZIP64.
        if (!withEnd)
            b.OmitEndRecord();
        else
            b.End().entriesCentralDir = 0xFFFF;
        return b.Build();
    };
    for (bool withEnd : {false, true}) {
        SCOPED_TRACE(withEnd ? "end record found" : "no end record");
        test::LoadedArchive a(build(withEnd));
        auto& dm = a.Load();
        // The decoding of the OEM name depends on whether an end record was found.
        ASSERT_EQ(Names(dm), (std::vector<std::u16string>{u"dd.txt", u"empty", u"dd-empty",
                                                          withEnd ? U("Привет") : U("ЏаЁўҐв"),
                                                          u"local-unicode", u"enc"}));
        const TDirItem& d = dm.CDir().ItemsPtr(0);
        // For an entry with a data descriptor, the CRC and sizes come from the descriptor found
        // after its data.
        EXPECT_EQ(d.CentralDir.crc32, test::Crc32("streamed data"));
        EXPECT_EQ(d.CentralDir.unCompSize, 13u);
        EXPECT_EQ(d.CentralDir.compSize,
                  static_cast<uint32_t>(test::DeflateRaw("streamed data").size()));
        // A rebuilt entry gets 0x20 as its attributes, offset 0 for the first entry, and its
        // extract version as the made-by version.
        EXPECT_EQ(d.CentralDir.externalAttr, 0x20u);
        EXPECT_EQ(d.CentralDir.relOffsetLH, 0u);
        EXPECT_EQ(d.CentralDir.versionMadeBy, d.CentralDir.extractVersion);
        EXPECT_EQ(dm.CDir().ItemsPtr(1).CentralDir.externalAttr,
                  0x20u); // empty, and its name does not end in a separator: a file
        EXPECT_EQ(dm.CDir().ItemsPtr(2).CentralDir.externalAttr, 0x20u);
        // A classic-encrypted entry gets its algorithm, yet the archive does not report itself as
        // encrypted after this rebuild.
        EXPECT_TRUE(dm.IsEncrypted() == false);
        EXPECT_EQ(dm.CDir().ItemsPtr(5).ZAEncryptionAlgorithm, caPkzipClassic);
        // As in the earlier rebuild cases, the directory offset becomes the stream size and no
        // stub is counted.
        EXPECT_EQ(dm.CentralDirOffset(), static_cast<int64_t>(a.bytes.size()));
        EXPECT_EQ(dm.StubSize(), 0);
    }
}

TEST(ZipLoad, RebuiltEntriesAreFoldersOnlyByTheirNames) {
    struct Case {
        const char* name;
        const char* content;
        bool dataDescriptor;
        uint32_t externalAttr;
    } cases[] = {
        {.name = "empty.txt", .content = "", .dataDescriptor = false, .externalAttr = 0x20},
        {.name = "noext", .content = "", .dataDescriptor = false, .externalAttr = 0x20},
        {.name = "dir/", .content = "", .dataDescriptor = false, .externalAttr = 0x10},
        {.name = "win\\", .content = "", .dataDescriptor = false, .externalAttr = 0x10},
        {.name = "streamed/", .content = "", .dataDescriptor = true, .externalAttr = 0x10},
        {.name = "streamed-empty", .content = "", .dataDescriptor = true, .externalAttr = 0x20},
        {.name = "data/", .content = "x", .dataDescriptor = false, .externalAttr = 0x20},
        {.name = "file.txt", .content = "abc", .dataDescriptor = false, .externalAttr = 0x20},
    };
    ZipBuilder b;
    for (const auto& c : cases) {
        ZipEntry e = ZipEntry::Stored(c.name, c.content);
        e.dataDescriptor = c.dataDescriptor;
        b.Add(e);
    }
    test::LoadedArchive a(b.OmitEndRecord().Build());
    auto& dm = a.Load();
    ASSERT_EQ(dm.CDir().Count(), static_cast<int32_t>(std::size(cases)));
    for (int32_t i = 0; i < dm.CDir().Count(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(dm.CDir().ItemsPtr(i).CentralDir.externalAttr, cases[i].externalAttr);
    }
}

TEST(ZipLoad, RebuildTakesSignaturesInsideData) {
    // The inner archive is stored uncompressed, so its local header appears inside the outer
    // entry's data.
    const std::string inner = ZipBuilder().AddStored("inner.txt", "i").OmitEndRecord().Build();
    test::LoadedArchive a(ZipBuilder().AddStored("outer.zip", inner).OmitEndRecord().Build());
    auto& dm = a.Load();
    // The rebuild scans every local header signature and takes the inner one as a second entry.
    EXPECT_EQ(Names(dm), (std::vector<std::u16string>{u"outer.zip", u"inner.txt"}));
}

TEST(ZipLoad, RebuildWithTruncatedLastHeader) {
    std::string bytes = ZipBuilder().AddStored("a", "1").OmitEndRecord().Build();
    ZipEntry e = ZipEntry::Stored("cut", "");
    e.localExtra = test::ExtraBlock(0x5455, std::string(100, 't'));
    const std::string second = ZipBuilder().Add(e).OmitEndRecord().OmitCentralDirectory().Build();
    // 30-byte header + 3-byte name "cut" + 20 bytes of extra field: a 4-byte block header and 16
    // of its 100 data bytes.
    bytes += second.substr(0, 30 + 3 + 20); // the extra field is cut off
    test::LoadedArchive a(bytes);
    auto& dm = a.Load();
    EXPECT_EQ(Names(dm), (std::vector<std::u16string>{u"a", u"cut"}));
    ASSERT_EQ(dm.CDir().ItemsPtr(1).ExtraFields.size(), 1u);
    // The block keeps just the 16 data bytes that are present.
    EXPECT_EQ(dm.CDir().ItemsPtr(1).ExtraFields[0].dataSize, 16);
}

TEST(ZipLoad, RebuildRefusedInMultiVolumeMode) {
    test::LoadedArchive a(ZipBuilder().AddStored("a", "1").OmitEndRecord().Build());
    a.host.spanning = smSplitting;
    // The rebuild is refused in splitting mode with code 44.
    EXPECT_EQ(LoadOutcome(a), 44);
}

TEST(ZipLoad, HasCentralDirEnd) {
    test::LoadedArchive a(ZipBuilder().AddStored("a", "1").Comment("hello").Build());
    a.host.openCorrupted = false;
    // Open reads the end record without loading the directory.
    auto& dm = a.Open();
    EXPECT_TRUE(dm.HasCentralDirEnd());
    EXPECT_EQ(dm.ArchiveComment(), "hello");
    EXPECT_EQ(dm.CentralDirEnd().entriesCentralDir, 1);
    EXPECT_FALSE(dm.IsCustomStream());

    test::LoadedArchive broken(std::string(50, 'x'));
    broken.host.openCorrupted = false;
    // A stream with no end record reports none, unless corrupted archives are allowed, in which
    // case it reports one with an empty record.
    EXPECT_FALSE(broken.Open().HasCentralDirEnd());
    broken.host.openCorrupted = true;
    EXPECT_TRUE(broken.manager->HasCentralDirEnd());
    EXPECT_EQ(broken.manager->CentralDirEnd().signature, 0u);
}

TEST(ZipLoad, SplitVolumes) {
    ZipBuilder b;
    for (int i = 0; i < 6; ++i)
        b.AddStored("file" + std::to_string(i) + ".txt",
                    std::string(40 + i, static_cast<char>('a' + i)));
    // Splits into volumes of at most 150 bytes; the test needs at least three.
    const auto volumes = b.BuildSplit(150);
    ASSERT_GE(volumes.size(), 3u);
    std::vector<std::unique_ptr<TReadOnlyMemoryStream>> streams;
    for (const auto& v : volumes)
        streams.push_back(std::make_unique<TReadOnlyMemoryStream>(v.data(), v.size()));
    test::TestHost host;
    host.spanning = smSplitting;
    for (auto& s : streams)
        host.volumes.push_back(s.get());
    // The last volume holds the end record, so the load starts there.
    host.archiveStream = host.volumes.back();
    TZADirManager dm(host.archiveStream, false, host);
    dm.LoadDir();
    ASSERT_EQ(dm.CDir().Count(), 6);
    EXPECT_EQ(dm.CDir().ItemsPtr(5).Name, u"file5.txt");
    EXPECT_EQ(dm.CentralDirEnd().diskNumber, volumes.size() - 1);
    EXPECT_FALSE(host.requested.empty());
    // The first volume requested is the one where the directory starts.
    EXPECT_EQ(host.requested.front(), dm.CentralDirEnd().startDiskNumber);
    EXPECT_EQ(dm.StubSize(), 0);
    // Every entry's header sits where its volume number and offset say.
    for (int32_t i = 0; i < 6; ++i) {
        const auto& cd = dm.CDir().ItemsPtr(i).CentralDir;
        const std::string& v = volumes[cd.diskNumberStart];
        ASSERT_LT(cd.relOffsetLH + 4u, v.size());
        // Each offset is read in the volume named by diskNumberStart, not across the joined
        // stream.
        EXPECT_EQ(v.substr(cd.relOffsetLH, 4), std::string("PK\x03\x04", 4));
    }

    // A cancelled request for the first directory volume ends the load.
    test::TestHost cancelling;
    cancelling.spanning = smSplitting;
    cancelling.volumes = host.volumes;
    // Cancelling the first volume request ends the load with code 45.
    cancelling.cancelVolumes = true;
    cancelling.archiveStream = host.volumes.back();
    TZADirManager dm2(cancelling.archiveStream, false, cancelling);
    try {
        dm2.LoadDir();
        FAIL();
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError(), 45);
    }
    // A cancelled request in the middle of the directory is a failed header
    // read; the rebuild that follows is refused in multi-volume mode.
    test::TestHost midway;
    midway.spanning = smSplitting;
    midway.volumes = host.volumes;
    // Volumes from the one after the directory's first are cancelled.
    midway.cancelFromVolume = dm.CentralDirEnd().startDiskNumber + 1;
    midway.archiveStream = host.volumes.back();
    TZADirManager dm3(midway.archiveStream, false, midway);
    try {
        dm3.LoadDir();
        FAIL();
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError(), 44);
    }
}

TEST(ZipLoad, SaveEmptyDirectory) {
    TMemoryStream stream;
    test::TestHost host;
    host.archiveStream = &stream;
    // Creating a new archive on the stream starts at the first volume.
    TZADirManager dm(&stream, true, host);
    EXPECT_TRUE(host.volumeInfo.FirstVolume());
    // An empty directory is written as just a 22-byte end record with all fields zero.
    dm.SaveDir(true);
    ASSERT_EQ(stream.Size(), 22);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 22),
              std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    dm.SetArchiveComment("note");
    // The 4-byte comment makes the record 26 bytes, and it loads back.
    dm.SaveDir(true);
    ASSERT_EQ(stream.Size(), 26);
    test::LoadedArchive back(std::string(reinterpret_cast<const char*>(stream.Memory()), 26));
    EXPECT_EQ(back.Load().ArchiveComment(), "note");
    EXPECT_EQ(back.manager->CDir().Count(), 0);
}

TEST(ZipLoad, CreateCopiesTheStub) {
    test::TempDir dir;
    const auto stubPath = dir.WriteFile("stub.exe", std::string(777, 'M'));
    TMemoryStream stream;
    test::TestHost host;
    host.archiveStream = &stream;
    host.sfxStub = FromNativePath(stubPath.string());
    // Creating the archive writes the 777-byte stub first, and the saved archive loads back with
    // that stub size.
    TZADirManager dm(&stream, true, host);
    EXPECT_EQ(dm.StubSize(), 777);
    EXPECT_EQ(stream.Size(), 777);
    dm.SaveDir(true);
    test::LoadedArchive back(std::string(reinterpret_cast<const char*>(stream.Memory()),
                                         static_cast<size_t>(stream.Size())));
    EXPECT_EQ(back.Load().StubSize(), 777);

    // In splitting mode with a 100-byte volume size, creation fails with code 47.
    host.spanning = smSplitting;
    host.volumeSize = 100;
    TMemoryStream other;
    try {
        TZADirManager tooBig(&other, true, host);
        FAIL();
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError(), 47);
    }
}

TEST(ZipValidArchiveFile, Judgement) {
    test::TempDir dir;
    const auto good = FromNativePath(dir.WriteFile("good.zip", TwoFiles()).string());
    const auto noEnd = FromNativePath(
        dir.WriteFile("noend.zip", ZipBuilder().AddStored("a", "1").OmitEndRecord().Build())
            .string());
    const auto junk = FromNativePath(dir.WriteFile("junk.bin", std::string(1000, 'j')).string());
    test::TestHost host;
    int confirmations = 0;
    // Returns a confirmation callback that counts its calls and gives a fixed answer.
    auto confirm = [&](bool answer) {
        return [&, answer] {
            ++confirmations;
            return answer;
        };
    };
    // A missing file returns the flag passed as the second argument.
    EXPECT_TRUE(TZADirManager::IsValidArchiveFile(u"/no/such/file.zip", true, host, confirm(true)));
    EXPECT_FALSE(
        TZADirManager::IsValidArchiveFile(u"/no/such/file.zip", false, host, confirm(true)));
    // Valid archives and non-archives are judged without asking; only a file that needs rebuilding
    // asks, and its answer decides.
    EXPECT_TRUE(TZADirManager::IsValidArchiveFile(good, false, host, confirm(false)));
    EXPECT_EQ(confirmations, 0);
    EXPECT_FALSE(TZADirManager::IsValidArchiveFile(junk, false, host, confirm(true)));
    EXPECT_EQ(confirmations, 0);
    EXPECT_TRUE(TZADirManager::IsValidArchiveFile(noEnd, false, host, confirm(true)));
    EXPECT_FALSE(TZADirManager::IsValidArchiveFile(noEnd, false, host, confirm(false)));
    EXPECT_EQ(confirmations, 2);
    // An exception from the confirmation makes the answer false.
    EXPECT_FALSE(TZADirManager::IsValidArchiveFile(noEnd, false, host,
                                                   []() -> bool { throw EReadError(u"x"); }));
    host.spanning = smSplitting; // the rebuild runs without spanning
    EXPECT_TRUE(TZADirManager::IsValidArchiveFile(noEnd, false, host, confirm(true)));
    EXPECT_TRUE(host.openCorrupted); // the archiver's own settings are untouched
}

TEST(ZipSearch, Signatures) {
    // 70,000 filler bytes, a local header signature, 40 bytes, a data descriptor signature at
    // 70,000 + 4 + 40 = 70,044, then 12 bytes.
    const std::string bytes = std::string(70000, 'x') + std::string("PK\x03\x04", 4) +
                              std::string(40, 'y') + std::string("PK\x07\x08", 4) +
                              std::string(12, 'z');
    test::LoadedArchive a(bytes);
    auto& dm = a.Open();
    EXPECT_EQ(dm.FindLocalHeader(0), 70000);
    // Searching from 70,001 begins past the only local header, so nothing is found.
    EXPECT_EQ(dm.FindLocalHeader(70001), -1);
    EXPECT_EQ(dm.FindSignature(0, 0x08074B50), 70044);
    TZAZipDataDescriptor d;
    EXPECT_TRUE(dm.FindDataDescriptor(0, d));
    // The 4 bytes after the descriptor signature are 'z' (0x7A), read as the CRC.
    EXPECT_EQ(d.crc32, 0x7A7A7A7Au);
    // A local header signature with fewer than 30 bytes after it counts as none.
    test::LoadedArchive b(std::string(10, 'x') + std::string("PK\x03\x04", 4) +
                          std::string(25, 'y'));
    EXPECT_EQ(b.Open().FindLocalHeader(0), -1);
    // A descriptor cut short is not read.
    test::LoadedArchive c(std::string("PK\x07\x08", 4) + std::string(11, 'y'));
    EXPECT_FALSE(c.Open().FindDataDescriptor(0, d));
    EXPECT_EQ(a.stream->Position(), 0); // positions are restored
}

} // namespace
} // namespace za

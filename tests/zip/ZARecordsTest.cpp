// On-disk records: field offsets and little-endian order, and the extra
// field blocks with their shared storage.
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ZipBuilder.h"
#include "zip/ZADirItem.h"
#include "zip/ZALittleEndian.h"
#include "zip/ZARecords.h"

namespace za {
namespace {

using test::LE16;
using test::LE32;
using test::LE64;

// Views the string's bytes as unsigned without copying. The span is valid only while the string
// lives and is not resized.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
// The bytes of one record (the test holds at least that many).
template <typename R> std::span<const uint8_t, R::Size> RecordBytes(const std::string& s) {
    // Parse takes a span of static extent R::Size, so the dynamic view is narrowed to exactly one
    // record's bytes.
    return Bytes(s).first<R::Size>();
}
// A writable view for Store. The caller sizes the string beforehand, and these tests use R::Size
// zero bytes.
template <typename R> std::span<uint8_t, R::Size> RecordRoom(std::string& s) {
    return std::span<uint8_t>(reinterpret_cast<uint8_t*>(s.data()), s.size()).first<R::Size>();
}

// Every field gets a distinct value, so a field read at a wrong offset or in the wrong byte order
// would show. The markers 0xFFFF and 0xFFFFFFFF come back unchanged, which shows that Parse does
// not swap in Zip64 values.
TEST(ZipRecords, CentralHeaderFieldsAtTheirOffsets) {
    const std::string raw = LE32(0x02014B50) + LE16(0x0314) + LE16(0x0014) + LE16(0x0809) +
                            LE16(8) + LE16(0x1122) + LE16(0x3344) + LE32(0xDEADBEEF) +
                            LE32(0x01020304) + LE32(0x05060708) + LE16(11) + LE16(22) + LE16(33) +
                            LE16(0xFFFF) + LE16(1) + LE32(0x81A40020) + LE32(0xFFFFFFFF);
    // 4 signature bytes + six 16-bit fields (12) + three 32-bit fields (12) + five 16-bit fields
    // (10) + two 32-bit fields (8) = 46.
    ASSERT_EQ(raw.size(), TZAZipCentralDir::Size);
    const auto cd = TZAZipCentralDir::Parse(RecordBytes<TZAZipCentralDir>(raw));
    EXPECT_EQ(cd.signature, 0x02014B50u);
    EXPECT_EQ(cd.versionMadeBy, 0x0314);
    EXPECT_EQ(cd.extractVersion, 0x0014);
    EXPECT_EQ(cd.genPurposeFlag, 0x0809);
    EXPECT_EQ(cd.compMethod, 8);
    EXPECT_EQ(cd.lastModTime, 0x1122);
    EXPECT_EQ(cd.lastModDate, 0x3344);
    EXPECT_EQ(cd.crc32, 0xDEADBEEFu);
    EXPECT_EQ(cd.compSize, 0x01020304u);
    EXPECT_EQ(cd.unCompSize, 0x05060708u);
    EXPECT_EQ(cd.nameLength, 11);
    EXPECT_EQ(cd.extraLength, 22);
    EXPECT_EQ(cd.commentLength, 33);
    EXPECT_EQ(cd.diskNumberStart, 0xFFFF);
    EXPECT_EQ(cd.internalAttr, 1);
    EXPECT_EQ(cd.externalAttr, 0x81A40020u);
    EXPECT_EQ(cd.relOffsetLH, 0xFFFFFFFFu);
    // Storing into a zeroed buffer and comparing whole strings shows that Store writes every byte
    // at the same offset Parse read it from.
    std::string back(TZAZipCentralDir::Size, '\0');
    cd.Store(RecordRoom<TZAZipCentralDir>(back));
    EXPECT_EQ(back, raw);
}

// The end record takes 4 + 4×2 + 2×4 + 2 = 22 bytes, and RecordBytes takes exactly that many.
TEST(ZipRecords, EndRecordsRoundTrip) {
    const std::string end = LE32(0x06054B50) + LE16(3) + LE16(2) + LE16(7) + LE16(9) +
                            LE32(0x11223344) + LE32(0x55667788) + LE16(0xABCD);
    const auto e = TZAZipCentralDirEnd::Parse(RecordBytes<TZAZipCentralDirEnd>(end));
    EXPECT_EQ(e.diskNumber, 3);
    EXPECT_EQ(e.startDiskNumber, 2);
    EXPECT_EQ(e.entriesOnDisk, 7);
    EXPECT_EQ(e.entriesCentralDir, 9);
    EXPECT_EQ(e.centralDirSize, 0x11223344u);
    EXPECT_EQ(e.offsetStartDir, 0x55667788u);
    EXPECT_EQ(e.commentLength, 0xABCD);

    // The 64-bit counts and offsets exceed 32 bits, so a field that kept only its low word would
    // read as 1, 2, 3 or 4 and fail.
    const std::string z = LE32(0x06064B50) + LE64(44) + LE16(45) + LE16(46) + LE32(5) + LE32(4) +
                          LE64(0x100000001ull) + LE64(0x200000002ull) + LE64(0x300000003ull) +
                          LE64(0x400000004ull);
    // 4 + 8 + 2 + 2 + 4 + 4 + 4×8 = 56 bytes.
    ASSERT_EQ(z.size(), TZAZip64CentralDirEnd::Size);
    const auto z64 = TZAZip64CentralDirEnd::Parse(RecordBytes<TZAZip64CentralDirEnd>(z));
    EXPECT_EQ(z64.centralDirEndSize, 44u);
    EXPECT_EQ(z64.versionMadeBy, 45);
    EXPECT_EQ(z64.versionNeededToExtract, 46);
    EXPECT_EQ(z64.diskNumber, 5u);
    EXPECT_EQ(z64.startDiskNumber, 4u);
    EXPECT_EQ(z64.entriesOnDisk, 0x100000001ull);
    EXPECT_EQ(z64.entriesCentralDir, 0x200000002ull);
    EXPECT_EQ(z64.centralDirSize, 0x300000003ull);
    EXPECT_EQ(z64.offsetStartDir, 0x400000004ull);
    std::string back(z.size(), '\0');
    z64.Store(RecordRoom<TZAZip64CentralDirEnd>(back));
    EXPECT_EQ(back, z);

    // The locator takes 4 + 4 + 8 + 4 = 20 bytes, and its offset needs more than 32 bits.
    const std::string loc = LE32(0x07064B50) + LE32(1) + LE64(0x123456789Aull) + LE32(3);
    const auto l =
        TZAZip64CentralDirEndLocator::Parse(RecordBytes<TZAZip64CentralDirEndLocator>(loc));
    EXPECT_EQ(l.startDiskNumber, 1u);
    EXPECT_EQ(l.offsetStartDirEnd, 0x123456789Aull);
    EXPECT_EQ(l.totalNumberOfDisks, 3u);
}

TEST(ZipRecords, LocalHeaderAndDescriptor) {
    const std::string lh = LE32(0x04034B50) + LE16(20) + LE16(8) + LE16(8) + LE16(1) + LE16(2) +
                           LE32(3) + LE32(4) + LE32(5) + LE16(6) + LE16(7);
    // 4 + five 16-bit fields (10) + three 32-bit fields (12) + two 16-bit lengths (4) = 30.
    ASSERT_EQ(lh.size(), TZAZipLocalHeader::Size);
    const auto h = TZAZipLocalHeader::Parse(RecordBytes<TZAZipLocalHeader>(lh));
    EXPECT_EQ(h.extractVersion, 20);
    EXPECT_EQ(h.genPurposeFlag, 8);
    EXPECT_EQ(h.crc32, 3u);
    EXPECT_EQ(h.compSize, 4u);
    EXPECT_EQ(h.unCompSize, 5u);
    EXPECT_EQ(h.nameLength, 6);
    EXPECT_EQ(h.extraLength, 7);
    // This descriptor starts with its optional signature, so the three values follow at offsets 4,
    // 8 and 12.
    const std::string dd = LE32(0x08074B50) + LE32(1) + LE32(2) + LE32(3);
    const auto d = TZAZipDataDescriptor::Parse(RecordBytes<TZAZipDataDescriptor>(dd));
    EXPECT_EQ(d.crc32, 1u);
    EXPECT_EQ(d.compSize, 2u);
    EXPECT_EQ(d.unCompSize, 3u);
}

// The little-endian cursors never touch a byte outside their block: a read
// or write that does not fit does nothing (value and position unchanged).
TEST(ZipLittleEndian, CursorsStayInsideTheirBlock) {
    // The bytes 01 to 07 show where a value came from. Little-endian, the first two bytes read as
    // 0x0201.
    const std::string block = "\x01\x02\x03\x04\x05\x06\x07";
    struct Case {
        const char* what;
        size_t skip;
        int width; // bytes read after the skip
        bool fits;
        uint64_t value;
    };
    // Skip 3 plus 4 bytes ends exactly at byte 7 and fits. Skip 4 plus 4 needs byte 8 and fails.
    const Case cases[] = {
        {.what = "16 bits", .skip = 0, .width = 2, .fits = true, .value = 0x0201},
        {.what = "32 bits at the end", .skip = 3, .width = 4, .fits = true, .value = 0x07060504},
        {.what = "32 bits one byte short", .skip = 4, .width = 4, .fits = false, .value = 0},
        {.what = "64 bits in 7 bytes", .skip = 0, .width = 8, .fits = false, .value = 0},
        {.what = "8 bits past the end", .skip = 7, .width = 1, .fits = false, .value = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TZALittleEndianReader in(Bytes(block));
        // Skip(7) on seven bytes succeeds, so skipping exactly to the end is allowed. Only going
        // beyond it fails, as the Skip(8) call further down shows.
        ASSERT_TRUE(in.Skip(c.skip));
        const size_t before = in.Remaining();
        // The value starts at zero, and a failed Read must leave it zero to match the expected
        // value.
        uint64_t value = 0;
        bool read = false;
        switch (c.width) {
        case 1: {
            uint8_t v = 0;
            read = in.Read(v);
            value = v;
            break;
        }
        case 2: {
            uint16_t v = 0;
            read = in.Read(v);
            value = v;
            break;
        }
        case 4: {
            uint32_t v = 0;
            read = in.Read(v);
            value = v;
            break;
        }
        // A width of 8 reads straight into the 64-bit value.
        default:
            read = in.Read(value);
            break;
        }
        EXPECT_EQ(read, c.fits);
        EXPECT_EQ(value, c.value);
        // The position moves by the width only when the read succeeds. Otherwise it stays where it
        // was.
        EXPECT_EQ(in.Remaining(), c.fits ? before - static_cast<size_t>(c.width) : before);
    }
    TZALittleEndianReader in(Bytes(block));
    std::span<const uint8_t> bytes;
    // The failed Skip and the failed Read leave the position at 0, so Read(7) right after them
    // still gets all seven bytes.
    EXPECT_FALSE(in.Skip(8));
    EXPECT_FALSE(in.Read(8, bytes));
    EXPECT_TRUE(in.Read(7, bytes));
    EXPECT_EQ(bytes.size(), 7u);
    EXPECT_EQ(in.Remaining(), 0u);

    // The 32-bit write uses 4 of the 5 bytes. The 16-bit write then fails without writing its
    // first byte, so 0x77 lands at byte 4, which the final comparison checks.
    std::string room(5, '\0');
    TZALittleEndianWriter out({reinterpret_cast<uint8_t*>(room.data()), room.size()});
    EXPECT_TRUE(out.Write(uint32_t{0x44332211}));
    EXPECT_FALSE(out.Write(uint16_t{0x6655}));
    EXPECT_TRUE(out.Write(uint8_t{0x77}));
    EXPECT_FALSE(out.Write(uint8_t{0x88}));
    EXPECT_EQ(room, "\x11\x22\x33\x44\x77");
}

// One walk case: the raw extra-field bytes and the expected ID and data pairs, in order.
struct ExtraWalkCase {
    const char* what;
    std::string raw;
    std::vector<std::pair<uint16_t, std::string>> blocks;
};

// Parse walks 4-byte headers (ID, then size). A size larger than what remains is clipped to the
// remainder, a tail of one to three bytes is dropped, and a block of size zero is still listed.
TEST(ZipExtraFields, WalkClipsAndDropsShortTails) {
    const std::vector<ExtraWalkCase> cases = {
        {"empty", "", {}},
        {"one block", test::ExtraBlock(0x5455, "abc"), {{0x5455, "abc"}}},
        {"two blocks, empty data",
         test::ExtraBlock(0x000A, "") + test::ExtraBlock(0x7875, "xy"),
         {{0x000A, ""}, {0x7875, "xy"}}},
        {"size claims more than remains",
         test::ExtraBlockClaiming(0x1234, 100, "abcd"),
         {{0x1234, "abcd"}}},
        {"1 to 3 bytes left over", test::ExtraBlock(0x1111, "z") + "\x01\x02\x03", {{0x1111, "z"}}},
        {"only a header", test::LE16(0x2222) + test::LE16(0), {{0x2222, ""}}},
        {"too short for a header", "\x01\x02\x03", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fields = TZAExtraFields::Parse(Bytes(c.raw));
        ASSERT_EQ(fields.size(), c.blocks.size());
        for (size_t i = 0; i < c.blocks.size(); ++i) {
            EXPECT_EQ(fields[i].headerID, c.blocks[i].first);
            ASSERT_EQ(fields[i].dataSize, c.blocks[i].second.size());
            // Empty data is reported as a null pointer, not as a pointer into the raw bytes.
            if (fields[i].dataSize == 0)
                EXPECT_EQ(fields[i].pData, nullptr);
            else
                EXPECT_EQ(
                    std::string(reinterpret_cast<const char*>(fields[i].pData), fields[i].dataSize),
                    c.blocks[i].second);
        }
    }
}

// A copied TDirItem shares the parsed storage, with the same data pointers, until one side
// changes. Add on the copy detaches it and leaves the original with its two blocks.
TEST(ZipExtraFields, CopiesShareAndChangesNeverLeakIntoCopies) {
    const std::string raw = test::ExtraBlock(0x0001, "12345678") + test::ExtraBlock(0x5455, "t");
    TDirItem item;
    item.ExtraFields = TZAExtraFields::Parse(Bytes(raw));
    TDirItem copy = item;
    EXPECT_TRUE(copy.ExtraFields.SharesStorageWith(item.ExtraFields));
    EXPECT_EQ(copy.ExtraFields[0].pData, item.ExtraFields[0].pData);

    copy.ExtraFields.Add(0x9999, "new", 3);
    EXPECT_EQ(item.ExtraFields.size(), 2u);
    EXPECT_EQ(copy.ExtraFields.size(), 3u);
    EXPECT_FALSE(copy.ExtraFields.SharesStorageWith(item.ExtraFields));
    // ToRaw writes the blocks back in order, so the added block appears at the end.
    EXPECT_EQ(copy.ExtraFields.ToRaw(), raw + test::ExtraBlock(0x9999, "new"));

    // A copy outlives the original: its data stays valid.
    const uint8_t* data = item.ExtraFields[1].pData;
    // The copy keeps the shared storage alive after the original is reset, so the pointer read
    // earlier still shows 't'.
    TDirItem keep = item;
    item = TDirItem{};
    EXPECT_EQ(keep.ExtraFields[1].pData, data);
    EXPECT_EQ(keep.ExtraFields[1].pData[0], 't');

    // Deleting index 0 moves the remaining block to index 0, and Find by ID then reports only that
    // block.
    keep.ExtraFields.Delete(0);
    ASSERT_EQ(keep.ExtraFields.size(), 1u);
    EXPECT_EQ(keep.ExtraFields[0].headerID, 0x5455);
    EXPECT_TRUE(keep.ExtraFields.Find(0x5455).has_value());
    EXPECT_FALSE(keep.ExtraFields.Find(0x0001).has_value());
}

// Fields of many entries share storage; each stays intact however many
// fields were made after it, whoever keeps it and whatever thread made it.
TEST(ZipExtraFields, FieldsOutliveTheOthersAndTheThreadThatMadeThem) {
    // Entry i gives a timestamp block (a flags byte, then i as a little-endian 32-bit value) and a
    // block of i % 40 'u' bytes, from 0 to 39, so every entry differs and some data sizes are
    // zero.
    auto raw = [](int i) {
        std::string time(1, '\x01'); // flags, then the modification time
        time += test::LE32(static_cast<uint32_t>(i));
        return test::ExtraBlock(0x5455, time) +
               test::ExtraBlock(0x7875, std::string(static_cast<size_t>(i % 40), 'u'));
    };
    std::vector<TZAExtraFields> all;
    for (int i = 0; i < 20000; ++i) // several hundred kilobytes of fields
        all.push_back(TZAExtraFields::Parse(Bytes(raw(i))));
    std::vector<std::pair<int, TZAExtraFields>> kept;
    // Steps of 997 keep i = 0, 997, …, 19940, which is 21 entries.
    for (int i = 0; i < 20000; i += 997)
        kept.emplace_back(i, all[static_cast<size_t>(i)]);
    // Clearing the vector removes every other owner, so each kept entry must hold its storage by
    // itself.
    all.clear();

    // A field larger than the shared storage's unit, made on a thread that ends.
    std::string big;
    // Three blocks with IDs 0x100 to 0x102, each with 30000 data bytes filled with 'a', 'b' and
    // 'c'.
    for (int i = 0; i < 3; ++i)
        big += test::ExtraBlock(static_cast<uint16_t>(0x100 + i), std::string(30000, 'a' + i));
    TZAExtraFields large;
    // The thread is joined before large is used, and the fields it parsed must stay valid after it
    // ends.
    std::thread([&] { large = TZAExtraFields::Parse(Bytes(big)); }).join();
    large.Add(0x9999, "end", 3);

    for (const auto& [i, fields] : kept) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fields.ToRaw(), raw(i));
    }
    EXPECT_EQ(large.ToRaw(), big + test::ExtraBlock(0x9999, "end"));
    ASSERT_EQ(large.size(), 4u);
    // Index 2 is the 'c' block, and 29999 is its last data byte.
    EXPECT_EQ(large[2].dataSize, 30000);
    EXPECT_EQ(large[2].pData[29999], 'c');
}

// Each Effective value is the central-directory field unless that field holds the Zip64 marker
// (0xFFFFFFFF for sizes and offset, 0xFFFF for the disk number). In that case it comes from the
// Zip64 information.
TEST(ZipDirItem, EffectiveValuesFollowTheMarkers) {
    TDirItem item;
    item.CentralDir.compSize = 10;
    item.CentralDir.unCompSize = 20;
    item.CentralDir.relOffsetLH = 30;
    item.CentralDir.diskNumberStart = 2;
    // The checks below show the order: uncompressed 100, compressed 200, offset 300, disk 4.
    item.SetZip64ExtInfo({100, 200, 300, 4});
    // Below the markers the central-directory values win, even though Zip64 information is set.
    EXPECT_EQ(item.EffectiveCompSize(), 10);
    EXPECT_EQ(item.EffectiveUncompSize(), 20);
    EXPECT_EQ(item.EffectiveRelOffsetLH(), 30);
    EXPECT_EQ(item.EffectiveDiskNumberStart(), 2u);
    item.CentralDir.compSize = item.CentralDir.unCompSize = item.CentralDir.relOffsetLH =
        0xFFFFFFFF;
    item.CentralDir.diskNumberStart = 0xFFFF;
    // Compressed size 0xFFFFFFFF now yields 200, the second Zip64 value, while the first value,
    // 100, becomes the uncompressed size.
    EXPECT_EQ(item.EffectiveCompSize(), 200);
    EXPECT_EQ(item.EffectiveUncompSize(), 100);
    EXPECT_EQ(item.EffectiveRelOffsetLH(), 300);
    EXPECT_EQ(item.EffectiveDiskNumberStart(), 4u);
}

} // namespace
} // namespace za

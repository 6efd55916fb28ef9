// Why an entry failed: the cause the archive object records beside the
// component's messages, and its plain words.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "ArchiverTestUtil.h"
#include "archiver/ZAFailure.h"
#include "archiver/ZipArchiver.h"
#include "platform/Stream.h"
#include "support/ZipBuilder.h"

namespace za::test {
namespace {

// One recorded failure: the entry name as UTF-8, the native code handed to the failure handler,
// and a copy of the object's reason taken during the callback, so it cannot be overwritten by the
// entries that follow.
struct Failure {
    std::string name;
    int32_t native;
    TZAFailureReason reason;
};

class FailureReasonTest : public ArchiveTest {
protected:
    // Failures are ignored, each recorded with the reason the object gives.
    void RecordFailures() {
        // The reason is read from the sender inside the callback, while it still describes the
        // failing entry. Setting the action to fxaIgnore lets the extraction go on to the next
        // entry, so one run yields one record per damaged entry.
        arc.SetOnProcessFileFailure([this](TZABaseArchiver* sender, const std::u16string& name,
                                           TZAProcessOperation, int32_t native, int32_t,
                                           const std::u16string&, TZAAction& action) {
            failures.push_back({ToUtf8(name), native, sender->FailureReason()});
            action = fxaIgnore;
        });
    }
    // Records are kept in callback order, and the first test compares them index by index with its
    // cases.
    std::vector<Failure> failures;
};

// Starts from a Deflated entry of content and then overrides only the method number and the raw
// stored bytes. Every other field is left as Deflated set it.
ZipEntry WithRaw(const char* name, uint16_t method, std::string raw, const std::string& content) {
    ZipEntry e = ZipEntry::Deflated(name, content);
    e.method = method;
    e.raw = std::move(raw);
    return e;
}

// One run over many damaged entries: each failure carries its own cause, not
// one left over from the entry before.
TEST_F(FailureReasonTest, EachDamageHasItsCauseAndWords) {
    // The 3000-byte text fixes the sizes quoted in the expected words. Its valid raw Deflate
    // stream is reused as the body for the unsupported methods and, with four bytes appended, for
    // the trailer case.
    const std::string text(3000, 'q');
    const std::string deflated = DeflateRaw(text);
    struct Case {
        ZipEntry entry;
        int32_t native;
        TZAFailureKind kind;
        int64_t expected; // -1: not compared
        int64_t actual;   // -1: not compared
        std::u16string words;
    };
    // The stored "hello" gets a directory CRC of 0x12345678, so the words quote that value as
    // expected and 3610a686, the value the data gives, as actual.
    ZipEntry crc = ZipEntry::Stored("crc.txt", "hello");
    crc.crc = 0x12345678;
    // The directory claims 3005 bytes but the text inflates to 3000, giving expected 3005 and
    // actual 3000.
    ZipEntry shortData = ZipEntry::Deflated("short.txt", text);
    shortData.uncompSize = 3005;
    // Three million zero bytes are declared as 10. Actual depends on where inflation stops, so it
    // is left uncompared in the table and only checked, after the loop, to lie above 10.
    ZipEntry bomb = ZipEntry::Deflated("bomb.txt", std::string(3000000, 0));
    bomb.uncompSize = 10;
    // The cases are in archive order and therefore in failure order. The block case builds its
    // string with an explicit length of 2 so the embedded zero byte is kept. Method 9 is the only
    // case expecting native 55 rather than 8, and method 77 is the only method the words give
    // without a name.
    const std::vector<Case> cases = {
        {.entry = crc,
         .native = 8,
         .kind = fkCrcMismatch,
         .expected = 0x12345678,
         .actual = 0x3610a686,
         .words = u"CRC-32 mismatch: the data gives 3610a686, the directory says 12345678"},
        {.entry = shortData,
         .native = 8,
         .kind = fkSizeMismatch,
         .expected = 3005,
         .actual = 3000,
         .words = u"size mismatch: the data gives 3000 bytes, the directory says 3005"},
        {.entry = bomb,
         .native = 8,
         .kind = fkSizeMismatch,
         .expected = 10,
         .actual = -1,
         .words = u"size mismatch: the data gives more than the 10 bytes the directory says"},
        {.entry = WithRaw("block.txt", 8, std::string("\x07\x00", 2), text),
         .native = 8,
         .kind = fkDataError,
         .expected = -1,
         .actual = -1,
         .words = u"Deflate data error: invalid block type"},
        {.entry = WithRaw("trailer.txt", 8, deflated + "abcd", text),
         .native = 8,
         .kind = fkDataError,
         .expected = -1,
         .actual = -1,
         .words = u"Deflate data error: unexpected bytes after the end of the Deflate data"},
        {.entry = WithRaw("d64.txt", 9, deflated, text),
         .native = 55,
         .kind = fkUnsupportedMethod,
         .expected = -1,
         .actual = -1,
         .words = u"unsupported compression method 9 (Deflate64)"},
        {.entry = WithRaw("bz.txt", 12, deflated, text),
         .native = 8,
         .kind = fkUnsupportedMethod,
         .expected = -1,
         .actual = -1,
         .words = u"unsupported compression method 12 (BZip2)"},
        {.entry = WithRaw("lzma.txt", 14, deflated, text),
         .native = 8,
         .kind = fkUnsupportedMethod,
         .expected = -1,
         .actual = -1,
         .words = u"unsupported compression method 14 (LZMA)"},
        {.entry = WithRaw("zstd.txt", 93, deflated, text),
         .native = 8,
         .kind = fkUnsupportedMethod,
         .expected = -1,
         .actual = -1,
         .words = u"unsupported compression method 93 (Zstandard)"},
        {.entry = WithRaw("xz.txt", 95, deflated, text),
         .native = 8,
         .kind = fkUnsupportedMethod,
         .expected = -1,
         .actual = -1,
         .words = u"unsupported compression method 95 (XZ)"},
        {.entry = WithRaw("ppmd.txt", 98, deflated, text),
         .native = 8,
         .kind = fkUnsupportedMethod,
         .expected = -1,
         .actual = -1,
         .words = u"unsupported compression method 98 (PPMd)"},
        {.entry = WithRaw("m77.txt", 77, deflated, text),
         .native = 8,
         .kind = fkUnsupportedMethod,
         .expected = -1,
         .actual = -1,
         .words = u"unsupported compression method 77"},
    };
    // Each case's entry is added in table order, which is the order the failures must arrive in.
    ZipBuilder b;
    for (const Case& c : cases) {
        b.Add(c.entry);
    }
    Open(b);
    RecordFailures();
    arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    // This is an ASSERT so the test stops before the loop indexes failures by the case index when
    // the counts differ.
    ASSERT_EQ(failures.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Failure& f = failures[i];
        // Every check below then names the entry it was made for.
        SCOPED_TRACE(c.entry.name);
        EXPECT_EQ(f.name, c.entry.name);
        EXPECT_EQ(f.native, c.native);
        EXPECT_EQ(f.reason.Kind, c.kind);
        // A value of -1 in the table skips these comparisons.
        if (c.expected >= 0) {
            EXPECT_EQ(f.reason.Expected, c.expected);
        }
        if (c.actual >= 0) {
            EXPECT_EQ(f.reason.Actual, c.actual);
        }
        // Both sides are converted to UTF-8 and compared as narrow strings.
        EXPECT_EQ(ToUtf8(DescribeFailure(f.reason)), ToUtf8(c.words));
    }
    // The bomb stopped at the first output beyond the declared size.
    EXPECT_GT(failures[2].reason.Actual, 10);
}

// The messages themselves stay as they were.
TEST_F(FailureReasonTest, TheComponentMessageIsUnchanged) {
    ZipEntry crc = ZipEntry::Stored("crc.txt", "hello");
    // A directory CRC of 1 cannot match "hello", so extraction must throw.
    crc.crc = 1;
    // This name becomes the "Archiver:" prefix of the message checked below.
    arc.SetName(u"Archiver");
    Open(ZipBuilder().Add(crc));
    TMemoryStream mem;
    try {
        arc.ExtractToStream(u"crc.txt", mem);
        // Reached only if no exception was thrown.
        FAIL() << "no error";
    } catch (const EZAException& e) {
        // The exact text, including the native code printed as 00008, must stay the same now that
        // a reason is recorded as well.
        EXPECT_STREQ(e.what(), "Archiver: Invalid size or check sum of file or unsupported "
                               "compression format - Native error: 00008");
    }
    // The reason can still be read after the exception has left the call.
    EXPECT_EQ(arc.FailureReason().Kind, fkCrcMismatch);
}

// A single-entry extraction starts afresh; kept corrupted data still says why;
// a cancel is not a failure of the data.
TEST_F(FailureReasonTest, SingleEntriesCorruptedKeptAndCancelled) {
    ZipEntry crc = ZipEntry::Stored("crc.txt", "hello");
    crc.crc = 1;
    Open(ZipBuilder()
             .Add(crc)
             .AddStored("good.txt", "good")
             .AddStored("big.txt", std::string(200000, 'b')));
    TMemoryStream mem;
    // The first call fails and leaves a CRC reason behind.
    EXPECT_THROW(arc.ExtractToStream(u"crc.txt", mem), EZAException);
    EXPECT_EQ(arc.FailureReason().Kind, fkCrcMismatch);
    // A successful extraction resets the reason to fkNone, so each ExtractToStream starts with a
    // clear reason.
    arc.ExtractToStream(u"good.txt", mem);
    EXPECT_EQ(arc.FailureReason().Kind, fkNone);

    // With corrupted files allowed the call does not throw, yet the reason still records the
    // mismatch and the CRC the data gives.
    arc.SetExtractCorruptedFiles(true);
    arc.ExtractToStream(u"crc.txt", mem);
    EXPECT_EQ(arc.FailureReason().Kind, fkCrcMismatch);
    EXPECT_EQ(arc.FailureReason().Actual, 0x3610a686);
    // Switched back off so the cancel step below runs with the default setting.
    arc.SetExtractCorruptedFiles(false);

    // The handler cancels at the first progress event in the ppProcess phase. The cancelled call
    // is not expected to throw, and the reason must stay fkNone because a cancel is not a fault in
    // the data.
    arc.SetOnFileProgress([](TZABaseArchiver*, const std::u16string&, double, TZAProcessOperation,
                             TZAProgressPhase phase,
                             bool& cancel) { cancel = phase == ppProcess; });
    arc.ExtractToStream(u"big.txt", mem);
    EXPECT_EQ(arc.FailureReason().Kind, fkNone);
}

// An entry that fails before its data is reached (its volume is missing)
// does not inherit the cause of the entry before it.
TEST_F(FailureReasonTest, AFailureBeforeTheDataLeavesNoOldCause) {
    ZipEntry bad = ZipEntry::Deflated("bad.txt", "small text");
    bad.crc = 1;
    // The 200000-byte stored entry spans several 65536-byte volumes, so bad.txt lies beyond the
    // first volume. At least four volumes are required.
    const std::vector<std::string> volumes =
        ZipBuilder().AddStored("big.bin", std::string(200000, 'b')).Add(bad).BuildSplit(65536);
    ASSERT_GE(volumes.size(), 4u);
    // Volumes 1 to n-2 are written as set.z02 onward. Volume 0, which would be set.z01, is never
    // written, and the last volume becomes set.zip.
    for (size_t i = 1; i + 1 < volumes.size(); ++i) { // set.z01 is missing
        WriteNative(Native("set.z0" + std::to_string(i + 1)), volumes[i]);
    }
    WriteNative(Native("set.zip"), volumes.back());
    TZipArchiver set;
    set.SetFileName(u"set.zip");
    set.OpenArchive(TZABaseArchiver::ModeReadOnly);
    TMemoryStream mem;
    // bad.txt lies in volumes that exist, so its data is read and fails on the CRC.
    EXPECT_THROW(set.ExtractToStream(u"bad.txt", mem), EZAException);
    EXPECT_EQ(set.FailureReason().Kind, fkCrcMismatch);
    // big.bin begins in the missing volume, so it fails with native 45 before any data is read.
    // The reason must then be fkNone, not the CRC cause left over from bad.txt.
    try {
        set.ExtractToStream(u"big.bin", mem);
        FAIL() << "no error";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError(), 45);
    }
    EXPECT_EQ(set.FailureReason().Kind, fkNone);
}

// An archive cut short while it is open: the entry's data ends early.
TEST_F(FailureReasonTest, AnArchiveThatShrinksWhileOpenIsAShortRead) {
    // Larger than the stream's buffers, so the data is read from the file.
    std::string big(3000000, '\0');
    // The index formula gives varied bytes, so the stored data is not one repeated value.
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 7919) >> 5);
    }
    ZipLayout layout;
    // The layout receives the offset and size of each local header.
    WriteNative(Native("a.zip"), ZipBuilder().AddStored("big.bin", big).Build(&layout));
    arc.SetFileName(u"a.zip");
    arc.OpenArchive(TZABaseArchiver::ModeReadOnly);
    // This is the offset of the first data byte of big.bin.
    const int64_t dataStart = layout.localHeaders[0] + layout.localHeaderSizes[0];
    // The file is truncated after opening, so the directory has already been read. 100000 data
    // bytes remain, which become Actual against an Expected of 3000000.
    ASSERT_EQ(truncate(Native("a.zip").c_str(), dataStart + 100000), 0);
    TMemoryStream mem;
    EXPECT_THROW(arc.ExtractToStream(u"big.bin", mem), EZAException);
    const TZAFailureReason& r = arc.FailureReason();
    EXPECT_EQ(r.Kind, fkShortRead);
    EXPECT_EQ(r.Expected, 3000000);
    EXPECT_EQ(r.Actual, 100000);
    EXPECT_EQ(ToUtf8(DescribeFailure(r)),
              "short read: the archive ends after 100000 of the entry's 3000000 bytes of stored "
              "data");
}

// A piece of an archive cut into x.zip.001, x.zip.002, ... cannot be opened;
// the object says why and how to join the pieces.
TEST_F(FailureReasonTest, NumberedSplitPiecesSayHowToJoinThem) {
    const std::string whole =
        ZipBuilder().AddStored("a.txt", std::string(3000, 'a')).AddStored("b.txt", "b").Build();
    // Three pieces of this size cover the whole archive. For example, a 3300-byte archive gives
    // 1101, 1101 and 1098 bytes, since substr stops at the end.
    const size_t piece = whole.size() / 3 + 1;
    for (int i = 0; i < 3; ++i) {
        WriteNative(Native("x.zip.00" + std::to_string(i + 1)),
                    whole.substr(static_cast<size_t>(i) * piece, piece));
    }
    // Both the first and the last piece are recognized from their names alone.
    for (const char16_t* name : {u"x.zip.001", u"x.zip.003"}) {
        TZipArchiver a;
        a.SetFileName(name);
        // With corrupted archives refused, opening a lone piece throws.
        a.SetOpenCorruptedArchives(false);
        EXPECT_THROW(a.OpenArchive(TZABaseArchiver::ModeReadOnly), EZAException);
        EXPECT_EQ(a.FailureReason().Kind, fkSplitVolumeNaming);
        EXPECT_EQ(ToUtf8(DescribeFailure(a.FailureReason())),
                  "this is one piece of an archive split into numbered pieces (x.zip.001, "
                  "x.zip.002, ...), a naming that is not supported; join the pieces in order "
                  "into one file (for example: cat x.zip.0?? > x.zip) and open that");
    }
    // Another damaged archive gets no such advice.
    WriteNative(Native("y.zip"), whole.substr(0, piece));
    TZipArchiver y;
    y.SetFileName(u"y.zip");
    y.SetOpenCorruptedArchives(false);
    // y.zip is the same damaged first piece under a plain name, so no split-naming reason is
    // recorded.
    EXPECT_THROW(y.OpenArchive(TZABaseArchiver::ModeReadOnly), EZAException);
    EXPECT_EQ(y.FailureReason().Kind, fkNone);
}

// From these cases, three or more digits after the last dot count, including four as in
// x.zip.1234. Two digits, a letter among the digits, or digits with no dot before them do not
// count. A backslash directory prefix makes no difference.
TEST(FailureWords, NumberedSplitPieceNames) {
    const struct {
        const char16_t* name;
        bool piece;
    } cases[] = {
        {u"x.zip.001", true},  {u"dir\\x.zip.002", true}, {u"x.001", true},
        {u"x.zip.1234", true}, {u"x.zip.01", false},      {u"x.zip", false},
        {u"x.z01", false},     {u"001", false},           {u"x.zip.00a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNumberedSplitPieceName(c.name), c.piece) << ToUtf8(c.name);
    }
}

} // namespace
} // namespace za::test

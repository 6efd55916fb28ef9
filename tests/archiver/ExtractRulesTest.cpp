// Extraction rules that had no test of their own: the time rules of the
// overwrite modes, where a cancel can come from and that it survives the end
// events, the stored attributes on the written file, the password probe, and
// two archive objects on two threads under the process-wide lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ArchiverTestUtil.h"
#include "archiver/ZipArchiver.h"
#include "crypto/ZAZipCrypt.h"
#include "platform/Files.h"
#include "support/ZipBuilder.h"

namespace za::test {
namespace {

using Event = std::tuple<std::string, TZAProgressPhase>;

class ExtractRulesTest : public ArchiveTest {
protected:
    // Records every progress event; `cancel` decides what a handler answers.
    void Record(std::function<bool(const Event&)> cancel) {
        arc.SetOnOverallProgress([this, cancel](TZABaseArchiver*, double, TZAProcessOperation,
                                                TZAProgressPhase ph, bool& c) {
            events.emplace_back("overall", ph);
            c = cancel(events.back());
        });
        arc.SetOnFileProgress([this, cancel](TZABaseArchiver*, const std::u16string& name, double,
                                             TZAProcessOperation, TZAProgressPhase ph, bool& c) {
            events.emplace_back(ToUtf8(name), ph);
            c = cancel(events.back());
        });
    }
    std::vector<Event> events;
};

// The entries' time is the builder's default, 2025-04-14 15:18:54.
constexpr int32_t EntryTime = (0x5A8E << 16) | 0x7A5B;
constexpr int32_t Older = 0x4A21 << 16; // 2017-01-01
constexpr int32_t Newer = 0x6421 << 16; // 2030-01-01

TEST_F(ExtractRulesTest, OverwriteByTime) {
    const struct {
        TZAOverwriteMode mode;
        int32_t existing; // the existing file's time
        const char* after;
    } cases[] = {
        {.mode = omIfNewer, .existing = Older, .after = "new"},
        {.mode = omIfNewer, .existing = EntryTime, .after = "old"}, // equal times: kept
        {.mode = omIfNewer, .existing = Newer, .after = "old"},
        {.mode = omIfOlder, .existing = Older, .after = "old"},
        {.mode = omIfOlder, .existing = EntryTime, .after = "old"},
        {.mode = omIfOlder, .existing = Newer, .after = "new"},
    };
    MakeDir("out");
    Open(ZipBuilder().AddStored("f.txt", "new"));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << std::hex << c.existing);
        WriteNative(Native("out/f.txt"), "old");
        ASSERT_TRUE(FileSetDate(u"out\\f.txt", c.existing));
        ASSERT_EQ(FileAge(u"out\\f.txt"), c.existing);
        arc.Options().SetOverwriteMode(c.mode);
        arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
        EXPECT_EQ(ReadNative(Native("out/f.txt")), c.after);
        EXPECT_EQ(arc.NotExtractedFileCount(), 0); // a kept file is no failure
    }
}

TEST_F(ExtractRulesTest, CancelPoints) {
    const struct {
        const char* what;
        Event cancelAt;
        // Events before the cancelling one are the same in every case.
        std::vector<Event> want;
        std::vector<std::string> written;
    } cases[] = {
        {.what = "the opening overall event: nothing more, not even the closing event",
         .cancelAt = {"overall", ppStart},
         .want = {{"overall", ppStart}},
         .written = {}},
        {.what = "the second file's start: it is not written, the third is not visited",
         .cancelAt = {"b.txt", ppStart},
         .want = {{"overall", ppStart},
                  {"a.txt", ppStart},
                  {"a.txt", ppProcess},
                  {"overall", ppProcess},
                  {"a.txt", ppEnd},
                  {"b.txt", ppStart},
                  {"overall", ppEnd}},
         .written = {"a.txt"}},
    };
    Open(ZipBuilder().AddStored("a.txt", "A").AddStored("b.txt", "B").AddStored("c.txt", "C"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = "out" + std::to_string(&c - cases);
        arc.SetBaseDir(FromUtf8(out));
        events.clear();
        Record([&](const Event& e) { return e == c.cancelAt; });
        arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
        EXPECT_EQ(events, c.want);
        EXPECT_EQ(ListDir(Native(out)), c.written);
        EXPECT_EQ(arc.ProcessedFileNo(), static_cast<int32_t>(c.written.size()));
    }
}

// A cancel during the data stops the run even when the end events' handlers
// answer "go on": their answer cannot undo it.
TEST_F(ExtractRulesTest, ACancelSurvivesTheEndEvents) {
    Open(ZipBuilder().AddStored("a.txt", std::string(200000, 'a')).AddStored("b.txt", "B"));
    Record([](const Event& e) { return e == Event{"a.txt", ppProcess}; });
    arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    const std::vector<Event> want = {{"overall", ppStart},
                                     {"a.txt", ppStart},
                                     {"a.txt", ppProcess},
                                     {"a.txt", ppEnd},
                                     {"overall", ppEnd}};
    EXPECT_EQ(events, want);
    EXPECT_EQ(ListDir(Native("out")), std::vector<std::string>{}); // a.txt deleted, b.txt never
    EXPECT_EQ(arc.ProcessedFileNo(), 0);
}

TEST_F(ExtractRulesTest, StoredAttributesReachTheFileUnlessSetAttributesIsOff) {
    ZipEntry readOnly = ZipEntry::Stored("ro.txt", "R");
    readOnly.externalAttr = faReadOnly | faArchive;
    Open(ZipBuilder().Add(readOnly));
    for (bool setAttributes : {true, false}) {
        SCOPED_TRACE(setAttributes);
        const std::string out = setAttributes ? "set" : "left";
        arc.SetBaseDir(FromUtf8(out));
        arc.Options().SetSetAttributes(setAttributes);
        arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
        ASSERT_EQ(ReadNative(Native(out + "/ro.txt")), "R");
        EXPECT_EQ((FileGetAttr(FromUtf8(out + "\\ro.txt")) & faReadOnly) != 0, setAttributes);
    }
}

// A wrong password whose check byte happens to match the entry's: the probe
// decodes the entry to find out, without a password event and without
// touching the archive's own password.
TEST_F(ExtractRulesTest, PasswordProbeWithAWrongPasswordThatPassesTheCheckByte) {
    const std::string bytes = ReadNative(std::string(ZA_FIXTURES_DIR) + "/crypto/classic.zip");
    WriteNative(Native("c.zip"), bytes);
    // hello.txt's local header, then its 12-byte encryption header.
    const size_t lh = bytes.find("PK\3\4");
    ASSERT_NE(lh, std::string::npos);
    auto le16 = [&](size_t at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                     (static_cast<uint8_t>(bytes[at + 1]) << 8));
    };
    const uint16_t flags = le16(lh + 6), time = le16(lh + 10);
    const uint32_t crc = le16(lh + 14) | (uint32_t{le16(lh + 16)} << 16);
    uint8_t header[ZipCryptHeaderSize];
    std::copy_n(bytes.begin() +
                    static_cast<std::ptrdiff_t>(lh + 30 + le16(lh + 26) + le16(lh + 28)),
                ZipCryptHeaderSize, header);
    std::string wrong;
    for (int i = 0; wrong.empty() && i < 100000; ++i) {
        TZipCryptKeys keys{};
        const std::string candidate = "wrong" + std::to_string(i);
        if (ZipCryptCheckHeaderBlock(header, candidate, keys, crc, time, flags)) {
            wrong = candidate;
        }
    }
    ASSERT_FALSE(wrong.empty());

    TZipArchiver a;
    a.SetFileName(u"c.zip");
    a.OpenArchive(TZABaseArchiver::ModeReadOnly);
    a.SetPassword("mine");
    int asked = 0;
    a.SetOnPassword([&](TZABaseArchiver*, const std::u16string&, std::string&, bool&) { ++asked; });
    EXPECT_FALSE(a.IsFilePasswordValid(u"hello.txt", wrong));
    EXPECT_TRUE(a.IsFilePasswordValid(u"hello.txt", "PW"));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(a.Password(), "mine");
}

// Two archive objects extracting on two threads: the second run starts while
// the first is under way, and waits for it at the process-wide lock.
TEST_F(ExtractRulesTest, TwoObjectsOnTwoThreadsRunOneAfterTheOther) {
    ZipBuilder b;
    for (int i = 0; i < 20; ++i) {
        b.AddStored(std::string("f").append(std::to_string(i)).append(".txt"),
                    std::string(1000, 'x'));
    }
    WriteNative(Native("a.zip"), b.Build());
    std::mutex logLock;
    std::vector<std::string> log; // "A" or "B" for every event, in order
    auto object = [&](TZipArchiver& o, const char* who, const char* out) {
        o.SetFileName(u"a.zip");
        o.OpenArchive(TZABaseArchiver::ModeReadOnly);
        o.SetBaseDir(FromUtf8(out));
        auto note = [&, who] {
            std::lock_guard<std::mutex> g(logLock);
            log.emplace_back(who);
        };
        o.SetOnFileProgress([note](TZABaseArchiver*, const std::u16string&, double,
                                   TZAProcessOperation, TZAProgressPhase, bool&) {
            note();
            std::this_thread::yield(); // give the other thread every chance to interleave
        });
        o.SetOnOverallProgress([note](TZABaseArchiver*, double, TZAProcessOperation,
                                      TZAProgressPhase, bool&) { note(); });
    };
    TZipArchiver first, second;
    object(first, "A", "outA");
    object(second, "B", "outB");
    std::thread other;
    std::atomic<bool> started{false};
    first.SetOnConfirmProcessFile(
        [&](TZABaseArchiver*, const std::u16string&, TZAProcessOperation, bool& confirm) {
            confirm = true;
            if (!started.exchange(true)) {
                other = std::thread([&] { second.ExtractFiles(u"*.*", ZASearchAllAttr, u""); });
            }
        });
    first.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    other.join();
    ASSERT_FALSE(log.empty());
    const size_t firstB = std::find(log.begin(), log.end(), "B") - log.begin();
    EXPECT_EQ(std::count(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(firstB), "A"),
              std::count(log.begin(), log.end(), "A"))
        << "B's events began before A's run ended";
    EXPECT_EQ(ListDir(Native("outA")).size(), 20u);
    EXPECT_EQ(ListDir(Native("outB")).size(), 20u);
}

} // namespace
} // namespace za::test

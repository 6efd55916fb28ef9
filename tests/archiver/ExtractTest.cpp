// Extraction into files and memory: event sequences, failures and the
// failure protocol, the confinement of stored names, the preservation of an
// old file whose replacement fails, output bounds, and encrypted archives.
#include <gtest/gtest.h>

#include <dirent.h>
#include <zlib.h>

#include <string>
#include <tuple>
#include <vector>

#include "ArchiverTestUtil.h"
#include "archiver/ZipArchiver.h"
#include "crypto/ZAAESCryptoTransform.h"
#include "platform/Dialogs.h"
#include "platform/Stream.h"
#include "support/ZipBuilder.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h: the tool help declarations need its types.
#include <tlhelp32.h>
// Macros of windows.h that would rename the platform's own functions.
#undef DeleteFile
#undef GetDriveType
#endif

namespace za::test {
namespace {

// Compresses `data` as raw deflate at level 6. The negative window bits leave out the zlib header
// and checksum, which is the form an entry's raw bytes take. The buffer is deflateBound plus
// slack, so one Z_FINISH call must finish the stream. Setup failures are reported through gtest
// expectations and are not thrown.
std::string RawDeflate(const std::string& data) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // total_out is the count of compressed bytes, so the slack after it is cut off.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// One recorded progress event. `kind` separates the overall stream from a file's events, and
// `progress` is the percentage the handler was given.
struct Event {
    std::string kind; // "overall" or the file name
    TZAProgressPhase phase;
    double progress;
};

// Hooks the archive's progress and failure events into vectors, so each test can compare whole
// sequences after the call returns.
class ExtractTest : public ArchiveTest {
protected:
    // Installs both progress handlers. Only the file handler can cancel, and only at a ppProcess
    // event of the entry named by cancelAt, so a cancel lands during that entry's data and never
    // at a start or end event.
    void Record() {
        arc.SetOnOverallProgress(
            [this](TZABaseArchiver*, double p, TZAProcessOperation, TZAProgressPhase ph, bool&) {
                events.push_back({"overall", ph, p});
            });
        arc.SetOnFileProgress([this](TZABaseArchiver*, const std::u16string& name, double p,
                                     TZAProcessOperation, TZAProgressPhase ph, bool& cancel) {
            events.push_back({ToUtf8(name), ph, p});
            if (ToUtf8(name) == cancelAt && ph == ppProcess) {
                cancel = true;
            }
        });
    }
    // Failures answered with `answer`, their native numbers recorded.
    void Failures(TZAAction answer) {
        // Records name, native error and message of each failure in arrival order. Every failure
        // gets the same answer, usually fxaIgnore, so the run goes on to later entries.
        arc.SetOnProcessFileFailure([this, answer](TZABaseArchiver*, const std::u16string& name,
                                                   TZAProcessOperation, int32_t native, int32_t,
                                                   const std::u16string& message,
                                                   TZAAction& action) {
            failures.emplace_back(ToUtf8(name), native, ToUtf8(message));
            action = answer;
        });
    }

    std::vector<Event> events;
    std::vector<std::tuple<std::string, int32_t, std::string>> failures;
    // Entry whose data event cancels. It starts empty, which matches no entry in the tests that
    // call Record.
    std::string cancelAt;
};

// With no entries the handlers see only the overall start at 0 and the overall end at 100, and no
// file event.
TEST_F(ExtractTest, EmptyArchiveSendsOnlyTheOverallStartAndEnd) {
    Open(ZipBuilder());
    Record();
    arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].phase, ppStart);
    EXPECT_EQ(events[0].progress, 0);
    EXPECT_EQ(events[1].phase, ppEnd);
    EXPECT_EQ(events[1].progress, 100);
}

// 200000 stored bytes are copied in blocks of 65535. The file reports 0 at its start, then 65535,
// 131070 and 196605 bytes as percentages, then 100 after the last 3395 bytes, and 100 again at its
// end event. The folder entry also counts as processed, so the count is 2.
TEST_F(ExtractTest, StoredEntryReportsEveryCopyBlock) {
    const std::string data(200000, 'x');
    ZipBuilder b;
    b.AddStored("big.bin", data);
    b.Add(ZipEntry::Folder("docs/"));
    Open(b);
    Record();
    arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    std::vector<double> file;
    for (const Event& e : events) {
        if (e.kind == "big.bin") {
            file.push_back(e.progress);
        }
    }
    const std::vector<double> want = {
        0, 65535 * 100.0 / 200000, 131070 * 100.0 / 200000, 196605 * 100.0 / 200000, 100, 100};
    ASSERT_EQ(file.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_DOUBLE_EQ(file[i], want[i]) << i;
    }
    EXPECT_EQ(ReadNative(Native("out/big.bin")), data);
    EXPECT_TRUE(std::filesystem::is_directory(Utf8Path(Native("out/docs"))));
    EXPECT_EQ(arc.ProcessedFileNo(), 2);
    EXPECT_EQ(arc.NotExtractedFileCount(), 0);
    // The file time is the stored DOS time read as local time.
    EXPECT_EQ(FileAge(u"out\\big.bin"), (0x5A8E << 16) | 0x7A5B);
}

// Entry i holds 1000·i copies of one letter, so every file differs in size and content.
TEST_F(ExtractTest, CancelInTheThirdOfFiveEntriesStopsTheRun) {
    ZipBuilder b;
    for (int i = 1; i <= 5; ++i) {
        b.AddDeflated(std::string("f").append(std::to_string(i)).append(".txt"),
                      std::string(1000 * i, 'a' + i));
    }
    Open(b);
    Record();
    cancelAt = "f3.txt";
    // f3 cancels at its first data report. f1 and f2 stay, f3 leaves no file, f4 is never
    // reported, and the overall end event still closes the run.
    arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    EXPECT_EQ(ListDir(Native("out")), (std::vector<std::string>{"f1.txt", "f2.txt"}));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, "overall");
    EXPECT_EQ(events.back().phase, ppEnd);
    for (const Event& e : events) {
        EXPECT_NE(e.kind, "f4.txt");
    }
}

// Stored names that would leave the destination fail with 19 (20 for a
// folder) and nothing is written outside it.
TEST_F(ExtractTest, StoredNamesAreConfinedToTheDestination) {
    struct Case {
        std::string name;
        bool folder;
    };
    // Absolute, drive, UNC and parent-climbing names, a doubled separator, and a folder that
    // climbs out.
    const std::vector<Case> cases = {
        {"../evil.txt", false}, {"a/../../evil.txt", false}, {"/abs.txt", false},
        {"c:/x.txt", false},    {"a//b.txt", false},         {"\\\\server\\s\\x.txt", false},
        {"../up/", true},       {"ok/../..", false},
    };
    ZipBuilder b;
    for (const Case& c : cases) {
        b.Add(c.folder ? ZipEntry::Folder(c.name) : ZipEntry::Stored(c.name, "payload"));
    }
    // Added last, so its extraction shows the run went on past every refused name.
    b.AddStored("good.txt", "fine");
    MakeDir("out");
    Open(b);
    Failures(fxaIgnore);
    arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    // There is one failure per case, in archive order, so failures[i] pairs with cases[i].
    ASSERT_EQ(failures.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(std::get<1>(failures[i]), cases[i].folder ? 20 : 19) << cases[i].name;
    }
    EXPECT_EQ(ListDir(Native("out")), std::vector<std::string>{"good.txt"});
    // The test directory holds only the archive and out, so no refused name wrote anything beside
    // or above the destination.
    EXPECT_EQ(ListDir(FDir), (std::vector<std::string>{"a.zip", "out"}));
    EXPECT_EQ(arc.NotExtractedFileCount(), static_cast<int32_t>(cases.size()));
}

// Two entries have empty names, with readable entries between and after them.
TEST_F(ExtractTest, AnEmptyNameFailsAloneAndTheOthersExtract) {
    ZipBuilder b;
    b.AddStored("", "first")
        .AddStored("b.txt", "bee")
        .AddStored("", "again")
        .AddStored("c.txt", "sea");
    MakeDir("out");
    Open(b);
    // All four entries are listed, including the empty names, even though two cannot be written.
    ASSERT_EQ(arc.FileCount(), 4);
    Failures(fxaIgnore);
    arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    // Each empty name fails on its own with 19 and a "Cannot create file" message, and the entries
    // around it still extract.
    ASSERT_EQ(failures.size(), 2u);
    for (const auto& [name, native, message] : failures) {
        EXPECT_EQ(name, "");
        EXPECT_EQ(native, 19);
        EXPECT_NE(message.find("Cannot create file"), std::string::npos) << message;
    }
    EXPECT_EQ(ListDir(Native("out")), (std::vector<std::string>{"b.txt", "c.txt"}));
    EXPECT_EQ(arc.NotExtractedFileCount(), 2);
}

// Names that only Windows cannot hold as they are: device names as any
// component (with or without an extension) and components ending in a dot or
// a space, which Windows would strip so that another entry could land on the
// same file. Windows refuses them through the failure protocol (19, or 20 for
// a folder) and writes nothing for them; POSIX extracts them. A ":" after
// the prefix rules, and a NUL, are refused on both.
TEST_F(ExtractTest, NamesOnlyWindowsCannotHold) {
#ifdef _WIN32
    const bool windows = true;
#else
    const bool windows = false;
#endif
    // Where a case is refused: on no platform, only on Windows, or on every platform.
    enum Refused : uint8_t { kNowhere, kOnWindows, kEverywhere };
    struct Case {
        std::string name;
        bool folder = false;
        Refused refused = kOnWindows;
    };
    // Device names are refused in any letter case, with extensions and with a trailing space as in
    // "prn ". Longer names such as CONSOLE and COM10 are not refused.
    const std::vector<Case> cases = {
        {.name = "a.txt:evil", .refused = kEverywhere},
        {.name = "C:x.txt", .refused = kEverywhere},
        {.name = "sub/x.txt:stream:$DATA", .refused = kEverywhere},
        {.name = std::string("te\0st", 5), .refused = kEverywhere}, // would become "te"
        {.name = "CON"},
        {.name = "nul.txt"},
        {.name = "Aux.tar.gz"},
        {.name = "prn /x.txt"},
        {.name = "d1/COM1/x.txt"},
        {.name = "lpt9.log"},
        {.name = "com3/", .folder = true},
        {.name = "trail."},
        {.name = "trail "},
        {.name = "d2./x.txt"},
        {.name = "d3 /", .folder = true},
        {.name = "CONSOLE.txt", .refused = kNowhere},
        {.name = "COM10.txt", .refused = kNowhere},
        {.name = "a.b.c", .refused = kNowhere},
        {.name = ".hidden", .refused = kNowhere},
    };
    ZipBuilder b;
    for (const Case& c : cases) {
        b.Add(c.folder ? ZipEntry::Folder(c.name) : ZipEntry::Stored(c.name, "payload"));
    }
    MakeDir("out");
    Open(b);
    Failures(fxaIgnore);
    arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    // Builds the expected failures in case order. For each name that extracts, it keeps the first
    // path component, since that is what appears directly under out.
    std::vector<std::pair<std::string, int32_t>> expected;
    std::vector<std::string> written;
    for (const Case& c : cases) {
        if (c.refused == kEverywhere || (c.refused == kOnWindows && windows)) {
            expected.emplace_back(c.name, c.folder ? 20 : 19);
        } else {
            written.push_back(c.name.substr(0, c.name.find('/')));
        }
    }
    std::vector<std::pair<std::string, int32_t>> got;
    // Failure names come back with backslash separators. They are turned into slashes to compare
    // with the stored names.
    for (auto [name, native, message] : failures) {
        std::replace(name.begin(), name.end(), '\\', '/');
        got.emplace_back(name, native);
    }
    EXPECT_EQ(got, expected);
    // Sorted and deduplicated, so two written names under one top folder would count once.
    std::sort(written.begin(), written.end());
    written.erase(std::unique(written.begin(), written.end()), written.end());
    EXPECT_EQ(ListDir(Native("out")), written);
}

// A name set by OnExtractFile is not held to the stored-name rules.
TEST_F(ExtractTest, AHandlerMayStillNameAnyPath) {
    ZipBuilder b;
    b.AddStored("x.txt", "elsewhere");
    MakeDir("other");
    Open(b);
    // The target contains a doubled separator, the same shape that the stored name "a//b.txt" is
    // refused for.
    const std::u16string target = FromNativePath(Native("other")) + u"\\\\y.txt";
    arc.SetOnExtractFile([&](TZABaseArchiver*, std::u16string& name, uint32_t&,
                             const std::string&) { name = target; });
    arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    EXPECT_EQ(ReadNative(Native("other/y.txt")), "elsewhere");
}

// A replacement that fails its check leaves the old file as it was and no
// temporary file behind.
TEST_F(ExtractTest, AFailedReplacementKeepsTheOldFile) {
    // The deflated data is intact but the declared CRC is wrong, so the check fails only after the
    // whole entry has been inflated.
    ZipEntry bad = ZipEntry::Deflated("a.txt", std::string(5000, 'n'));
    bad.crc = 0x12345678;
    ZipBuilder b;
    b.Add(bad);
    MakeDir("out");
    WriteNative(Native("out/a.txt"), "old contents");
    Open(b);
    Failures(fxaIgnore);
    arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    ASSERT_EQ(failures.size(), 1u);
    // The old file is unchanged, and the listing holds only a.txt, so no temporary copy is left.
    EXPECT_EQ(std::get<1>(failures[0]), 8);
    EXPECT_EQ(ReadNative(Native("out/a.txt")), "old contents");
    EXPECT_EQ(ListDir(Native("out")), std::vector<std::string>{"a.txt"});
    // With ExtractCorruptedFiles the data is kept and nothing is reported.
    failures.clear();
    // A second run over the same out directory with the same entry now writes the inflated data
    // and reports no failure.
    arc.SetExtractCorruptedFiles(true);
    arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ReadNative(Native("out/a.txt")), std::string(5000, 'n'));
}

TEST_F(ExtractTest, DataFailuresAndTheirNativeNumbers) {
    const std::string text(3000, 'q');
    const std::string deflated = RawDeflate(text);
    struct Case {
        const char* what;
        ZipEntry entry;
        int32_t native; // 0: extracts
    };
    // Keeps the CRC and sizes declared for `text` but swaps the method and the stored bytes, so
    // only the decoder's handling differs between cases.
    auto withRaw = [&](const char* name, uint16_t method, std::string raw) {
        ZipEntry e = ZipEntry::Deflated(name, text);
        e.method = method;
        e.raw = std::move(raw);
        return e;
    };
    std::vector<Case> cases;
    // Three stray bytes after the end of the deflate stream are tolerated; four make the entry
    // fail with 8.
    cases.push_back({"three bytes after the data", withRaw("t3.txt", 8, deflated + "abc"), 0});
    cases.push_back({"four bytes after the data", withRaw("t4.txt", 8, deflated + "abcd"), 8});
    cases.push_back({"Deflate64", withRaw("d64.txt", 9, deflated), 55});
    cases.push_back({"method 12", withRaw("m12.txt", 12, deflated), 8});
    // sig.txt must stay the fifth case added, because its local header is found at index 4 of the
    // layout.
    ZipEntry sig = ZipEntry::Deflated("sig.txt", text);
    cases.push_back({"damaged local signature", sig, 0});
    ZipEntry dd = ZipEntry::Deflated("dd.txt", text);
    dd.dataDescriptor = true;
    cases.push_back({"data descriptor", dd, 0});
    ZipEntry z64 = ZipEntry::Deflated("z64.txt", text);
    z64.zip64 = true;
    cases.push_back({"ZIP64 sizes", z64, 0});
    // 3000000 zero bytes inflate far past the declared 10, and the entry fails with 8.
    ZipEntry big = ZipEntry::Deflated("bomb.txt", std::string(3000000, 0));
    big.uncompSize = 10; // declares far less than it inflates to
    cases.push_back({"output beyond the declared size", big, 8});

    ZipBuilder b;
    for (const Case& c : cases) {
        b.Add(c.entry);
    }
    ZipLayout layout;
    std::string bytes = b.Build(&layout);
    // localHeaders follow the order of addition. Overwriting the first byte of sig.txt's header
    // breaks only its local signature, and the case still expects the entry to extract.
    bytes[static_cast<size_t>(layout.localHeaders[4])] = 'X'; // sig.txt
    WriteNative(Native("a.zip"), bytes);
    arc.SetFileName(u"a.zip");
    arc.OpenArchive();
    arc.SetBaseDir(u"out");
    Failures(fxaIgnore);
    arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    // Failures arrive in archive order, so `next` walks them alongside the failing cases.
    size_t next = 0;
    for (const Case& c : cases) {
        const std::string name = c.entry.name;
        if (c.native == 0) {
            EXPECT_EQ(ReadNative(Native("out/" + name)), text) << c.what;
        } else {
            ASSERT_LT(next, failures.size()) << c.what;
            EXPECT_EQ(std::get<0>(failures[next]), name) << c.what;
            EXPECT_EQ(std::get<1>(failures[next]), c.native) << c.what;
            ++next;
            struct stat st {};
            // A nonzero stat result means the failed entry left no file.
            EXPECT_NE(stat(Native("out/" + name).c_str(), &st), 0) << c.what;
        }
    }
    // No failure arrived beyond the ones the cases expect.
    EXPECT_EQ(next, failures.size());
    // Deflate64's message carries no component name but the native suffix.
    for (const auto& f : failures) {
        if (std::get<1>(f) == 55) {
            EXPECT_EQ(std::get<2>(f),
                      "Deflate64 compression method is not supported - Native error: 00055");
        }
    }
}

// Extraction into memory also stops at the declared size. It throws native 8, and at most 10 bytes
// reach the stream.
TEST_F(ExtractTest, ABombIsCutAtTheDeclaredSizeInMemoryToo) {
    ZipEntry big = ZipEntry::Deflated("bomb.txt", std::string(5000000, 0));
    big.uncompSize = 10;
    ZipBuilder b;
    b.Add(big);
    Open(b);
    TMemoryStream mem;
    try {
        arc.ExtractToStream(u"bomb.txt", mem);
        FAIL() << "no error";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError(), 8);
    }
    EXPECT_LE(mem.Size(), 10);
}

// Calls 1 and 2 answer retry and call 3 aborts. bad.txt is started three times and after.txt is
// never reached, so both count as not extracted, yet the overall end event is still sent.
TEST_F(ExtractTest, RetryIgnoreAndAbort) {
    ZipEntry bad = ZipEntry::Stored("bad.txt", "data");
    bad.crc = 1;
    ZipBuilder b;
    b.Add(bad);
    b.AddStored("after.txt", "after");
    Open(b);
    int calls = 0;
    arc.SetOnProcessFileFailure([&](TZABaseArchiver*, const std::u16string&, TZAProcessOperation,
                                    int32_t, int32_t, const std::u16string&, TZAAction& action) {
        ++calls;
        action = calls < 3 ? fxaRetry : fxaAbort;
    });
    Record();
    arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    EXPECT_EQ(calls, 3);
    int starts = 0;
    for (const Event& e : events) {
        starts += e.kind == "bad.txt" && e.phase == ppStart;
    }
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(ListDir(Native("out")), std::vector<std::string>{});
    EXPECT_EQ(events.back().phase, ppEnd);
    EXPECT_EQ(arc.NotExtractedFileCount(), 2);
}

// The first run cancels during good.txt. The later ExtractToStream, with no handlers, must still
// fail bad.txt's CRC with 8, so the earlier cancel does not carry over and let unchecked data
// through.
TEST_F(ExtractTest, AStaleCancelDoesNotPassDamagedData) {
    ZipEntry bad = ZipEntry::Stored("bad.txt", "data");
    bad.crc = 1;
    ZipBuilder b;
    b.AddStored("good.txt", std::string(100, 'g'));
    b.Add(bad);
    Open(b);
    Record();
    cancelAt = "good.txt";
    arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    arc.SetOnFileProgress(nullptr);
    arc.SetOnOverallProgress(nullptr);
    TMemoryStream mem;
    try {
        arc.ExtractToStream(u"bad.txt", mem);
        FAIL() << "damaged entry passed";
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError(), 8);
    }
}

TEST_F(ExtractTest, OverwriteModes) {
    ZipBuilder b;
    b.AddStored("f.txt", "new");
    b.AddStored("g.txt", "new");
    MakeDir("out");
    Open(b);
    // `after` is the mode the options hold after the run, because a to-all answer changes it.
    struct Case {
        TZAOverwriteMode mode;
        std::vector<TModalResult> answers;
        std::string f, g;
        TZAOverwriteMode after;
    };
    // Prompt answers are used in archive order, f.txt first. YesToAll becomes omAlways and NoToAll
    // becomes omNever for later runs.
    const std::vector<Case> cases = {
        {omAlways, {}, "new", "new", omAlways},
        {omNever, {}, "old", "old", omNever},
        {omPrompt, {mrYes, mrNo}, "new", "old", omPrompt},
        {omPrompt, {mrYesToAll}, "new", "new", omAlways},
        {omPrompt, {mrNoToAll}, "old", "old", omNever},
        {omIfNewer,
         {},
         "new",
         "new",
         omIfNewer}, // the existing files are made older than the entries below
    };
    for (const Case& c : cases) {
        // Each case starts from freshly written old files, so earlier cases do not leak into later
        // ones.
        WriteNative(Native("out/f.txt"), "old");
        WriteNative(Native("out/g.txt"), "old");
        if (c.mode == omIfNewer) {
            // Existing files older than the entries get replaced.
            FileSetDate(u"out\\f.txt", (0x4A21 << 16)); // 2017
            FileSetDate(u"out\\g.txt", (0x4A21 << 16));
        }
        // Queued answers become the dialog source only while `scope` is alive, which is this
        // iteration.
        TScriptedDialogs dialogs;
        for (TModalResult r : c.answers) {
            dialogs.Push(r);
        }
        TDialogsScope scope(&dialogs);
        arc.Options().SetOverwriteMode(c.mode);
        arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
        EXPECT_EQ(ReadNative(Native("out/f.txt")), c.f) << int(c.mode);
        EXPECT_EQ(ReadNative(Native("out/g.txt")), c.g) << int(c.mode);
        EXPECT_EQ(arc.Options().OverwriteMode(), c.after) << int(c.mode);
        // Every queued answer was used, so a to-all answer stops further questions after the first
        // file.
        EXPECT_EQ(dialogs.Pending(), 0u);
        if (!c.answers.empty()) {
            EXPECT_EQ(ToUtf8(dialogs.questions[0].text),
                      "Overwrite file \"out\\f.txt\" with \"f.txt\"");
        }
    }
}

// The 7-Zip AES-128, -192 and -256 and Info-ZIP classic fixtures: a wrong password asks
// with the wrong one shown, the handler's answer serves the later entries.
TEST_F(ExtractTest, EncryptedFixturesWithPasswordEvents) {
    // The text the fixtures' lorem.txt is compared with: 40 numbered lines.
    const std::string lorem = [] {
        std::string s;
        for (int i = 0; i < 40; ++i) {
            s += "Lorem ipsum dolor sit amet, line " + std::to_string(i) + " of the test text.\n";
        }
        return s;
    }();
    for (const char* fixture : {"aes128.zip", "aes192.zip", "aes256.zip", "classic.zip"}) {
        const std::string src = std::string(ZA_FIXTURES_DIR) + "/crypto/" + fixture;
        WriteNative(Native(fixture), ReadNative(src));
        TZipArchiver a;
        a.SetFileName(FromNativePath(Native(fixture)));
        a.OpenArchive(64);
        a.SetBaseDir(FromNativePath(Native(std::string("out-") + fixture)));
        a.SetPassword("wrong");
        std::vector<std::string> shown;
        // The handler records the password it is shown, which is the wrong one set above, and
        // answers "PW".
        a.SetOnPassword([&](TZABaseArchiver*, const std::u16string&, std::string& pw, bool& skip) {
            shown.push_back(pw);
            pw = "PW";
            skip = false;
        });
        a.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
        // The password event fires once, so the handler's "PW" stays in use for the later entry.
        EXPECT_EQ(shown, std::vector<std::string>{"wrong"}) << fixture;
        const std::string out = Native(std::string("out-") + fixture);
        EXPECT_EQ(ReadNative(out + "/hello.txt"), "Hello, encrypted world!\n") << fixture;
        EXPECT_EQ(ReadNative(out + "/lorem.txt"), lorem) << fixture;
        EXPECT_EQ(a.NotExtractedFileCount(), 0);
        EXPECT_TRUE(a.IsFilePasswordValid(u"hello.txt", "PW"));
        EXPECT_FALSE(a.IsFilePasswordValid(u"hello.txt", "nope"));

        // Cancel skips every entry; nothing is written.
        TZipArchiver c;
        c.SetFileName(FromNativePath(Native(fixture)));
        c.OpenArchive(64);
        c.SetBaseDir(FromNativePath(Native(std::string("skip-") + fixture)));
        // Skipping at the password event is done per entry. Both entries count as not extracted
        // and as skipped, and nothing is written.
        c.SetOnPassword(
            [](TZABaseArchiver*, const std::u16string&, std::string&, bool& skip) { skip = true; });
        c.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
        EXPECT_EQ(ListDir(Native(std::string("skip-") + fixture)), std::vector<std::string>{});
        EXPECT_EQ(c.NotExtractedFileCount(), 2);
        EXPECT_EQ(c.SkippedFileCount(), 2);
    }
}

TEST_F(ExtractTest, FlippedCiphertextFailsTheEntry) {
    for (const char* fixture : {"aes256.zip", "classic.zip"}) {
        std::string bytes = ReadNative(std::string(ZA_FIXTURES_DIR) + "/crypto/" + fixture);
        // Find hello.txt's data: after its local header, name and extra field.
        const size_t lh = bytes.find("PK\3\4");
        // Name and extra-field lengths are little-endian at offsets 26 and 28 of the local header.
        // The stored data begins at offset 30 plus both lengths.
        const size_t nameLen = static_cast<uint8_t>(bytes[lh + 26]) | (bytes[lh + 27] << 8);
        const size_t extraLen = static_cast<uint8_t>(bytes[lh + 28]) | (bytes[lh + 29] << 8);
        // Flips one bit 20 bytes into the stored data. That is past the 12-byte classic header and
        // past the 18 bytes of AES-256 salt and verifier, so the ciphertext itself changes.
        bytes[lh + 30 + nameLen + extraLen + 20] ^= 0x01;
        WriteNative(Native(fixture), bytes);
        TZipArchiver a;
        a.SetFileName(FromNativePath(Native(fixture)));
        a.OpenArchive(64);
        a.SetPassword("PW");
        TMemoryStream mem;
        try {
            a.ExtractToStream(u"hello.txt", mem);
            ADD_FAILURE() << fixture << ": no error";
        } catch (const EZAException& e) {
            EXPECT_EQ(e.NativeError(), 8) << fixture;
        }
        // AES entries are judged by their authentication code, classic ones by the CRC.
        EXPECT_EQ(a.FailureReason().Kind,
                  std::string(fixture) == "aes256.zip" ? fkAuthFailed : fkCrcMismatch)
            << fixture;
    }
}

TEST_F(ExtractTest, MemoryRangesAndStrings) {
    std::string big(3000000, '\0');
    // A non-repeating byte pattern, so a read from the wrong offset would not match.
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 7919) >> 5);
    }
    ZipBuilder b;
    b.AddDeflated("big.bin", big);
    b.AddStored("cyr.txt", "\xC0\xC1");
    Open(b);
    char buf[100];
    // Reads 100 bytes from offset 2500000 of the inflated data. The decoder has to run through the
    // skipped part to reach them.
    arc.ExtractToBuffer(u"big.bin", buf, 100, 2500000);
    EXPECT_EQ(std::string(buf, 100), big.substr(2500000, 100));
    arc.ExtractToBuffer(u"big.bin", buf, 10, 0);
    EXPECT_EQ(std::string(buf, 10), big.substr(0, 10));
    // An offset equal to the entry's size leaves nothing to read and throws EReadError.
    EXPECT_THROW(arc.ExtractToBuffer(u"big.bin", buf, 10, 3000000), EReadError);
    std::u16string text;
    arc.ExtractToString(u"cyr.txt", text);
    // Each stored byte comes back as one UTF-16 unit.
    EXPECT_EQ(text, u"\u0410\u0411");
    TMemoryStream mem;
    // The stream already holds 100 bytes, and extraction appends after them, giving 102.
    mem.WriteBuffer(std::string(100, 'p').data(), 100);
    arc.ExtractToStream(u"cyr.txt", mem);
    EXPECT_EQ(mem.Size(), 102);
    try {
        // Asking for a name that is not in the archive fails with native 15.
        arc.ExtractToStream(u"missing.txt", mem);
        ADD_FAILURE();
    } catch (const EZAException& e) {
        EXPECT_EQ(e.NativeError(), 15);
    }
}

TEST_F(ExtractTest, ExtractToStreamEventSequence) {
    ZipBuilder b;
    b.AddStored("docs/a.txt", std::string(70000, 'a'));
    Open(b);
    Record();
    TMemoryStream mem;
    // The name is given with a backslash and still finds the entry stored as docs/a.txt. Events
    // report it in that backslash form, and the file sends no ppStart event.
    arc.ExtractToStream(u"docs\\a.txt", mem);
    std::vector<std::tuple<std::string, TZAProgressPhase, double>> got;
    for (const Event& e : events) {
        got.emplace_back(e.kind, e.phase, e.progress);
    }
    // 65535 of 70000 bytes is about 93.62 percent. With a single entry, the overall progress
    // equals the file's.
    const double first = 65535 * 100.0 / 70000;
    const double overallFirst = first; // (file fraction + 0 done) / 1 entry
    const std::vector<std::tuple<std::string, TZAProgressPhase, double>> want = {
        {"overall", ppStart, 0},
        {"docs\\a.txt", ppProcess, first},
        {"overall", ppProcess, overallFirst},
        {"docs\\a.txt", ppProcess, 100},
        {"overall", ppProcess, 100},
        {"docs\\a.txt", ppEnd, 100},
        {"overall", ppEnd, 100}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(mem.Size(), 70000);
    // An entry that is not encrypted accepts any password.
    EXPECT_TRUE(arc.IsFilePasswordValid(u"docs\\a.txt", "anything")); // not encrypted
}

TEST_F(ExtractTest, TestFilesReportsTheDamagedEntryOnly) {
    ZipEntry bad = ZipEntry::Stored("second.txt", "data");
    bad.crc = 7;
    ZipBuilder b;
    b.AddDeflated("first.txt", "one");
    b.Add(bad);
    b.AddDeflated("third.txt", "three");
    Open(b);
    Failures(fxaIgnore);
    // TestFiles runs twice, first through FileMasks and then with an explicit mask. Each run
    // reports second.txt once, which gives two failures.
    arc.FileMasks().Add(u"*.*");
    arc.TestFiles();
    arc.TestFiles(u"*.*", ZASearchAllAttr, u"");
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(std::get<0>(failures[0]), "second.txt");
    EXPECT_EQ(std::get<1>(failures[0]), 8);
    // Testing writes nothing: out is empty and the directory holds only the archive.
    EXPECT_EQ(ListDir(Native("out")), std::vector<std::string>{});
    EXPECT_EQ(ListDir(FDir), std::vector<std::string>{"a.zip"});
    EXPECT_TRUE(arc.IsValidArchiveFile(u"a.zip"));
}

} // namespace
} // namespace za::test

namespace za::test {
namespace {

// Stored AES-256 entry data (salt, verifier, ciphertext, code) for `plain`.
std::string SealAes256(const std::string& password, const std::string& plain) {
    // Joins the start block, the text encrypted in place, and the end block into the stored form
    // of one AES entry.
    TAESCryptoTransform t(256, 2, 0);
    t.Initialize(Encryption, {});
    t.GenerateKey(password);
    std::vector<uint8_t> out = t.GetFileStorageStartBlock();
    std::vector<uint8_t> cipher(plain.begin(), plain.end());
    // Empty input skips the encryption call but still gets the start and end blocks.
    if (!cipher.empty()) {
        t.EncryptBuffer(cipher.data(), 0, static_cast<int32_t>(cipher.size()), cipher.data(), 0);
    }
    out.insert(out.end(), cipher.begin(), cipher.end());
    const std::vector<uint8_t> end = t.GetFileStorageEndBlock();
    out.insert(out.end(), end.begin(), end.end());
    return std::string(out.begin(), out.end());
}

// Twenty AES entries whose keys are derived ahead while earlier ones are
// decoded: the first ten under "PW", the rest under "PW2". The run starts
// with "PW", is asked once (at entry 10) and gets "PW2"; entry 4 is declined.
// Every other entry must arrive intact, so keys derived ahead for the old
// password, or for the declined entry, are never used in place of the right ones.
TEST_F(ExtractTest, ManyAesEntriesWithAPasswordChangeAndADeclinedEntry) {
    ZipBuilder b;
    std::vector<std::string> contents;
    for (int i = 0; i < 20; ++i) {
        // Entry i is 100 + 37·i letters long, so every entry's content differs.
        contents.push_back("entry " + std::to_string(i) + " " +
                           std::string(100 + 37 * i, 'a' + i % 26));
        ZipEntry e =
            ZipEntry::Stored(std::string("f").append(std::to_string(i)).append(".txt"), "");
        // Method 99 with flag 1 and the AES extra field marks the entry as AES. The central CRC is
        // the real one and the local CRC is 0.
        e.method = 99;
        e.flags = 1;
        e.raw = SealAes256(i < 10 ? "PW" : "PW2", contents.back());
        e.crc = Crc32(contents.back());
        e.localCrc = 0;
        e.uncompSize = static_cast<uint32_t>(contents.back().size());
        e.localUncompSize = e.uncompSize;
        e.versionNeeded = 51;
        e.localExtra = AesExtra(3, 0);
        e.centralExtra = e.localExtra;
        b.Add(e);
    }
    WriteNative(Native("many.zip"), b.Build());
    TZipArchiver a;
    a.SetFileName(FromNativePath(Native("many.zip")));
    a.OpenArchive(64);
    a.SetBaseDir(FromNativePath(Native("many")));
    a.SetPassword("PW");
    std::vector<std::u16string> asked;
    // Asked only at f10.txt, the first entry sealed with PW2. Its answer then serves f11 through
    // f19.
    a.SetOnPassword([&](TZABaseArchiver*, const std::u16string& name, std::string& pw, bool&) {
        asked.push_back(name);
        pw = "PW2";
    });
    // Declining f4.txt counts as a skip, not a failure.
    a.SetOnConfirmProcessFile([](TZABaseArchiver*, const std::u16string& name, TZAProcessOperation,
                                 bool& confirm) { confirm = name != u"f4.txt"; });
    a.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    EXPECT_EQ(asked, std::vector<std::u16string>{u"f10.txt"});
    EXPECT_EQ(ListDir(Native("many")).size(), 19u); // all but the declined f4.txt
    for (int i = 0; i < 20; ++i) {
        if (i != 4) {
            EXPECT_EQ(ReadNative(Native("many/f" + std::to_string(i) + ".txt")),
                      contents[static_cast<size_t>(i)])
                << i;
        }
    }
    EXPECT_EQ(a.FailedFileCount(), 0);
    EXPECT_EQ(a.SkippedFileCount(), 1);
}

} // namespace
} // namespace za::test

namespace za::test {
namespace {

// Counts this process's threads. On Windows it takes a system-wide thread snapshot and keeps the
// threads owned by the current process; elsewhere it counts the entries of /proc/self/task. It
// returns 0 if the snapshot cannot be taken.
size_t ThreadCount() {
#ifdef _WIN32
    size_t count = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
    }
    CloseHandle(snapshot);
    return count;
#else
    return ListDir("/proc/self/task").size();
#endif
}

// A large AES entry is authenticated on a second core while it decrypts:
// an intact one arrives whole, one with a byte flipped anywhere in its
// ciphertext or its code fails (native error 8) and leaves no file, and no
// thread is left after the run.
TEST_F(ExtractTest, LargeAesEntriesAuthenticateOnTheSecondCore) {
    // 3 MiB plus 1234 bytes, filled with a pattern that differs from byte to byte.
    std::string plain(3 * 1024 * 1024 + 1234, '\0');
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    const std::string sealed = SealAes256("PW", plain);
    struct Case {
        const char* name;
        size_t flip; // byte of the stored data, 0 for none
    };
    // "early" is 5 bytes past the 18-byte start block, "late" is 3 bytes before the 10-byte code,
    // and "code" is the code's last byte. flip 0 means no flip, because no case targets byte 0.
    const Case cases[] = {{.name = "intact", .flip = 0},
                          {.name = "early", .flip = 18 + 5},
                          {.name = "late", .flip = sealed.size() - 10 - 3},
                          {.name = "code", .flip = sealed.size() - 1}};
    // Thread count before any run, compared after each run to show that no worker thread is left.
    const size_t threads = ThreadCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZipEntry e = ZipEntry::Stored("big.bin", "");
        e.method = 99;
        e.flags = 1;
        std::string raw = sealed;
        if (c.flip != 0) {
            raw[c.flip] ^= 0x40;
        }
        e.raw = raw;
        e.crc = Crc32(plain);
        e.localCrc = 0;
        e.uncompSize = static_cast<uint32_t>(plain.size());
        e.localUncompSize = e.uncompSize;
        e.versionNeeded = 51;
        e.localExtra = AesExtra(3, 0);
        e.centralExtra = e.localExtra;
        WriteNative(Native("big.zip"), ZipBuilder().Add(e).Build());
        TZipArchiver a;
        a.SetFileName(FromNativePath(Native("big.zip")));
        a.OpenArchive(64);
        a.SetBaseDir(FromNativePath(Native(c.name)));
        a.SetPassword("PW");
        int32_t failure = 0;
        // Records the native error of any failure and lets the run go on.
        IgnoreFailures(a, failure);
        a.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
        EXPECT_EQ(ThreadCount(), threads);
        if (c.flip == 0) {
            EXPECT_EQ(failure, 0);
            EXPECT_TRUE(ReadNative(Native(std::string(c.name) + "/big.bin")) == plain);
        } else {
            EXPECT_EQ(failure, 8);
            // A failed check leaves no file, not even a partial one, in the case's directory.
            EXPECT_TRUE(ListDir(Native(c.name)).empty());
        }
    }
}

// Vendor version 1 entries are opened as version 2 ones: the authentication
// code decides and the CRC-32 is not compared, so a wrong stored CRC passes
// while a damaged code fails.
TEST_F(ExtractTest, VendorVersionOneEntriesAreJudgedByTheirCode) {
    const std::string plain = "vendor version one entry\n";
    const std::string sealed = SealAes256("PW", plain);
    std::string damaged = sealed;
    // The last byte is part of the authentication code, so only the code is damaged.
    damaged.back() ^= 0x01;
    struct Case {
        const char* name;
        const std::string* data;
        bool extracts;
    };
    for (const Case& c : {Case{"ok", &sealed, true}, Case{"bad", &damaged, false}}) {
        SCOPED_TRACE(c.name);
        ZipEntry e = ZipEntry::Stored("v1.txt", "");
        e.method = 99;
        e.flags = 1;
        e.raw = *c.data;
        // Central and local CRC are both wrong, so passing proves the CRC is not compared.
        e.crc = Crc32(plain) ^ 0xFFFF; // wrong on purpose
        e.localCrc = *e.crc;
        e.uncompSize = static_cast<uint32_t>(plain.size());
        e.localUncompSize = e.uncompSize;
        e.versionNeeded = 51;
        // The third argument sets the vendor version, which is 1 in this test.
        e.localExtra = AesExtra(3, 0, 1);
        e.centralExtra = e.localExtra;
        WriteNative(Native("v1.zip"), ZipBuilder().Add(e).Build());
        TZipArchiver a;
        a.SetFileName(FromNativePath(Native("v1.zip")));
        a.OpenArchive(64);
        a.SetPassword("PW");
        TMemoryStream mem;
        // Success and failure both end here. The case's `extracts` flag says which outcome is
        // expected, and a failure must carry native 8.
        try {
            a.ExtractToStream(u"v1.txt", mem);
            EXPECT_TRUE(c.extracts);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(mem.Memory()),
                                  static_cast<size_t>(mem.Size())),
                      plain);
        } catch (const EZAException& ex) {
            EXPECT_FALSE(c.extracts);
            EXPECT_EQ(ex.NativeError(), 8);
        }
    }
}

} // namespace
} // namespace za::test

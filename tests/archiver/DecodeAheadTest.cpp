// Entries decoded ahead on a worker thread change nothing a caller can see:
// every run here goes once with the worker and once without it, and both
// must give the same events (each with its values, in order), the same files
// (names, contents, times, attributes) and the same failures with their
// native errors and causes. The shared corpus and the fixtures run with and
// without a password; the table runs the cases where a handler's answer
// makes prepared work useless (another password, a declined overwrite, a
// cancel, changed options, a retried failure).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ArchiverTestUtil.h"
#include "archiver/ZADecodeAhead.h"
#include "archiver/ZipArchiver.h"
#include "platform/Files.h"
#include "platform/Path.h"

namespace za::test {
namespace {

namespace fs = std::filesystem;

std::string Num(double v) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
}

// What handlers do besides being logged; each may change its reference
// parameters. `nth` counts the calls of that event in the run, from 0.
struct Reactions {
    std::function<void(TZABaseArchiver*, const std::string& name, TZAProgressPhase, int nth,
                       bool& cancel)>
        fileProgress;
    std::function<void(TZABaseArchiver*, TZAProgressPhase, bool& cancel)> overall;
    std::function<void(TZABaseArchiver*, const std::string& name, std::string& password,
                       bool& skip)>
        password;
    std::function<void(TZABaseArchiver*, const std::string& name, bool& confirm)> overwrite;
    std::function<void(TZABaseArchiver*, const std::string& name, bool& confirm)> process;
    std::function<void(TZABaseArchiver*, const std::string& name, int nth, TZAAction& action)>
        failure;
};

struct RunResult {
    std::vector<std::string> events;
    std::vector<std::string> files;
    std::string thrown;
    TZADecodeAheadStats stats;
};

// Every event with its values, in order; `base` (the output folder) is
// written as "<out>" so that both runs' paths compare.
class EventLog {
public:
    EventLog(TZipArchiver& a, const Reactions& r, std::string base) : FBase(std::move(base)) {
        a.SetOnOverallProgress([this, &r](TZABaseArchiver* s, double p, TZAProcessOperation op,
                                          TZAProgressPhase ph, bool& cancel) {
            Add("overall", Num(p), op, ph, cancel);
            if (r.overall) {
                r.overall(s, ph, cancel);
            }
            Add("  ->", cancel);
        });
        a.SetOnFileProgress([this, &r](TZABaseArchiver* s, const std::u16string& name, double p,
                                       TZAProcessOperation op, TZAProgressPhase ph, bool& cancel) {
            Add("file", ToUtf8(name), Num(p), op, ph, cancel);
            if (r.fileProgress) {
                r.fileProgress(s, ToUtf8(name), ph, FFileEvents, cancel);
            }
            ++FFileEvents;
            Add("  ->", cancel);
        });
        a.SetOnPassword([this, &r](TZABaseArchiver* s, const std::u16string& name,
                                   std::string& password, bool& skip) {
            Add("password", ToUtf8(name), password, skip);
            if (r.password) {
                r.password(s, ToUtf8(name), password, skip);
            } else {
                skip = true;
            }
            Add("  ->", password, skip);
        });
        a.SetOnConfirmOverwrite([this, &r](TZABaseArchiver* s, const std::u16string& source,
                                           std::u16string& dest, bool& confirm) {
            Add("overwrite", ToUtf8(source), Strip(ToUtf8(dest)), confirm);
            if (r.overwrite) {
                r.overwrite(s, ToUtf8(source), confirm);
            }
            Add("  ->", confirm);
        });
        a.SetOnConfirmProcessFile([this, &r](TZABaseArchiver* s, const std::u16string& name,
                                             TZAProcessOperation op, bool& confirm) {
            Add("process", ToUtf8(name), op, confirm);
            if (r.process) {
                r.process(s, ToUtf8(name), confirm);
            }
            Add("  ->", confirm);
        });
        a.SetOnProcessFileFailure([this, &r](TZABaseArchiver* s, const std::u16string& name,
                                             TZAProcessOperation op, int32_t native, int32_t code,
                                             const std::u16string& message, TZAAction& action) {
            const TZAFailureReason& why = s->FailureReason();
            Add("failure", ToUtf8(name), op, native, code, Strip(ToUtf8(message)), why.Kind,
                why.Expected, why.Actual, why.Method, ToUtf8(why.Detail));
            action = fxaIgnore;
            if (r.failure) {
                r.failure(s, ToUtf8(name), FFailures, action);
            }
            ++FFailures;
            Add("  ->", action);
        });
        a.SetOnExtractFile(
            [this](TZABaseArchiver*, std::u16string& name, uint32_t& attr,
                   const std::string& comment) { Add("extract", ToUtf8(name), attr, comment); });
        a.SetOnDiskFull(
            [this](TZABaseArchiver*, int32_t volume, const std::u16string& name, bool& cancel) {
                Add("diskfull", volume, ToUtf8(name), cancel);
                cancel = true;
            });
        a.SetOnRequestFirstVolume([this](TZABaseArchiver*, std::u16string&, bool& cancel) {
            Add("first volume");
            cancel = true;
        });
        a.SetOnRequestLastVolume([this](TZABaseArchiver*, std::u16string&, bool& cancel) {
            Add("last volume");
            cancel = true;
        });
        a.SetOnRequestMiddleVolume(
            [this](TZABaseArchiver*, int32_t n, std::u16string&, bool& cancel) {
                Add("middle volume", n);
                cancel = true;
            });
    }

    std::vector<std::string> Lines() const { return FLines; }

private:
    // The output folder in the native and in the engine's form.
    std::string Strip(std::string s) const {
        std::string engine = FBase;
        std::replace(engine.begin(), engine.end(), '/', '\\');
        for (const std::string& base : {FBase, engine}) {
            for (size_t at; !base.empty() && (at = s.find(base)) != std::string::npos;) {
                s.replace(at, base.size(), "<out>");
            }
        }
        return s;
    }
    template <typename... Args> void Add(const char* what, const Args&... args) {
        std::ostringstream line;
        line << what;
        ((line << ' ' << Print(args)), ...);
        FLines.push_back(line.str());
    }
    template <typename T> static std::string Print(const T& v) {
        if constexpr (std::is_same_v<T, std::string>) {
            return "[" + v + "]";
        } else if constexpr (std::is_same_v<T, bool>) {
            return v ? "yes" : "no";
        } else if constexpr (std::is_enum_v<T>) {
            return std::to_string(static_cast<int>(v));
        } else {
            return std::to_string(v);
        }
    }

    std::string FBase;
    std::vector<std::string> FLines;
    int FFileEvents = 0;
    int FFailures = 0;
};

// The files below a folder: name, kind, size, content, time and permissions.
std::vector<std::string> Tree(const std::string& root, fs::file_time_type since) {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::exists(Utf8Path(root), ec)) {
        return out;
    }
    for (const auto& e : fs::recursive_directory_iterator(Utf8Path(root), ec)) {
        const std::string rel = PathUtf8(fs::relative(e.path(), Utf8Path(root)));
        const auto status = fs::symlink_status(e.path());
        std::ostringstream line;
        line << rel << ' ' << static_cast<int>(status.type()) << ' '
             << static_cast<int>(status.permissions());
        if (fs::is_regular_file(status)) {
            const std::string bytes = ReadNative(PathUtf8(e.path()));
            // A file whose stored time the system could not take keeps the
            // time it was written at, which differs from run to run.
            const auto time = fs::last_write_time(e.path());
            line << ' ' << bytes.size() << ' ' << std::hash<std::string>{}(bytes) << ' '
                 << (time >= since ? std::string("now")
                                   : std::to_string(time.time_since_epoch().count()));
        }
        out.push_back(line.str());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Waits (while the worker runs) until it has prepared n entries, so that a
// case meets the prepared results it is about.
void WaitPrepared(TZABaseArchiver* a, int32_t n) {
    if (!a->DecodeAhead()) {
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (a->DecodeAheadStats().Prepared < n && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Likewise until it has read ahead this many bytes for the run.
void WaitReadAhead(TZABaseArchiver* a, int64_t bytes) {
    if (!a->DecodeAhead()) {
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (a->DecodeAheadStats().ReadAheadDone < bytes &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

enum class Op : uint8_t { Extract, Test };

struct RunSetup {
    std::string archive; // native path
    Op op = Op::Extract;
    std::string password{}; // set before the run
    // Makes the handlers' reactions afresh for each run.
    std::function<void(Reactions&)> react{};
    std::function<void(TZipArchiver&)> before{};                 // options and such
    std::vector<std::pair<std::string, std::string>> existing{}; // files already there
};

RunResult Run(const RunSetup& setup, bool worker, const std::string& out) {
    const fs::file_time_type since = fs::file_time_type::clock::now() - std::chrono::seconds(2);
    std::error_code ec;
    fs::remove_all(Utf8Path(out), ec);
    fs::create_directories(Utf8Path(out));
    for (const auto& [name, bytes] : setup.existing) {
        fs::create_directories(Utf8Path(out + "/" + name).parent_path());
        WriteNative(out + "/" + name, bytes);
        fs::last_write_time(Utf8Path(out + "/" + name),
                            fs::file_time_type(std::chrono::hours(24 * 365 * 30)));
    }
    RunResult r;
    TZipArchiver a;
    a.SetDecodeAhead(worker);
    Reactions reactions;
    if (setup.react) {
        setup.react(reactions);
    }
    EventLog log(a, reactions, PathUtf8(fs::absolute(Utf8Path(out))));
    a.SetFileName(FromNativePath(setup.archive));
    a.SetBaseDir(FromNativePath(PathUtf8(fs::absolute(Utf8Path(out)))));
    a.SetPassword(setup.password);
    if (setup.before) {
        setup.before(a);
    }
    try {
        a.OpenArchive(TZABaseArchiver::ModeReadOnly);
        if (setup.op == Op::Extract) {
            a.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
        } else {
            a.TestFiles(u"*.*", ZASearchAllAttr, u"");
        }
        r.events = log.Lines();
        r.events.push_back("counts " + std::to_string(a.ProcessedFileNo()) + " " +
                           std::to_string(a.ProcessedFileCount()) + " " +
                           std::to_string(a.SkippedFileCount()) + " " +
                           std::to_string(a.FailedFileCount()) + " " +
                           std::to_string(a.NotExtractedFileCount()));
    } catch (const Exception& e) {
        r.thrown = ToUtf8(e.Message());
        r.events = log.Lines();
    }
    r.stats = a.DecodeAheadStats();
    a.CloseArchive();
    r.files = Tree(out, since);
    return r;
}

// Runs one setup with and without the worker and requires the same outcome.
TZADecodeAheadStats Compare(const RunSetup& setup, const std::string& scratch,
                            const std::string& label) {
    const RunResult without = Run(setup, false, scratch + "/without");
    const RunResult with = Run(setup, true, scratch + "/with");
    EXPECT_EQ(with.events, without.events) << label;
    EXPECT_EQ(with.files, without.files) << label;
    EXPECT_EQ(with.thrown, without.thrown) << label;
    EXPECT_EQ(without.stats.Prepared + without.stats.Taken, 0) << label;
    return with.stats;
}

std::vector<std::string> CorpusArchives() {
    std::vector<std::string> files;
    const std::string root = ZA_CORPUS_DIR;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(Utf8Path(root), ec)) {
        const std::string p = PathUtf8(e.path());
        if (e.is_regular_file() && p.size() > 4 &&
            (p.ends_with(".zip") || p.ends_with(".ZIP") || p.ends_with(".jar") ||
             p.ends_with(".exe") || p.find("test_read_format_zip") != std::string::npos)) {
            files.push_back(p);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> FixtureArchives() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const char* sub : {"/zip", "/crypto"}) {
        for (const auto& e :
             fs::directory_iterator(Utf8Path(std::string(ZA_FIXTURES_DIR) + sub), ec)) {
            const std::string p = PathUtf8(e.path());
            if (p.ends_with(".zip")) {
                files.push_back(p);
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Passwords the corpus and the fixtures use; the password event offers
// them in turn and then skips.
const std::vector<std::string> kPasswords = {"PW", "password", "crypt", "1234", "one", "two"};

Reactions OfferPasswords() {
    Reactions r;
    auto next = std::make_shared<size_t>(0);
    r.password = [next](TZABaseArchiver*, const std::string&, std::string& password, bool& skip) {
        if (*next < kPasswords.size()) {
            password = kPasswords[(*next)++];
        } else {
            skip = true;
        }
    };
    return r;
}

// Every corpus archive and fixture, extracted and tested, with and without a
// password: the same events and files with the worker as without. What the
// worker's runs did, in all.
TZADecodeAheadStats CompareOverCorpusAndFixtures(const std::string& scratch) {
    std::vector<std::string> archives = FixtureArchives();
    const std::vector<std::string> corpus = CorpusArchives();
    if (corpus.empty()) {
        std::cerr << "no corpus at " << ZA_CORPUS_DIR << ": the fixtures only\n";
    }
    archives.insert(archives.end(), corpus.begin(), corpus.end());
    EXPECT_GT(archives.size(), 10u);
    TZADecodeAheadStats all;
    for (const std::string& archive : archives) {
        for (const Op op : {Op::Extract, Op::Test}) {
            for (const bool withPassword : {false, true}) {
                RunSetup setup{.archive = archive, .op = op};
                setup.react = [](Reactions& r) { r = OfferPasswords(); };
                if (withPassword) {
                    setup.password = "PW";
                }
                const std::string label = archive + (op == Op::Extract ? " extract" : " test") +
                                          (withPassword ? " with password" : "");
                all += Compare(setup, scratch, label);
            }
        }
    }
    return all;
}

// The runs here hand every entry over, however small, so that the worker
// takes part in archives of tiny entries too.
class DecodeAheadTest : public ScratchDirTest {
protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        TZADecodeAhead::SetSmallestWorthForTesting(0);
    }
    void TearDown() override {
        TZADecodeAhead::SetSmallestWorthForTesting(TZADecodeAhead::SmallestWorth);
        ScratchDirTest::TearDown();
    }
};

TEST_F(DecodeAheadTest, CorpusAndFixturesGiveTheSameEventsAndFilesWithTheWorker) {
    // The worker took part: archives of several entries had entries prepared.
    EXPECT_GT(CompareOverCorpusAndFixtures(FDir).Taken, 20);
}

const std::string kTwoPasswords = std::string(ZA_FIXTURES_DIR) + "/zip/two-passwords.zip";

// The other password of the fixture.
Reactions SwapPassword() {
    Reactions r;
    r.password = [](TZABaseArchiver*, const std::string&, std::string& password, bool&) {
        password = password == "one" ? "two" : "one";
    };
    return r;
}

TEST_F(DecodeAheadTest, PreparedWorkIsThrownAwayWhereTheRunGoesAnotherWay) {
    // A damaged entry in the middle of stored and deflated ones.
    std::string big(3 << 20, 'x');
    for (size_t i = 0; i < big.size(); i += 97) {
        big[i] = static_cast<char>('a' + i % 23);
    }
    ZipEntry damaged = ZipEntry::Deflated("c-damaged.txt", std::string(50000, 'c'));
    damaged.crc = 0x12345678;
    WriteNative(Native("damaged.zip"), ZipBuilder()
                                           .AddStored("a.txt", std::string(1000, 'a'))
                                           .AddDeflated("b.txt", big)
                                           .Add(damaged)
                                           .AddStored("d.txt", std::string(300000, 'd'))
                                           .AddDeflated("e.txt", std::string(200000, 'e'))
                                           .Build());
    const std::string damagedZip = Native("damaged.zip");

    struct Case {
        const char* what;
        std::string archive = kTwoPasswords;
        Op op = Op::Extract;
        std::string password = "one";
        int32_t waitFor = 3; // entries prepared before the second entry starts
        std::function<void(Reactions&)> react{};
        std::function<void(TZipArchiver&)> before{};
        std::vector<std::pair<std::string, std::string>> existing{};
        // What the worker's figures must show.
        int32_t minTaken = 0;
        int32_t minRedone = 0;
        int32_t minDropped = 0;
    };
    // Cancels at the n-th process event of an entry; with `resume`, the
    // next event of the run clears the cancel again.
    const auto cancelAt = [](std::string name, int at, bool resume) {
        return [name, at, resume](Reactions& r) {
            auto seen = std::make_shared<int>(0);
            auto cancelled = std::make_shared<bool>(false);
            r.fileProgress = [=](TZABaseArchiver*, const std::string& n, TZAProgressPhase ph, int,
                                 bool& cancel) {
                if (*cancelled && resume) {
                    cancel = false;
                    *cancelled = false;
                    return;
                }
                if (n == name && ph == ppProcess && (*seen)++ == at) {
                    cancel = true;
                    *cancelled = true;
                }
            };
        };
    };
    // With the fixture's other password at its password event, does `act`
    // at one event of one entry.
    const auto atFileEvent = [](std::string name, TZAProgressPhase phase,
                                std::function<void(TZABaseArchiver*)> act) {
        return [name, phase, act](Reactions& r) {
            r = SwapPassword();
            r.fileProgress = [name, phase, act](TZABaseArchiver* a, const std::string& n,
                                                TZAProgressPhase ph, int, bool&) {
                if (n == name && ph == phase) {
                    act(a);
                }
            };
        };
    };
    const std::vector<Case> cases = {
        {.what = "the password event changes the password mid-run",
         .react = [](Reactions& r) { r = SwapPassword(); },
         .minTaken = 3},
        {.what = "no password: every encrypted entry asks, in the run",
         .password = "",
         .waitFor = 1,
         .react = [](Reactions& r) { r = SwapPassword(); },
         .minTaken = 1},
        {.what = "a handler sets another password in a progress event",
         .react =
             atFileEvent("one\\b.txt", ppStart, [](TZABaseArchiver* a) { a->SetPassword("two"); }),
         .minDropped = 1},
        {.what = "an overwrite confirmation skips a prepared file",
         .react =
             [](Reactions& r) {
                 r = SwapPassword();
                 r.overwrite = [](TZABaseArchiver*, const std::string& n, bool& confirm) {
                     confirm = n != "one\\b.txt";
                 };
             },
         .before = [](TZipArchiver& a) { a.Options().SetOverwriteMode(omPrompt); },
         .existing = {{"one/b.txt", "old b"}, {"plain.txt", "old plain"}},
         .minDropped = 1},
        {.what = "the process confirmation declines a prepared entry",
         .react =
             [](Reactions& r) {
                 r = SwapPassword();
                 r.process = [](TZABaseArchiver*, const std::string& n, bool& confirm) {
                     confirm = n != "one\\c.txt";
                 };
             },
         .minDropped = 1},
        {.what = "a handler cancels in the middle of a prepared entry",
         .react = cancelAt("one\\c.txt", 1, false),
         .minRedone = 1},
        {.what = "a handler cancels and the next event takes the cancel back",
         .react = cancelAt("one\\c.txt", 1, true),
         .minRedone = 1},
        {.what = "a handler cancels at the start of a prepared entry",
         .react = cancelAt("one\\b.txt", 0, false),
         .minRedone = 1},
        {.what = "testing: a handler cancels in the middle of a prepared entry",
         .op = Op::Test,
         .react = cancelAt("one\\c.txt", 2, false),
         .minRedone = 1},
        {.what = "a handler changes the options mid-run",
         .react = atFileEvent("one\\b.txt", ppEnd,
                              [](TZABaseArchiver* a) {
                                  a->Options().SetOverwriteMode(omNever);
                                  a->Options().SetSetAttributes(false);
                                  a->Options().SetCreateDirs(false);
                              }),
         .existing = {{"plain.txt", "kept"}},
         .minTaken = 2},
        {.what = "a damaged prepared entry: its failure, then a retry decodes it here",
         .archive = damagedZip,
         .password = "",
         .waitFor = 4,
         .react =
             [](Reactions& r) {
                 r.failure = [](TZABaseArchiver*, const std::string&, int nth, TZAAction& action) {
                     action = nth == 0 ? fxaRetry : fxaIgnore;
                 };
             },
         .minTaken = 3},
        {.what = "a damaged prepared entry kept with ExtractCorruptedFiles",
         .archive = damagedZip,
         .password = "",
         .waitFor = 4,
         .before = [](TZipArchiver& a) { a.SetExtractCorruptedFiles(true); },
         .minTaken = 4},
        {.what = "a failure aborts the run: prepared entries after it go unused",
         .archive = damagedZip,
         .password = "",
         .waitFor = 4,
         .react =
             [](Reactions& r) {
                 r.failure = [](TZABaseArchiver*, const std::string&, int, TZAAction& action) {
                     action = fxaAbort;
                 };
             },
         .minDropped = 2},
        {.what = "the overall event cancels the run",
         .react =
             [](Reactions& r) {
                 r = SwapPassword();
                 auto n = std::make_shared<int>(0);
                 r.overall = [n](TZABaseArchiver*, TZAProgressPhase ph, bool& cancel) {
                     if (ph == ppProcess && ++*n == 40) {
                         cancel = true;
                     }
                 };
             }},
    };
    for (const Case& c : cases) {
        RunSetup setup{.archive = c.archive, .op = c.op, .password = c.password};
        // At the end of the first entry, the worker gets the time to prepare
        // the entries the case is about.
        const std::string first = c.archive == kTwoPasswords ? "one\\a.txt" : "a.txt";
        setup.react = [&c, first](Reactions& r) {
            if (c.react) {
                c.react(r);
            }
            auto inner = r.fileProgress;
            const int32_t n = c.waitFor;
            r.fileProgress = [inner, n, first](TZABaseArchiver* a, const std::string& name,
                                               TZAProgressPhase ph, int nth, bool& cancel) {
                if (name == first && ph == ppEnd) {
                    WaitPrepared(a, n);
                }
                if (inner) {
                    inner(a, name, ph, nth, cancel);
                }
            };
        };
        setup.before = c.before;
        setup.existing = c.existing;
        const TZADecodeAheadStats stats = Compare(setup, FDir, c.what);
        EXPECT_GE(stats.Taken, c.minTaken) << c.what;
        EXPECT_GE(stats.Redone, c.minRedone) << c.what;
        EXPECT_GE(stats.Dropped, c.minDropped) << c.what;
    }
}

// No thread is left once a run is over, also when a handler's exception
// ends it.
TEST_F(DecodeAheadTest, TheWorkerGoesWithTheRun) {
    struct Boom {};
    const auto Threads = [] {
        std::error_code ec;
        return std::distance(fs::directory_iterator("/proc/self/task", ec),
                             fs::directory_iterator());
    };
    const auto threadsBefore = Threads();
    TZipArchiver a;
    a.SetDecodeAhead(true);
    a.SetFileName(FromNativePath(kTwoPasswords));
    a.SetPassword("one");
    a.SetOnPassword(
        [](TZABaseArchiver*, const std::u16string&, std::string& pw, bool&) { pw = "two"; });
    a.SetBaseDir(u"out");
    a.OpenArchive(TZABaseArchiver::ModeReadOnly);
    a.SetOnFileProgress([](TZABaseArchiver* s, const std::u16string& name, double,
                           TZAProcessOperation, TZAProgressPhase ph, bool&) {
        if (name == u"one\\a.txt" && ph == ppEnd) {
            WaitPrepared(s, 3);
        }
        if (name == u"one\\c.txt" && ph == ppProcess) {
            throw Boom{};
        }
    });
    EXPECT_THROW(a.ExtractFiles(u"*.*", ZASearchAllAttr, u""), Boom);
    EXPECT_GE(a.DecodeAheadStats().Prepared, 3);
    // Where the system lists a process's threads, the run left none.
    EXPECT_EQ(Threads(), threadsBefore);
    // The archive object is idle: a second run starts from nothing and the
    // archive's position was left where the pipeline leaves it.
    a.SetOnFileProgress(nullptr);
    a.TestFiles(u"*.*", ZASearchAllAttr, u"");
    EXPECT_EQ(a.FailedFileCount(), 0);
    EXPECT_EQ(a.ProcessedFileNo(), 7);
}

// Handing an entry over costs a few microseconds, so only entries whose
// decoding takes longer than that go to the worker: an archive of small
// files is extracted by the run alone, as fast as without the worker.
using DecodeAheadPolicyTest = ScratchDirTest; // the worker's own thresholds

TEST_F(DecodeAheadPolicyTest, OnlyEntriesWorthTheHandOverGoToTheWorker) {
    const auto item = [](uint16_t method, int64_t size, int64_t compSize, bool classic) {
        TDirItem it;
        it.Name = u"f.bin";
        it.CompressionMethod = method;
        it.CentralDir.compMethod = method;
        it.CentralDir.unCompSize = static_cast<uint32_t>(size);
        it.CentralDir.compSize = static_cast<uint32_t>(compSize);
        if (classic) {
            it.CentralDir.genPurposeFlag |= gpfEncrypted;
        }
        return it;
    };
    const struct {
        const char* what;
        TDirItem entry;
        bool handedOver;
    } cases[] = {
        {.what = "a small Deflate entry",
         .entry = item(cmDeflate, 4000, 900, false),
         .handedOver = false},
        {.what = "a Deflate entry of 100 KB",
         .entry = item(cmDeflate, 100000, 30000, false),
         .handedOver = true},
        {.what = "a stored entry of 40 KB",
         .entry = item(cmStored, 40000, 40000, false),
         .handedOver = false},
        {.what = "a stored entry of 200 KB",
         .entry = item(cmStored, 200000, 200000, false),
         .handedOver = true},
        {.what = "a small stored entry encrypted with PKZIP classic",
         .entry = item(cmStored, 6000, 6012, true),
         .handedOver = true},
        {.what = "an entry beyond the memory bound",
         .entry = item(cmDeflate, 30 << 20, 1 << 20, false),
         .handedOver = false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TZADecodeAhead::Eligible(c.entry), c.handedOver) << c.what;
    }

    ZipBuilder small;
    for (int i = 0; i < 300; ++i) {
        std::string name = std::to_string(i); // appended, not prefixed: GCC 12 misreads that copy
        name += ".txt";
        small.AddDeflated(name, std::string(150, char('a' + i % 26)));
    }
    WriteNative(Native("small.zip"), small.Build());
    TZipArchiver a;
    a.SetDecodeAhead(true);
    a.SetFileName(FromNativePath(Native("small.zip")));
    a.SetBaseDir(u"out");
    a.OpenArchive(TZABaseArchiver::ModeReadOnly);
    a.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    EXPECT_EQ(a.FailedFileCount(), 0);
    EXPECT_EQ(a.ProcessedFileNo(), 300);
    EXPECT_EQ(a.DecodeAheadStats().Prepared, 0);
}

// With the worker's own thresholds, most corpus entries are decoded by the
// run, which takes their bytes from the worker's reads ahead.
TEST_F(DecodeAheadPolicyTest, EntriesTheRunDecodesItselfComeAlikeFromTheReadsAhead) {
    EXPECT_GT(CompareOverCorpusAndFixtures(FDir).ReadAhead, 0);

    // Small entries between large ones, and the places where the bytes read
    // ahead end early or are not the entry's: a local extra field far longer
    // than the central one, a data descriptor, an entry whose local header
    // lies beyond the archive, entries in another order than their data.
    ZipBuilder b;
    for (int i = 0; i < 120; ++i) {
        std::string name = std::to_string(i);
        name += ".dat";
        std::string content(static_cast<size_t>(300 + i * 37), char('a' + i % 26));
        ZipEntry e;
        e.name = name;
        e.content = content;
        e.method = i % 3 == 0 ? 8 : 0;
        if (i % 15 == 7) {
            e.content = std::string(300000, char('A' + i % 26)); // handed over
        } else if (i == 20) {
            e.localExtra =
                std::string("\xFE\xCA", 2) + std::string("\xE4\x03", 2) + std::string(996, 'e');
        } else if (i == 30) {
            e.dataDescriptor = true;
        } else if (i == 110) { // the run reopens the archive after it: no more worker
            e.relOffset = 0x7FFFFF00u;
        }
        b.Add(e);
    }
    WriteNative(Native("mixed.zip"), b.Build());
    // The run waits at its first entry until the worker has read ahead, so
    // that it meets the reads ahead, however quick it is.
    RunSetup setup{.archive = Native("mixed.zip"), .op = Op::Extract};
    setup.react = [](Reactions& r) {
        r.fileProgress = [](TZABaseArchiver* a, const std::string& name, TZAProgressPhase phase,
                            int, bool&) {
            if (name == "0.dat" && phase == ppEnd) {
                WaitReadAhead(a, 100000);
            }
        };
    };
    EXPECT_GT(Compare(setup, FDir, "mixed").ReadAhead, 100000);
    setup.op = Op::Test;
    EXPECT_GT(Compare(setup, FDir, "mixed, tested").ReadAhead, 100000);
}

} // namespace
} // namespace za::test

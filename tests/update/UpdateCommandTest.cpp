// The Update command through a scripted view: every outcome leaves the
// installation either wholly updated or exactly as it was, and says which.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "ScriptedView.h"
#include "app/update/UpdateCommand.h"
#include "platform/Dialogs.h"
#include "platform/Path.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/Links.h"
#include "tests/support/ZipBuilder.h"

namespace za {
namespace {

namespace fs = std::filesystem;
using test::kUpdatePassword;
using test::TEnvVar;
using test::TFixtureEntry;
using test::TSandbox;
using test::TScriptedView;

// Each constant is a whole view step: the "message: " or "error: " prefix that TScriptedView adds,
// then the command's text. These are compared exactly, except in the refusal test, which checks
// only the start.
constexpr char16_t kSuccess[] = u"message: Обновление успешно. Работу программы можно завершить...";
constexpr char16_t kStopped[] = u"message: Обновление прервано. Ничего не изменено...";
constexpr char16_t kMissing[] =
    u"error: Архив обновления \"res\\gsm.zip\" не найден. Ничего не изменено...";
constexpr char16_t kDamaged[] =
    u"error: Архив обновления \"res\\gsm.zip\" повреждён. Ничего не изменено...";
constexpr char16_t kNotMoved[] =
    u"error: Не удалось заменить файлы программы. Ничего не изменено...";

// Builds the incomplete-run box from the count of files not extracted and the count of files in
// the archive; Incomplete(1, 3) is the box for one missing file out of three.
std::u16string Incomplete(int missing, int total) {
    return u"message: Обновление не выполнено: не извлечено файлов: " +
           FromUtf8(std::to_string(missing)) + u" из " + FromUtf8(std::to_string(total)) +
           u". Ничего не изменено. Работу программы можно завершить...";
}

// File entries share kUpdatePassword; the otherPassword case changes one of them to bring up a
// password question.
TFixtureEntry Entry(std::string name, std::string data) {
    return {std::move(name), std::move(data), true, std::string(kUpdatePassword), false};
}
// Only the CRC is wrong, so the entry fails at extraction and the command asks the failure
// question, which the cases below answer.
TFixtureEntry Damaged(std::string name) {
    TFixtureEntry e = Entry(std::move(name), "damaged data");
    e.WrongCrc = true;
    return e;
}
// A folder entry has no data and no password, and the command does not count it as a file (see
// "folder entries are not counted as files").
TFixtureEntry Folder(std::string name) {
    return {std::move(name), "", false, std::nullopt, false};
}

// Every file and folder below a folder, with the files' contents.
using TTree = std::map<std::string, std::string>;
// Keys are relative paths with "/" separators. A folder gets a trailing "/" and empty content, and
// a symbolic link gets "-> " plus its stored target. is_symlink is tested first because
// is_directory follows links; the iterator does not descend into linked folders, so a link's
// contents never appear.
TTree Snapshot(const fs::path& root) {
    TTree tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::u8string relative = fs::relative(e.path(), root).generic_u8string();
        const std::string name(relative.begin(), relative.end());
        if (e.is_symlink()) {
            tree[name] = "-> " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            tree[name + "/"] = "";
        } else {
            tree[name] = test::ReadFile(e.path());
        }
    }
    return tree;
}

// The 4.11 installation, and the 4.12 update that replaces two of its
// files, adds two and a folder.
const TTree kInstalled = {
    {"aboutdvk.htm", "about 4.11"},
    {"index.htm", "index 4.11"},
    {"pages/", ""},
    {"pages/contents.htm", "contents 4.11"},
};
std::vector<TFixtureEntry> UpdateEntries() {
    return {Entry("index.htm", "index 4.12 " + std::string(200, 'i')),
            Folder("pages/"),
            Entry("pages/contents.htm", "contents 4.12"),
            Entry("pages/video.htm", "video 4.12"),
            Folder("img/"),
            Entry("img/logo.txt", "logo 4.12")};
}
// aboutdvk.htm is not in the archive, so an update keeps it; only files the archive holds are
// replaced or added.
const TTree kUpdated = {
    {"aboutdvk.htm", "about 4.11"},
    {"index.htm", "index 4.12 " + std::string(200, 'i')},
    {"pages/", ""},
    {"pages/contents.htm", "contents 4.12"},
    {"pages/video.htm", "video 4.12"},
    {"img/", ""},
    {"img/logo.txt", "logo 4.12"},
};

class UpdateCommandTest : public ::testing::Test {
public:
    // Writes kInstalled below the target, with folders recognised by their trailing "/", and an
    // empty res folder where the archive goes.
    UpdateCommandTest() {
        for (const auto& [name, content] : kInstalled) {
            if (name.back() == '/') {
                fs::create_directories(Target() / name);
            } else {
                test::WriteFile(Target() / name, content);
            }
        }
        fs::create_directories(sandbox.Root() / "res");
    }

    // This matches the ALLUSERSPROFILE value set below, so the command finds its installation
    // inside the sandbox.
    fs::path Installation() const { return sandbox.Root() / "allusers"; }
    fs::path Target() const { return Installation() / "Dravelkin/source/html"; }
    void WriteArchive(const std::string& bytes) {
        test::WriteFile(sandbox.Root() / "res/gsm.zip", bytes);
    }
    void WriteArchive(const std::vector<TFixtureEntry>& entries) {
        WriteArchive(test::BuildZip(entries));
    }
    // The installation as installed: the target as before, no staging folder.
    void ExpectNothingChanged() {
        EXPECT_EQ(Snapshot(Target()), kInstalled);
        // The staging folder sits beside the target as html~update; an unchanged outcome must
        // leave none behind.
        EXPECT_FALSE(fs::exists(Installation() / "Dravelkin/source/html~update"));
    }

    // Declaration order matters: allUsers reads sandbox.Root() and command takes view, so both of
    // these must come earlier; command is destroyed first.
    TSandbox sandbox;
    TEnvVar allUsers{"ALLUSERSPROFILE", (sandbox.Root() / "allusers").string()};
    TScriptedDialogs dialogs;
    TDialogsScope dialogsScope{&dialogs};
    TScriptedView view;
    TUpdateCommand command{view};
};

TEST_F(UpdateCommandTest, EveryEntryArrived) {
    WriteArchive(UpdateEntries());
    command.Execute();

    EXPECT_EQ(command.Outcome(), uoUpdated);
    EXPECT_EQ(Snapshot(Target()), kUpdated);
    EXPECT_FALSE(fs::exists(Installation() / "Dravelkin/source/html~update"));
    // A successful run shows exactly one box, the success message, between layout and end.
    EXPECT_EQ(view.Steps,
              (std::vector<std::u16string>{u"begin", u"route off", u"layout", kSuccess, u"end"}));
    EXPECT_EQ(view.StatusLines.front(), u"Extracting: index.htm");
    // Status names use "\\" between folders; the first and last name the archive's first and last
    // file entries.
    EXPECT_EQ(view.StatusLines.back(), u"Extracting: img\\logo.txt");
    ASSERT_FALSE(view.Positions.empty());
    EXPECT_EQ(view.Positions.front(), 0);
    EXPECT_EQ(view.Positions.back(), 100);
    // Progress starts at 0, ends at 100 and never goes back.
    EXPECT_TRUE(std::is_sorted(view.Positions.begin(), view.Positions.end()));
    // No question is asked when every entry arrives.
    EXPECT_TRUE(dialogs.questions.empty());
}

// What the user answers to the archive object's questions, in order.
struct RunCase {
    const char* name;
    std::vector<TFixtureEntry> entries;
    // Answers to the failure questions, pushed in order; each one must be used, because Pending()
    // is checked.
    std::vector<TModalResult> answers = {}; // failure questions
    bool cancelPassword = false;
    std::u16string box;
    // Every case here ends in uoIncomplete, so the default serves all of them.
    TUpdateOutcome outcome = uoIncomplete;
};

std::vector<RunCase> NothingChangedCases() {
    std::vector<TFixtureEntry> otherPassword = {Entry("index.htm", "4.12"),
                                                Entry("pages/video.htm", "video 4.12")};
    // The second file gets a different password, so extracting it brings up the password question
    // that cancelPassword answers.
    otherPassword[1].Password = "another";
    // The counts in each box: "abort at a failure" has four files, extracts the first and aborts
    // at the second, so 3 of 4 are missing. Closing the failure box ends the run the same way, so
    // 2 of 2. In the folder case the two folders are not counted, so 2 of 2.
    return {
        {.name = "a failure ignored",
         .entries = {Entry("index.htm", "4.12"), Damaged("pages/contents.htm"),
                     Entry("pages/video.htm", "4.12")},
         .answers = {mrIgnore},
         .box = Incomplete(1, 3)},
        {.name = "abort at a failure",
         .entries = {Entry("index.htm", "4.12"), Damaged("pages/contents.htm"),
                     Entry("pages/video.htm", "4.12"), Entry("img.htm", "4.12")},
         .answers = {mrAbort},
         .box = Incomplete(3, 4)},
        {.name = "the failure box closed",
         .entries = {Damaged("index.htm"), Entry("pages/video.htm", "4.12")},
         .answers = {mrClosed},
         .box = Incomplete(2, 2)},
        {.name = "the password question cancelled",
         .entries = otherPassword,
         .cancelPassword = true,
         .box = Incomplete(1, 2)},
        {.name = "folder entries are not counted as files",
         .entries = {Folder("img/"), Folder("pages/"), Damaged("pages/video.htm"),
                     Entry("index.htm", "4.12")},
         .answers = {mrAbort},
         .box = Incomplete(2, 2)},
    };
}

TEST_F(UpdateCommandTest, AnEntryThatDidNotArriveChangesNothing) {
    for (const RunCase& c : NothingChangedCases()) {
        SCOPED_TRACE(c.name);
        WriteArchive(c.entries);
        // Each case gets its own dialogs, view and command, so answers and recorded steps from one
        // case do not reach the next.
        TScriptedDialogs runDialogs;
        for (TModalResult answer : c.answers) {
            runDialogs.Push(answer);
        }
        if (c.cancelPassword) {
            runDialogs.PushPasswordCancel();
        }
        TDialogsScope scope(&runDialogs);
        TScriptedView runView;
        TUpdateCommand run(runView);

        run.Execute();

        EXPECT_EQ(run.Outcome(), c.outcome);
        ExpectNothingChanged();
        EXPECT_EQ(runView.Steps,
                  (std::vector<std::u16string>{u"begin", u"route off", u"layout", c.box, u"end"}));
        EXPECT_EQ(runDialogs.Pending(), 0u) << "every answer was asked for";
    }
}

// Refusals before the run: the box first, then the button row.
struct RefusalCase {
    const char* name;
    std::function<void(UpdateCommandTest&)> prepare;
    TUpdateOutcome outcome;
    std::u16string box; // the start of the box's text
};

TEST_F(UpdateCommandTest, AnArchiveThatCannotBeUsedChangesNothing) {
    const RefusalCase cases[] = {
        {.name = "no archive",
         .prepare = [](UpdateCommandTest&) {},
         .outcome = uoArchiveMissing,
         .box = kMissing},
        {.name = "no res folder",
         .prepare = [](UpdateCommandTest& t) { fs::remove_all(t.sandbox.Root() / "res"); },
         .outcome = uoArchiveMissing,
         .box = kMissing},
        {.name = "not a ZIP archive",
         .prepare = [](UpdateCommandTest& t) { t.WriteArchive(std::string(5000, 'x')); },
         .outcome = uoFailed,
         .box = u"error: Archiver: "},
        {.name = "an empty archive, as earlier versions left for a missing one",
         .prepare = [](UpdateCommandTest& t) { t.WriteArchive(test::ZipBuilder().Build()); },
         .outcome = uoArchiveEmpty,
         .box = u"error: Архив обновления \"res\\gsm.zip\" не содержит файлов. Ничего не "
                u"изменено..."},
        {.name = "a truncated archive whose directory was rebuilt",
         .prepare =
             [](UpdateCommandTest& t) {
                 // Six stored entries of 1000 bytes each; layout records where each local header
                 // starts.
                 test::ZipBuilder builder;
                 for (int i = 0; i < 6; ++i) {
                     builder.AddStored("file" + std::to_string(i) + ".htm",
                                       std::string(1000, static_cast<char>('a' + i)));
                 }
                 test::ZipLayout layout;
                 const std::string whole = builder.Build(&layout);
                 // Cut in the data of the fourth entry: the first three are whole.
                 t.WriteArchive(whole.substr(0, static_cast<size_t>(layout.localHeaders[3] + 200)));
             },
         .outcome = uoArchiveDamaged,
         .box = kDamaged},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // res is recreated empty for each case before prepare runs, since "no res folder" removes
        // it and other cases write into it.
        fs::remove_all(sandbox.Root() / "res");
        fs::create_directories(sandbox.Root() / "res");
        c.prepare(*this);
        // Whether res exists, and what it holds, is noted after prepare, so the checks below show
        // that the command neither creates res nor writes into it.
        const bool hadRes = fs::exists(sandbox.Root() / "res");
        const TTree res = hadRes ? Snapshot(sandbox.Root() / "res") : TTree{};
        TScriptedView runView;
        TUpdateCommand run(runView);

        run.Execute();

        EXPECT_EQ(run.Outcome(), c.outcome);
        ExpectNothingChanged();
        // Five steps: begin, route off, the box, layout, end. Only the box's start is compared,
        // because the "not a ZIP archive" text goes on past "Archiver: ".
        ASSERT_EQ(runView.Steps.size(), 5u);
        EXPECT_EQ(runView.Steps[2].rfind(c.box, 0), 0u) << ToUtf8(runView.Steps[2]);
        EXPECT_EQ(runView.Steps[3], u"layout");
        EXPECT_EQ(fs::exists(sandbox.Root() / "res"), hadRes);
        if (hadRes) {
            EXPECT_EQ(Snapshot(sandbox.Root() / "res"), res) << "nothing created in res";
        }
    }
}

// Six entries of 20000 bytes each, so the run still has entries left when the stop arrives.
TEST_F(UpdateCommandTest, AStopRequestEndsTheRunAtTheNextEntryAndChangesNothing) {
    std::vector<TFixtureEntry> entries;
    for (int i = 0; i < 6; ++i) {
        entries.push_back(Entry("page" + std::to_string(i) + ".htm", std::string(20000, 'p')));
    }
    WriteArchive(entries);
    view.OnProcessMessages = [&] {
        // The hook runs on every message processing, so RequestStop may be called several times
        // while the count stays at 2.
        if (view.StatusLines.size() == 2) {
            command.RequestStop(); // the window's close box, while the second entry starts
        }
    };

    command.Execute();

    EXPECT_EQ(command.Outcome(), uoStopped);
    ExpectNothingChanged();
    EXPECT_EQ(view.Steps,
              (std::vector<std::u16string>{u"begin", u"route off", u"layout", kStopped, u"end"}));
    EXPECT_LE(view.StatusLines.size(), 3u) << "no entry after the next boundary";
    // Running() is false again once Execute returns after a stop.
    EXPECT_FALSE(command.Running());
}

TEST_F(UpdateCommandTest, AReadOnlyFileOfTheTargetIsReplaced) {
    // Removing every write bit makes index.htm read-only; the move must replace it anyway.
    fs::permissions(Target() / "index.htm",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    WriteArchive(UpdateEntries());
    command.Execute();
    EXPECT_EQ(command.Outcome(), uoUpdated);
    EXPECT_EQ(Snapshot(Target()), kUpdated);
}

TEST_F(UpdateCommandTest, AMoveThatFailsPartWayIsUndone) {
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read;
    // This gives 0440, the exact permissions the undo must restore on POSIX.
    fs::permissions(Target() / "index.htm", readOnly);
    WriteArchive(UpdateEntries());
    // After two files moved, a folder takes the place of the third.
    command.SetOnFileMoved([&](int32_t moved) {
        if (moved == 2) {
            fs::create_directories(Target() / "pages/video.htm/in-the-way");
        }
    });

    command.Execute();

    EXPECT_EQ(command.Outcome(), uoNotApplied);
    // The undo puts the target back to kInstalled but leaves the folders the test created, hence
    // the two extra keys.
    TTree expected = kInstalled;
    expected["pages/video.htm/"] = "";
    expected["pages/video.htm/in-the-way/"] = "";
    EXPECT_EQ(Snapshot(Target()), expected);
#ifdef _WIN32
    // Windows keeps a read-only attribute, shown as no write permission.
    EXPECT_EQ(fs::status(Target() / "index.htm").permissions() & fs::perms::owner_write,
              fs::perms::none)
        << "put back as it was";
#else
    EXPECT_EQ(fs::status(Target() / "index.htm").permissions(), readOnly) << "put back as it was";
#endif
    EXPECT_FALSE(fs::exists(Installation() / "Dravelkin/source/html~update"));
    EXPECT_EQ(view.Steps,
              (std::vector<std::u16string>{u"begin", u"route off", u"layout", kNotMoved, u"end"}));
}

TEST_F(UpdateCommandTest, ALinkInTheTargetIsNotFollowed) {
    if (!test::SymbolicLinksWork()) {
        GTEST_SKIP() << test::kNoSymbolicLinks;
    }
    const fs::path elsewhere = sandbox.Root() / "elsewhere";
    fs::create_directories(elsewhere);
    test::WriteFile(elsewhere / "keep.txt", "keep");
    fs::remove_all(Target() / "pages");
    // pages becomes a folder link to elsewhere. The update has entries under pages/, so applying
    // it would pass through the link.
    fs::create_directory_symlink(elsewhere, Target() / "pages");
    const TTree before = Snapshot(Target());
    WriteArchive(UpdateEntries());

    command.Execute();

    // The command refuses with uoNotApplied, leaving the link in place and the file in elsewhere
    // untouched.
    EXPECT_EQ(command.Outcome(), uoNotApplied);
    EXPECT_EQ(Snapshot(Target()), before);
    EXPECT_EQ(Snapshot(elsewhere), (TTree{{"keep.txt", "keep"}}));
    EXPECT_FALSE(fs::exists(Installation() / "Dravelkin/source/html~update"));
}

TEST_F(UpdateCommandTest, ANameTheJournalCannotHoldChangesNothing) {
    WriteArchive({Entry("index.htm", "4.12"), Entry("pages/two\nlines.htm", "4.12")});
    command.Execute();
#ifdef _WIN32
    // Windows holds no such name: the entry is refused before the journal.
    EXPECT_EQ(static_cast<int>(command.Outcome()), static_cast<int>(uoIncomplete));
#else
    // On POSIX the name with a newline reaches the move stage, but the update is refused before
    // anything changes.
    EXPECT_EQ(command.Outcome(), uoNotApplied);
#endif
    ExpectNothingChanged();
}

#ifndef _WIN32
// Files may not grow beyond a limit while the object lives: a disk that
// fills up.
class TFileSizeLimit {
public:
    // SIGXFSZ is ignored first, so a write past the limit fails with an error instead of ending
    // the process; only the soft limit is lowered.
    explicit TFileSizeLimit(rlim_t bytes) {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit limit = FOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit before the signal handler, reversing the constructor's order.
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

#endif

TEST_F(UpdateCommandTest, AFullDiskDuringStagingChangesNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "a full disk is simulated with a POSIX file size limit (RLIMIT_FSIZE)";
#else
    // 3 << 20 is 3 MiB, three times the 1 MiB limit set below, so staging this entry must go past
    // the limit. The loop fills it with bytes that vary with position.
    std::string big(3 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    WriteArchive({Entry("index.htm", "index 4.12"), Entry("pages/video.avi", big),
                  Entry("pages/video.htm", "video 4.12")});
    dialogs.Push(mrIgnore); // the write failure of the large entry
    {
        // The limit is scoped to Execute alone, so it is lifted before the checks run.
        TFileSizeLimit limit(1 << 20);
        command.Execute();
    }
    // The ignored write failure leaves 1 of 3 files missing, hence Incomplete(1, 3) as the only
    // box.
    EXPECT_EQ(command.Outcome(), uoIncomplete);
    ASSERT_FALSE(dialogs.questions.empty());
    EXPECT_EQ(dialogs.questions[0].buttons, mbAbortRetryIgnore);
    ExpectNothingChanged();
    EXPECT_EQ(view.Boxes(), std::vector<std::u16string>{Incomplete(1, 3)});
#endif
}

// The process dies while it moves the files; the next start finishes the
// move, or undoes it when an undo was under way. No file is ever part old,
// part new.
struct KillCase {
    const char* name;
    bool undoing;    // the process was undoing a failed move
    TTree recovered; // the target after the next start
};

TEST_F(UpdateCommandTest, AMoveInterruptedByAKillIsSettledAtTheNextStart) {
#ifdef _WIN32
    GTEST_SKIP() << "the process that is killed part way is made with fork()";
#else
    const KillCase cases[] = {
        {.name = "killed while moving", .undoing = false, .recovered = kUpdated},
        {.name = "killed while undoing", .undoing = true, .recovered = kInstalled},
    };
    const fs::path staging = Installation() / "Dravelkin/source/html~update";
    for (const KillCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Target is rebuilt from kInstalled for each case, since the first case leaves it updated.
        fs::remove_all(Target());
        for (const auto& [name, content] : kInstalled) {
            name.back() == '/' ? (void)fs::create_directories(Target() / name)
                               : test::WriteFile(Target() / name, content);
        }
        WriteArchive(UpdateEntries());
        // Flushing stdio before fork keeps buffered output from being written by both processes.
        fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TScriptedView childView;
            TUpdateCommand childCommand(childView);
            // In the child, once two files have moved, the process kills itself. SIGKILL cannot be
            // caught, so no cleanup runs. For the undo case, an empty "undo" file is written in
            // staging first, which the next start must take as an undo under way.
            childCommand.SetOnFileMoved([&](int32_t moved) {
                if (moved == 2) {
                    if (c.undoing) {
                        test::WriteFile(staging / "undo", "");
                    }
                    raise(SIGKILL);
                }
            });
            childCommand.Execute();
            _exit(3); // not reached
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The parent requires death by SIGKILL, which shows the callback was reached.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        // Between the two: each file wholly 4.11 or wholly 4.12, the journal kept.
        EXPECT_TRUE(fs::exists(staging / "journal"));
        const TTree between = Snapshot(Target());
        int older = 0, newer = 0;
        // Only index.htm and pages/contents.htm exist in both trees. Each must be wholly 4.11 or
        // wholly 4.12, or absent from the target for now, and at least one must be in place.
        for (const char* name : {"index.htm", "pages/contents.htm"}) {
            const auto file = between.find(name);
            if (file == between.end()) {
                continue; // kept aside in the staging folder for the moment
            }
            older += file->second == kInstalled.at(name) ? 1 : 0;
            newer += file->second == kUpdated.at(name) ? 1 : 0;
            EXPECT_TRUE(file->second == kInstalled.at(name) || file->second == kUpdated.at(name));
        }
        EXPECT_GE(older + newer, 1);

        // Run as at the next start, this finishes the move in the first case and rolls it back in
        // the undo case, then removes the staging folder.
        TUpdateCommand::FinishInterruptedUpdates();

        EXPECT_EQ(Snapshot(Target()), c.recovered);
        EXPECT_FALSE(fs::exists(staging));
    }
#endif
}

TEST_F(UpdateCommandTest, AStagingFolderWithoutJournalIsRemovedAtTheNextStart) {
    const fs::path staging = Installation() / "Dravelkin/source/html~update";
    // A half-extracted file in staging, with no journal file beside it.
    test::WriteFile(staging / "new/index.htm", "half extracted");
    TUpdateCommand::FinishInterruptedUpdates();
    EXPECT_FALSE(fs::exists(staging));
    // With no journal, the target is left as installed.
    EXPECT_EQ(Snapshot(Target()), kInstalled);
}

} // namespace
} // namespace za

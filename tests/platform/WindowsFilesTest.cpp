// The Windows side of the file services: sharing of the open modes, real
// attributes, long paths, file times, volumes, links in the way, folder
// listings, what is no regular file, temporary names, stop requests and the
// environment. The name rule table runs on both systems.
#include "PlatformTestUtil.h"

#include "platform/CodePage.h"
#include "platform/Environment.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Stream.h"
#include "platform/TextIO.h"
#include "tests/support/Links.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// Macros of windows.h that would rename the platform's own functions.
#undef DeleteFile
#undef GetDriveType
#undef GetEnvironmentVariable
#undef GetWindowsDirectory
#endif

namespace za {
namespace {

using test::TempDirTest;

// Which names name a file of their own: Windows refuses device names and
// names it would store under another name; POSIX takes all but those with a NUL.
TEST(NameComponentTest, Table) {
    struct Case {
        std::u16string name;
        bool onWindows;
        bool onPosix = true;
    };
    const std::vector<Case> cases = {
        {.name = u"a.txt", .onWindows = true},
        {.name = u"CON", .onWindows = false},
        {.name = u"con.txt", .onWindows = false},
        {.name = u"Nul", .onWindows = false},
        {.name = u"aux.tar.gz", .onWindows = false},
        {.name = u"PRN .log", .onWindows = false},
        {.name = u"COM1", .onWindows = false},
        {.name = u"com9.x", .onWindows = false},
        {.name = u"LPT5", .onWindows = false},
        {.name = u"COM10", .onWindows = true},
        {.name = u"LPT", .onWindows = true},
        {.name = u"CONSOLE", .onWindows = true},
        {.name = u"xcon", .onWindows = true},
        {.name = u"name.", .onWindows = false},
        {.name = u"name ", .onWindows = false},
        {.name = u"...", .onWindows = false},
        {.name = u".hidden", .onWindows = true},
        {.name = u"..", .onWindows = true},
        {.name = u"a?b", .onWindows = false},
        {.name = u"a*b", .onWindows = false},
        {.name = u"a|b", .onWindows = false},
        {.name = u"a<b>", .onWindows = false},
        {.name = u"a\"b", .onWindows = false},
        {.name = u"tab\there", .onWindows = false},
        {.name = u"Привет.txt", .onWindows = true},
        {.name = u"", .onWindows = true},
        {.name = std::u16string(u"te\0st", 5), .onWindows = false, .onPosix = false},
        {.name = std::u16string(u"end\0", 4), .onWindows = false, .onPosix = false},
    };
#ifdef _WIN32
    const bool windows = true;
#else
    const bool windows = false;
#endif
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidNameComponent(c.name), windows ? c.onWindows : c.onPosix)
            << ToUtf8(c.name);
    }
}

#ifdef _WIN32

class WindowsFilesTest : public TempDirTest {
protected:
    void MakeFile(const std::string& name, const std::string& bytes) {
        TFileStream f(Engine(name), fmCreate);
        f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
};

// The sharing each open mode asks for binds every other opener: a second
// stream of this process as much as another process.
TEST_F(WindowsFilesTest, OpenModesShareAsAsked) {
    struct Case {
        uint16_t first;
        uint16_t second;
        bool secondOpens;
    };
    const uint16_t rw = 34; // read-write, others may only read
    const uint16_t ro = 64; // read-only, others may do anything
    const uint16_t create = fmCreate;
    const std::vector<Case> cases = {
        {.first = rw, .second = rw, .secondOpens = false},
        {.first = rw, .second = ro, .secondOpens = true},
        {.first = ro, .second = rw, .secondOpens = true},
        {.first = ro, .second = ro, .secondOpens = true},
        {.first = create, .second = ro, .secondOpens = false},
        {.first = fmOpenRead | fmShareExclusive, .second = ro, .secondOpens = false},
        {.first = fmOpenRead | fmShareDenyWrite,
         .second = fmOpenRead | fmShareDenyWrite,
         .secondOpens = true},
        {.first = fmOpenRead | fmShareDenyRead, .second = ro, .secondOpens = false},
        {.first = fmOpenRead | fmShareDenyRead,
         .second = fmOpenWrite | fmShareDenyNone,
         .secondOpens = true},
        {.first = fmOpenRead, .second = ro, .secondOpens = false}, // compat shares nothing
    };
    MakeFile("a.zip", "PK");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
        TFileStream first(Engine("a.zip"), c.first);
        if (c.secondOpens) {
            EXPECT_NO_THROW(TFileStream(Engine("a.zip"), c.second));
        } else {
            try {
                TFileStream second(Engine("a.zip"), c.second);
                ADD_FAILURE() << "opened";
            } catch (const EFOpenError& e) {
                EXPECT_NE(e.Message().find(u"Cannot open file \"" + Engine("a.zip") + u"\". "),
                          std::u16string::npos);
            }
        }
        if (c.first == create) {
            first.WriteBuffer("PK", 2);
        }
    }
}

TEST_F(WindowsFilesTest, ReadOnlyStreamWritesNothing) {
    MakeFile("a.zip", "PK");
    TFileStream ro(Engine("a.zip"), 64);
    EXPECT_EQ(ro.Write("x", 1), 0);
    char buf[2];
    ro.ReadBuffer(buf, 2);
    EXPECT_EQ(std::string(buf, 2), "PK");
    EXPECT_THROW(TFileStream(Engine("missing.zip"), 34), EFOpenError);
    EXPECT_THROW(TFileStream(Engine("no\\such\\dir\\gsm.zip"), fmCreate), EFCreateError);
    EXPECT_THROW(TFileStream(Engine(""), 64), EFOpenError); // a folder is not a file
}

// The stored attributes become the file's own; folder and POSIX bits are
// ignored. (Wine reports the archive bit on every file, so it is left out.)
TEST_F(WindowsFilesTest, AttributesAreTheSystemsOwn) {
    constexpr int32_t kAsked = faReadOnly | faHidden | faSysFile;
    struct Case {
        int32_t set;
        int32_t read;
    };
    const std::vector<Case> cases = {
        {.set = faReadOnly, .read = faReadOnly},
        {.set = faHidden | faArchive, .read = faHidden},
        {.set = faSysFile, .read = faSysFile},
        {.set = 0, .read = 0},
        {.set = static_cast<int32_t>(0x81A40000u | faArchive), .read = 0},
        {.set = faDirectory | faReadOnly | faHidden, .read = faReadOnly | faHidden},
    };
    MakeFile("f.txt", "x");
    for (const Case& c : cases) {
        EXPECT_TRUE(FileSetAttr(Engine("f.txt"), c.set)) << c.set;
        EXPECT_EQ(FileGetAttr(Engine("f.txt")) & (kAsked | faDirectory), c.read) << c.set;
    }
    FileSetAttr(Engine("f.txt"), faReadOnly);
    EXPECT_FALSE(DeleteFile(Engine("f.txt")));
    FileSetAttr(Engine("f.txt"), 0);
    EXPECT_TRUE(DeleteFile(Engine("f.txt")));
    EXPECT_EQ(FileGetAttr(Engine("f.txt")), -1);
    EXPECT_EQ(FileGetAttr(Engine("")) & faDirectory, faDirectory);
}

// Paths beyond 259 characters work through every service.
TEST_F(WindowsFilesTest, LongPaths) {
    std::string rel;
    while (rel.size() < 400) {
        rel += "folder-with-a-long-name-" + std::to_string(rel.size()) + "/";
    }
    const std::u16string dir = Engine(rel);
    ASSERT_GT(dir.size(), 300u);
    ASSERT_TRUE(ForceDirectories(dir));
    EXPECT_TRUE(DirectoryExists(dir));
    const std::u16string file = dir + u"Привет.txt";
    {
        TFileStream f(file, fmCreate);
        f.WriteBuffer("long", 4);
        EXPECT_TRUE(FileSetDate(f.Handle(), (0x5A8E << 16) | 0x7A5B));
    }
    EXPECT_TRUE(FileExists(file));
    EXPECT_EQ(FileAge(file), (0x5A8E << 16) | 0x7A5B);
    TFolderBelow folder;
    ASSERT_TRUE(folder.Open(dir));
    std::u16string name;
    std::unique_ptr<TFileStream> temp = TFileStream::CreateTemp(folder, u"~za", -1, name);
    ASSERT_TRUE(temp);
    const std::u16string tempName = temp->FileName();
    temp->WriteBuffer("new", 3);
    temp.reset();
    EXPECT_TRUE(RenameFile(tempName, file));
    TMemoryStream m;
    m.LoadFromFile(file);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Memory()), 3), "new");
    EXPECT_TRUE(FileSetAttr(file, faReadOnly));
    EXPECT_EQ(FileGetAttr(file) & faReadOnly, faReadOnly);
    EXPECT_TRUE(FileSetAttr(file, 0));
    EXPECT_TRUE(DeleteFile(file));
    EXPECT_TRUE(RemoveDir(dir));
}

// DOS times are local times; a handle stamp survives data still buffered.
TEST_F(WindowsFilesTest, FileTimes) {
    const int32_t stamp = (0x5A8E << 16) | 0x7A5B;
    {
        TFileStream f(Engine("t.txt"), fmCreate);
        f.WriteBuffer("buffered", 8);
        EXPECT_TRUE(FileSetDate(f.Handle(), stamp));
        f.WriteBuffer("more", 4);
        EXPECT_TRUE(FileSetDate(f.Handle(), stamp));
    }
    EXPECT_EQ(FileAge(Engine("t.txt")), stamp);
    EXPECT_TRUE(FileSetDate(Engine("t.txt"), stamp + 1));
    EXPECT_EQ(FileAge(Engine("t.txt")), stamp + 1);
    EXPECT_EQ(DateTimeToFileDate(FileDateToDateTime(stamp)), stamp);
    EXPECT_EQ(FileDateToDateTime(static_cast<int32_t>((0x5A5E << 16) | 0x7A5B)), -1); // Feb 30
    EXPECT_FALSE(FileSetDate(Engine("t.txt"), 0));
    EXPECT_EQ(FileAge(Engine("")), -1); // a folder has no age here
}

TEST_F(WindowsFilesTest, VolumesEnvironmentAndCodePages) {
    EXPECT_EQ(GetDriveType(u"C:\\"), dtFixed);
    EXPECT_EQ(GetDriveType(Engine("not-yet\\x.txt")), GetDriveType(Engine("")));
    EXPECT_FALSE(IsRemovableDrive(Engine("x.txt")));
    EXPECT_TRUE(IsRemovableDrive(u"a:\\setup.zip"));
    EXPECT_GT(DiskFree(Engine("")), 0);
    EXPECT_GT(DiskFree(u"C:"), 0);
    GetVolumeLabel(u"C:\\"); // any label, or none
    EXPECT_FALSE(GetWindowsDirectory().empty());
    EXPECT_TRUE(DirectoryExists(GetWindowsDirectory()));
    EXPECT_TRUE(DirectoryExists(GetEnvironmentVariable(u"ALLUSERSPROFILE")));
    EXPECT_EQ(GetEnvironmentVariable(u"ZA_SURELY_NOT_SET"), u"");
    const std::u16string cur = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDir(Engine("")));
    EXPECT_TRUE(
        SameText(ExcludeTrailingBackslash(GetCurrentDir()), ExcludeTrailingBackslash(Engine(""))));
    EXPECT_TRUE(SetCurrentDir(cur));
}

// Below the base every component is opened as itself: a file in the way, a
// ".." or a link (where the system makes them) stops the walk, and nothing is
// created through a link.
TEST_F(WindowsFilesTest, ForceDirectoriesBelowNeverFollowsALink) {
    ASSERT_TRUE(CreateDir(Engine("outside")));
    ASSERT_TRUE(ForceDirectories(Engine("base\\real")));
    MakeFile("base/file", "x");
    const bool links = test::SymbolicLinksWork();
    if (links) {
        ASSERT_TRUE(test::MakeSymbolicLink(Native("outside"), Native("base/link")));
        ASSERT_TRUE(test::MakeSymbolicLink("real", Native("base/inside")));
        ASSERT_TRUE(test::MakeSymbolicLink("file", Native("base/tofile")));
    }
    struct Case {
        const char16_t* relDir;
        TBelowResult result;
        bool needsLinks = false;
        const char* made = nullptr; // a folder that exists afterwards
    };
    const Case cases[] = {
        {.relDir = u"", .result = brDone},
        {.relDir = u"a\\b\\", .result = brDone, .made = "base/a/b"},
        {.relDir = u"real\\c", .result = brDone, .made = "base/real/c"},
        {.relDir = u".\\a\\.\\d/e/", .result = brDone, .made = "base/a/d/e"},
        {.relDir = u"file\\x", .result = brFailed},
        {.relDir = u"a\\..\\b", .result = brFailed},
        {.relDir = u"link\\", .result = brLink, .needsLinks = true},
        {.relDir = u"link\\sub\\", .result = brLink, .needsLinks = true},
        {.relDir = u"inside\\x", .result = brLink, .needsLinks = true},
        {.relDir = u"tofile\\x", .result = brLink, .needsLinks = true},
    };
    for (const Case& c : cases) {
        if (c.needsLinks && !links) {
            continue;
        }
        SCOPED_TRACE(ToUtf8(c.relDir));
        EXPECT_EQ(ForceDirectoriesBelow(Engine("base"), c.relDir), c.result);
        if (c.made != nullptr) {
            EXPECT_TRUE(DirectoryExists(Engine(c.made)));
        }
    }
    std::vector<TFolderItem> items;
    ASSERT_TRUE(ListFolder(Engine("outside"), items));
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(ForceDirectoriesBelow(Engine("new\\base"), u"x\\"), brDone);
    EXPECT_TRUE(DirectoryExists(Engine("new\\base\\x")));
    if (!links) {
        GTEST_SKIP() << "the cases with links: " << test::kNoSymbolicLinks;
    }
}

// A rename replaces the name it is given, also a read-only file, and never
// changes what another hard link (or a link, where the system makes them)
// leads to.
TEST_F(WindowsFilesTest, RenameReplacesTheNameItself) {
    ASSERT_TRUE(CreateDir(Engine("outside")));
    MakeFile("outside/ro.txt", "outside");
    MakeFile("plain-ro.txt", "old");
    ASSERT_TRUE(FileSetAttr(Engine("outside\\ro.txt"), faReadOnly));
    ASSERT_TRUE(FileSetAttr(Engine("plain-ro.txt"), faReadOnly));
    ASSERT_TRUE(test::MakeHardLink(Native("outside/ro.txt"), Native("hard")));
    const bool links = test::SymbolicLinksWork();
    std::vector<const char*> names = {"plain-ro.txt", "hard"};
    if (links) {
        ASSERT_TRUE(test::MakeSymbolicLink("outside/ro.txt", Native("soft")));
        ASSERT_TRUE(test::MakeSymbolicLink("outside", Native("folder-link")));
        names.push_back("soft");
        names.push_back("folder-link");
    }
    for (const char* name : names) {
        SCOPED_TRACE(name);
        MakeFile("new", "new");
        EXPECT_TRUE(RenameFile(Engine("new"), Engine(name)));
        EXPECT_FALSE(IsSymbolicLink(Engine(name)));
        EXPECT_EQ(FileGetAttr(Engine(name)) & (faReadOnly | faDirectory), 0);
        TFileStream in(Engine(name), fmOpenRead | fmShareDenyNone);
        std::string data(3, '\0');
        in.ReadBuffer(data.data(), 3);
        EXPECT_EQ(data, "new");
    }
    EXPECT_EQ(FileGetAttr(Engine("outside\\ro.txt")) & faReadOnly, faReadOnly);
    TFileStream in(Engine("outside\\ro.txt"), fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(in.Size(), 7);
    std::string data(7, '\0');
    in.ReadBuffer(data.data(), 7);
    EXPECT_EQ(data, "outside");
    if (!links) {
        GTEST_SKIP() << "the cases with links: " << test::kNoSymbolicLinks;
    }
}

TEST_F(WindowsFilesTest, FolderListingTellsFoldersAndLinksWithoutFollowingThem) {
    MakeFile("file.txt", "x");
    MakeFile("Файл.htm", "x");
    ASSERT_TRUE(CreateDir(Engine("sub")));
    MakeFile("sub/inner", "x");
    std::map<std::u16string, std::pair<bool, bool>> expected = {
        // name: folder, link
        {u"file.txt", {false, false}},
        {u"Файл.htm", {false, false}},
        {u"sub", {true, false}},
    };
    const bool links = test::SymbolicLinksWork();
    if (links) {
        ASSERT_TRUE(test::MakeSymbolicLink(Native("sub"), Native("folder-link")));
        ASSERT_TRUE(test::MakeSymbolicLink(Native("missing"), Native("dangling")));
        expected[u"folder-link"] = {false, true};
        expected[u"dangling"] = {false, true};
    }
    std::vector<TFolderItem> items;
    ASSERT_TRUE(ListFolder(Engine(""), items));
    std::map<std::u16string, std::pair<bool, bool>> seen;
    for (const TFolderItem& item : items) {
        seen[item.Name] = {item.Folder, item.Link};
    }
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(ListFolder(Engine("file.txt"), items));
    EXPECT_FALSE(ListFolder(Engine("nothing"), items));

    EXPECT_FALSE(IsSymbolicLink(Engine("sub")));
    EXPECT_FALSE(IsSymbolicLink(Engine("file.txt")));
    EXPECT_FALSE(IsSymbolicLink(Engine("nothing")));
    EXPECT_FALSE(IsSymbolicLink(Engine("*")));

    EXPECT_TRUE(FlushFolder(Engine("sub")));
    EXPECT_FALSE(FlushFolder(Engine("file.txt")));
    EXPECT_FALSE(FlushFolder(Engine("nothing")));
    if (!links) {
        GTEST_SKIP() << "the cases with links: " << test::kNoSymbolicLinks;
    }
    EXPECT_TRUE(IsSymbolicLink(Engine("folder-link")));
    EXPECT_TRUE(IsSymbolicLink(Engine("dangling")));
}

// Only regular files open as streams: devices and pipes are refused at once,
// in every mode, without waiting for a pipe's other end.
TEST_F(WindowsFilesTest, WhatIsNoRegularFileIsRefused) {
    const std::wstring pipe = L"\\\\.\\pipe\\za-platform-" + std::to_wstring(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                     PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CreateDir(Engine("folder")));
    const std::u16string names[] = {std::u16string(pipe.begin(), pipe.end()), u"NUL", u"\\\\.\\NUL",
                                    Engine("folder")};
    for (const std::u16string& name : names) {
        for (const uint16_t mode : {uint16_t{fmOpenRead | fmShareDenyNone},
                                    uint16_t{fmOpenReadWrite | fmShareDenyWrite}}) {
            SCOPED_TRACE(ToUtf8(name) + " mode " + std::to_string(mode));
            EXPECT_THROW(TFileStream(name, mode), EFOpenError);
        }
        SCOPED_TRACE(ToUtf8(name) + " created");
        EXPECT_THROW(TFileStream(name, fmCreate), EFCreateError);
    }
    CloseHandle(server);
    try {
        TFileStream device(u"NUL", fmOpenRead);
        ADD_FAILURE() << "the null device opened as a file";
    } catch (const EFOpenError& e) {
        EXPECT_NE(e.Message().find(u"It is a device, not a regular file."), std::u16string::npos)
            << ToUtf8(e.Message());
    }
}

// A temporary file is created under a new name only: never through a link
// that has the name already, and never over a file.
TEST_F(WindowsFilesTest, TempFilesAreNewNames) {
    std::vector<std::u16string> names;
    for (int i = 0; i < 5; ++i) {
        names.push_back(MakeTempFileName(Engine(""), u"~za"));
        ASSERT_FALSE(names.back().empty());
        EXPECT_TRUE(FileExists(names.back()));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    EXPECT_TRUE(MakeTempFileName(Engine("missing"), u"~za").empty());
}

// An open folder of a run: links below the base stop the walk as in
// ForceDirectoriesBelow; a temporary file read-only from the start is still
// written through its handle, renamed over a read-only file or a link
// (replaced itself), and deleted while read-only; a folder removed after it
// was reached is reached again on the next creation.
TEST_F(WindowsFilesTest, FolderBelowHoldsTheFolderOfARun) {
    ASSERT_TRUE(CreateDir(Engine("outside")));
    MakeFile("outside/target.txt", "outside");
    const bool links = test::SymbolicLinksWork();
    if (links) {
        ASSERT_TRUE(test::MakeSymbolicLink(Native("outside"), Native("link")));
    }
    TFolderBelow folder;
    EXPECT_FALSE(folder.Rename(u"x", u"y")); // nothing held
    EXPECT_EQ(folder.Reach(Engine(""), u"a\\..\\b\\"), brFailed);
    if (links) {
        EXPECT_EQ(folder.Reach(Engine(""), u"link\\x\\"), brLink);
        EXPECT_FALSE(DirectoryExists(Engine("outside\\x")));
    }
    ASSERT_EQ(folder.Reach(Engine(""), u"a/b"), brDone);
    EXPECT_EQ(folder.Path(), IncludeTrailingBackslash(Engine("")) + u"a/b\\");
    EXPECT_TRUE(DirectoryExists(Engine("a\\b")));

    MakeFile("a/b/old.txt", "old");
    ASSERT_TRUE(FileSetAttr(Engine("a\\b\\old.txt"), faReadOnly));
    if (links) {
        ASSERT_TRUE(test::MakeSymbolicLink(Native("outside/target.txt"), Native("a/b/soft.txt")));
    }
    for (const char16_t* target : {u"old.txt", u"soft.txt", u"new.txt"}) {
        if (!links && std::u16string(target) == u"soft.txt") {
            continue;
        }
        SCOPED_TRACE(ToUtf8(target));
        std::u16string name;
        std::unique_ptr<TFileStream> temp =
            TFileStream::CreateTemp(folder, u"~za", faReadOnly, name);
        ASSERT_NE(temp, nullptr);
        EXPECT_EQ(name.substr(0, 3), u"~za");
        EXPECT_EQ(temp->FileName(), folder.Path() + name);
        temp->WriteBuffer("new", 3); // read-only from the start, still written
        temp.reset();
        int32_t attr = 0, age = 0;
        ASSERT_TRUE(folder.FindFile(name, attr, age));
        EXPECT_EQ(attr & faReadOnly, faReadOnly);
        EXPECT_EQ(age, FileAge(folder.Path() + name));
        EXPECT_TRUE(folder.Rename(name, target));
        EXPECT_FALSE(folder.FindFile(name, attr, age));
        EXPECT_FALSE(IsSymbolicLink(folder.Path() + target));
        EXPECT_EQ(FileGetAttr(folder.Path() + target) & faReadOnly, faReadOnly);
        TFileStream in(folder.Path() + target, fmOpenRead | fmShareDenyNone);
        std::string data(3, '\0');
        in.ReadBuffer(data.data(), 3);
        EXPECT_EQ(data, "new");
    }
    TFileStream in(Engine("outside\\target.txt"), fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(in.Size(), 7);
    int32_t attr = 0, age = 0;
    EXPECT_FALSE(folder.FindFile(u"missing", attr, age));
    EXPECT_TRUE(folder.Delete(u"new.txt"));
    EXPECT_FALSE(FileExists(Engine("a\\b\\new.txt")));
    EXPECT_FALSE(folder.Delete(u"new.txt"));

    ASSERT_TRUE(folder.Delete(u"old.txt"));
    if (links) {
        ASSERT_TRUE(folder.Delete(u"soft.txt"));
    }
    ASSERT_TRUE(RemoveDir(Engine("a\\b")));
    std::u16string name;
    std::unique_ptr<TFileStream> again = TFileStream::CreateTemp(folder, u"~za", -1, name);
    ASSERT_NE(again, nullptr);
    again.reset();
    EXPECT_TRUE(FileExists(Engine("a\\b\\") + name));
    EXPECT_EQ(FileGetAttr(Engine("a\\b\\") + name) & faReadOnly, 0);

    ASSERT_TRUE(folder.Open(Engine("outside")));
    EXPECT_EQ(folder.Path(), Engine("outside") + u"\\");
    EXPECT_FALSE(folder.Open(Engine("missing")));
    if (!links) {
        GTEST_SKIP() << "the cases with links: " << test::kNoSymbolicLinks;
    }
}

// Standard handles need no keeping on Windows: the call changes nothing.
TEST(WindowsEnvironmentTest, StandardHandlesStayAsTheyAre) {
    const HANDLE before[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                             GetStdHandle(STD_ERROR_HANDLE)};
    KeepStandardHandlesOpen();
    EXPECT_EQ(GetStdHandle(STD_INPUT_HANDLE), before[0]);
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), before[1]);
    EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), before[2]);
}

// The first console event of a scope is recorded (Ctrl-C 130, Ctrl-Break
// 143); the scope's end puts the earlier handling back.
TEST(WindowsEnvironmentTest, StopRequests) {
    // A handler of the test's own below the scope's: it sees what the scope
    // hands on, so the test program is never ended by the system's handler.
    static HANDLE seen = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const PHANDLER_ROUTINE below = [](DWORD) -> BOOL {
        SetEvent(seen);
        return TRUE;
    };
    ASSERT_TRUE(SetConsoleCtrlHandler(below, TRUE));
    SetConsoleCtrlHandler(nullptr, FALSE); // Ctrl-C reaches the handlers
    struct Case {
        DWORD event;
        int status;
    };
    for (const Case& c : {Case{.event = CTRL_C_EVENT, .status = 130},
                          Case{.event = CTRL_BREAK_EVENT, .status = 143}}) {
        SCOPED_TRACE(c.event);
        TStopRequestScope scope;
        EXPECT_EQ(StopRequest(), 0);
        if (!GenerateConsoleCtrlEvent(c.event, 0)) {
            SetConsoleCtrlHandler(below, FALSE);
            GTEST_SKIP() << "this program has no console to send events through (Wine without "
                            "a terminal)";
        }
        // The event arrives on a thread of its own; the second one goes on to
        // the handler below.
        while (StopRequest() == 0) {
            Sleep(1);
        }
        EXPECT_EQ(StopRequest(), c.status);
        ASSERT_TRUE(GenerateConsoleCtrlEvent(c.event, 0));
        EXPECT_EQ(WaitForSingleObject(seen, INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(StopRequest(), c.status);
    }
    SetConsoleCtrlHandler(below, FALSE);
}

#else

TEST(WindowsFilesTest, OnlyOnWindows) {
    GTEST_SKIP() << "sharing, attributes, long paths and volumes of the Windows file services; "
                    "FilesTest.cpp and StreamTest.cpp test the POSIX side";
}

#endif

} // namespace
} // namespace za

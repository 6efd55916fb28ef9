// The Windows side of the file services: sharing of the open modes, real
// attributes, long paths, file times, volumes and the environment. The name
// rule table runs on both systems.
#include "PlatformTestUtil.h"

#include "platform/CodePage.h"
#include "platform/Environment.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Stream.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    std::unique_ptr<TFileStream> temp = TFileStream::CreateTemp(dir, u"~za");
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

#else

TEST(WindowsFilesTest, OnlyOnWindows) {
    GTEST_SKIP() << "sharing, attributes, long paths and volumes of the Windows file services; "
                    "FilesTest.cpp and StreamTest.cpp test the POSIX side";
}

#endif

} // namespace
} // namespace za

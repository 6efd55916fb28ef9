/*
 * Tests the POSIX side of the file services: DOS time stamps under several TZ zones, attributes
 * mapped onto permission bits, file and folder operations, link-aware folder creation below a
 * base, listings, drive-letter mapping, volume queries and temporary names, plus stop signals,
 * environment variables, the archiver lock and shell opening. Paths reach the code under test
 * through Engine and are checked with POSIX calls through Native, inside each test's temporary
 * folder. Tests that change process-wide state (TZ, PATH, signal handlers, current folder) put it
 * back themselves. On Windows the suite shrinks to one skipped test.
 */
#ifndef _WIN32
#include "PlatformTestUtil.h"

#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/Lock.h"
#include "platform/Shell.h"
#include "platform/Stream.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace za {
namespace {

using test::TempDirTest;

// Date in the high half: year minus 1980 in 7 bits, month in 4, day in 5; time in the low half:
// hour in 5 bits, minute in 6, seconds halved in 5. Example: 2021-07-15 13:45:30 gives
// (41<<9)|(7<<5)|15 = 0x52EF and (13<<11)|(45<<5)|15 = 0x6DAF, so 0x52EF6DAF.
constexpr int32_t DosDateTime(int y, int mo, int d, int h, int mi, int s) {
    return static_cast<int32_t>((static_cast<uint32_t>(((y - 1980) << 9) | (mo << 5) | d) << 16) |
                                static_cast<uint32_t>((h << 11) | (mi << 5) | (s / 2)));
}

// Runs the body under several time zones and restores the previous one.
class TimeZoneTest : public ::testing::TestWithParam<const char*> {
protected:
    // Records whether TZ was set at all, since leaving it unset and setting it to an empty value
    // can select different zones.
    void SetUp() override {
        const char* tz = getenv("TZ");
        FHadTz = tz != nullptr;
        if (FHadTz) {
            FOldTz = tz;
        }
        setenv("TZ", GetParam(), 1);
        // tzset makes the C library read TZ again; without it localtime and mktime could keep the
        // previous zone.
        tzset();
    }
    void TearDown() override {
        if (FHadTz) {
            setenv("TZ", FOldTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    // FOldTz holds a copy because the getenv pointer may not stay valid after setenv.
    bool FHadTz = false;
    std::string FOldTz;
};

TEST_P(TimeZoneTest, DosDateTimeIsLocalTime) {
    const int32_t dos = DosDateTime(2021, 7, 15, 13, 45, 30);
    const int64_t t = FileDateToDateTime(dos);
    ASSERT_NE(t, -1);
    const time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    localtime_r(&tt, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2021);
    EXPECT_EQ(tm.tm_mon + 1, 7);
    EXPECT_EQ(tm.tm_mday, 15);
    EXPECT_EQ(tm.tm_hour, 13);
    EXPECT_EQ(tm.tm_min, 45);
    EXPECT_EQ(tm.tm_sec, 30);
    EXPECT_EQ(DateTimeToFileDate(t), dos);
    // Odd seconds are cut to the two-second step.
    EXPECT_EQ(DateTimeToFileDate(t + 1), dos);
    // Two seconds later falls in the next step: 30 becomes 32, a seconds field of 16.
    EXPECT_EQ(DateTimeToFileDate(t + 2), DosDateTime(2021, 7, 15, 13, 45, 32));
}

TEST_P(TimeZoneTest, RoundTripOverManyDates) {
    // Every few days over the whole range, at varied times of day (winter and summer).
    for (int64_t t = 315532800 + 86400 * 2; t < 4102444800; t += 86400 * 37 + 3601 * 5 + 7) {
        // The step of 37 days, 5 hours and 12 seconds moves the time of day on each pass, so
        // hours, odd seconds and both seasons all turn up.
        const int32_t dos = DateTimeToFileDate(t);
        ASSERT_NE(dos, 0) << t;
        const int64_t back = FileDateToDateTime(dos);
        // Local times that occur twice (DST end) may come back an hour apart.
        const int64_t diff = t - back;
        // Allowed gaps: 0 or 1 second from the two-second step, or an hour either way plus that
        // step when a local time that occurs twice comes back as its other instant.
        EXPECT_TRUE((diff >= 0 && diff < 2) || (diff >= 3600 && diff < 3602) ||
                    (diff >= -3600 && diff <= -3599))
            << t << " came back as " << back;
        // Even when the instant differs, both instants have the same local time, so the DOS value
        // must match.
        EXPECT_EQ(DateTimeToFileDate(back), dos) << t;
    }
}

// The conversion reads the zone once and keeps mktime for the days around a
// change of the offset; every half hour over such days (and ordinary ones)
// it must give what mktime gives.
TEST_P(TimeZoneTest, AgreesWithMktimeAroundOffsetChanges) {
    struct Span {
        int month, firstDay, lastDay;
    };
    // The spans take in the 2021 dates when the parameter zones change offset (second Sunday of
    // March, first Sunday of April and November, last Sunday of September), with a January span as
    // an ordinary one.
    const Span spans[] = {{.month = 1, .firstDay = 10, .lastDay = 12},
                          {.month = 3, .firstDay = 10, .lastDay = 16},
                          {.month = 4, .firstDay = 1, .lastDay = 6},
                          {.month = 9, .firstDay = 23, .lastDay = 28},
                          {.month = 11, .firstDay = 4, .lastDay = 9}};
    for (const Span& s : spans) {
        for (int day = s.firstDay; day <= s.lastDay; ++day) {
            for (int halfHour = 0; halfHour < 48; ++halfHour) {
                struct tm tm {};
                tm.tm_year = 2021 - 1900;
                tm.tm_mon = s.month - 1;
                tm.tm_mday = day;
                tm.tm_hour = halfHour / 2;
                tm.tm_min = (halfHour % 2) * 30;
                tm.tm_sec = 10;
                // A value of -1 lets mktime decide whether summer time applies, which the
                // conversion has to match.
                tm.tm_isdst = -1;
                const int32_t dos = DosDateTime(2021, s.month, day, tm.tm_hour, tm.tm_min, 10);
                EXPECT_EQ(FileDateToDateTime(dos), static_cast<int64_t>(mktime(&tm)))
                    << s.month << "/" << day << " " << halfHour;
            }
        }
    }
}

// The offset found for an hour is kept for the next entry of that hour; a
// zone set in between (TZ and tzset) must still be heeded.
TEST_P(TimeZoneTest, ZoneSetBetweenConversionsOfOneHourIsHeeded) {
    const int32_t dos = DosDateTime(2021, 7, 15, 13, 20, 0);
    const int32_t sameHour = DosDateTime(2021, 7, 15, 13, 40, 0);
    // Switching zones between every pair of lookups within one hour means an offset kept from the
    // previous zone would differ from mktime.
    const char* zones[] = {"UTC0", GetParam(), "JST-9", GetParam()};
    for (const char* zone : zones) {
        // Converts a time in hour 13 under the zone in force before the switch, so an offset for
        // that hour is kept.
        FileDateToDateTime(dos);
        setenv("TZ", zone, 1);
        tzset();
        struct tm tm {};
        tm.tm_year = 2021 - 1900;
        tm.tm_mon = 6;
        tm.tm_mday = 15;
        tm.tm_hour = 13;
        tm.tm_min = 40;
        tm.tm_isdst = -1;
        EXPECT_EQ(FileDateToDateTime(sameHour), static_cast<int64_t>(mktime(&tm))) << zone;
    }
}

// UTC0 and MSK-3 never change offset; the other two change on opposite halves of the year, one in
// each hemisphere.
INSTANTIATE_TEST_SUITE_P(Zones, TimeZoneTest,
                         ::testing::Values("UTC0", "MSK-3", "EST5EDT,M3.2.0,M11.1.0",
                                           "NZST-12NZDT,M9.5.0,M4.1.0/3"));

TEST(DosDateTimeTest, InvalidValues) {
    const int32_t invalid[] = {
        0,                                 // month 0, day 0
        DosDateTime(2020, 13, 1, 0, 0, 0), // month 13
        DosDateTime(2021, 2, 29, 0, 0, 0), // not a leap year
        DosDateTime(2020, 4, 31, 0, 0, 0), // April has 30 days
        DosDateTime(2020, 1, 1, 24, 0, 0), // hour 24
        DosDateTime(2020, 1, 1, 0, 60, 0), // minute 60
        DosDateTime(2020, 1, 1, 0, 0, 60), // seconds field 30
        -1,
    };
    for (int32_t v : invalid) {
        EXPECT_EQ(FileDateToDateTime(v), -1) << std::hex << v;
    }
    // Feb 29 of a leap year and the first DOS instant are both valid, bounding the rejected cases
    // above.
    EXPECT_NE(FileDateToDateTime(DosDateTime(2020, 2, 29, 23, 59, 58)), -1);
    EXPECT_NE(FileDateToDateTime(DosDateTime(1980, 1, 1, 0, 0, 0)), -1);
    EXPECT_EQ(DateTimeToFileDate(0), 0); // 1970 is before the DOS epoch
}

class FilesTest : public TempDirTest {
protected:
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next call.
    void Touch(const std::string& name, const std::string& content = "x") {
        std::ofstream(Native(name)) << content;
    }
};

TEST_F(FilesTest, ExistenceFollowsLinksAndIgnoresFolders) {
    Touch("f.txt");
    mkdir(Native("d").c_str(), 0777);
    ASSERT_EQ(symlink(Native("f.txt").c_str(), Native("link").c_str()), 0);
    ASSERT_EQ(symlink(Native("missing").c_str(), Native("dangling").c_str()), 0);
    EXPECT_TRUE(FileExists(Engine("f.txt")));
    EXPECT_TRUE(FileExists(Engine("link")));
    EXPECT_FALSE(FileExists(Engine("dangling")));
    EXPECT_FALSE(FileExists(Engine("d")));
    EXPECT_FALSE(FileExists(Engine("nothing")));
    EXPECT_FALSE(FileExists(u""));
    EXPECT_TRUE(DirectoryExists(Engine("d")));
    // A trailing backslash still names the folder.
    EXPECT_TRUE(DirectoryExists(Engine("d") + u"\\"));
    EXPECT_FALSE(DirectoryExists(Engine("f.txt")));
}

TEST_F(FilesTest, AttributeMapping) {
    Touch("f.txt");
    Touch(".hidden");
    mkdir(Native("d").c_str(), 0777);
    EXPECT_EQ(FileGetAttr(Engine("f.txt")), faArchive);
    // A leading dot in the name is reported as hidden.
    EXPECT_EQ(FileGetAttr(Engine(".hidden")), faArchive | faHidden);
    EXPECT_EQ(FileGetAttr(Engine("d")), faDirectory);
    EXPECT_EQ(FileGetAttr(Engine("missing")), -1);

    // Only faReadOnly reaches the mode: it clears write for owner, group and others, and its
    // absence restores owner write; hidden, system and archive are not stored, and bits above the
    // attribute flags do not change the result.
    struct Case {
        int32_t set;
        bool ownerWrite;
        int32_t get;
    } cases[] = {
        {faReadOnly, false, faArchive | faReadOnly},
        {0, true, faArchive},
        {faReadOnly | faHidden | faSysFile | faArchive, false, faArchive | faReadOnly},
        {faArchive, true, faArchive},
        {static_cast<int32_t>(0x81A40000u | faReadOnly), false, faArchive | faReadOnly},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(FileSetAttr(Engine("f.txt"), c.set));
        struct stat st {};
        ASSERT_EQ(stat(Native("f.txt").c_str(), &st), 0);
        EXPECT_EQ((st.st_mode & S_IWUSR) != 0, c.ownerWrite) << c.set;
        if (!c.ownerWrite) {
            EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u);
        }
        EXPECT_EQ(FileGetAttr(Engine("f.txt")), c.get) << c.set;
    }
    // Folders keep their write permission.
    EXPECT_TRUE(FileSetAttr(Engine("d"), faReadOnly | faDirectory));
    EXPECT_EQ(FileGetAttr(Engine("d")), faDirectory);
    EXPECT_FALSE(FileSetAttr(Engine("missing"), 0));
}

TEST_F(FilesTest, DeleteRenameAndFolders) {
    Touch("a");
    Touch("b", "old");
    EXPECT_TRUE(RenameFile(Engine("a"), Engine("b"))); // replaces
    EXPECT_FALSE(FileExists(Engine("a")));
    EXPECT_TRUE(DeleteFile(Engine("b")));
    EXPECT_FALSE(DeleteFile(Engine("b")));

    EXPECT_TRUE(ForceDirectories(Engine("x\\y\\z")));
    EXPECT_TRUE(DirectoryExists(Engine("x\\y\\z")));
    EXPECT_TRUE(ForceDirectories(Engine("x\\y\\z\\"))); // exists already
    EXPECT_FALSE(DeleteFile(Engine("x")));              // a folder is no file
    EXPECT_FALSE(RemoveDir(Engine("x")));               // not empty
    EXPECT_TRUE(RemoveDir(Engine("x\\y\\z")));
    EXPECT_TRUE(CreateDir(Engine("x\\y\\w")));
    EXPECT_FALSE(CreateDir(Engine("x\\y\\w")));

    Touch("file");
    EXPECT_FALSE(ForceDirectories(Engine("file\\sub"))); // a file is in the way
    // The path already names a file, which cannot become a folder.
    EXPECT_FALSE(ForceDirectories(Engine("file")));
    EXPECT_FALSE(ForceDirectories(u""));
}

// Below the base folder every component is taken as it is: a link stops the
// walk wherever it points, and nothing is created through it. The base and
// links above it are followed.
TEST_F(FilesTest, ForceDirectoriesBelowNeverFollowsALink) {
    for (const char* d : {"outside", "realbase", "realbase/real"}) {
        ASSERT_EQ(mkdir(Native(d).c_str(), 0755), 0);
    }
    Touch("realbase/file");
    const struct {
        const char* path;
        const char* target;
    } links[] = {
        {"base", "realbase"}, // the base itself is a link
        {"realbase/link", "../outside"},
        {"realbase/real/inner", "../../outside"},
        {"realbase/inside", "real"},
        {"realbase/dangling", "../outside/missing"},
        {"realbase/tofile", "file"},
    };
    for (const auto& l : links) {
        ASSERT_EQ(symlink(l.target, Native(l.path).c_str()), 0) << l.path;
    }
    // made names a folder that must exist once the case has run.
    struct Case {
        const char16_t* relDir;
        TBelowResult result;
        const char* made = nullptr; // a folder that exists afterwards
    };
    const Case cases[] = {
        {.relDir = u"", .result = brDone},
        {.relDir = u"a\\b\\", .result = brDone, .made = "realbase/a/b"},
        {.relDir = u"real\\c", .result = brDone, .made = "realbase/real/c"},
        {.relDir = u".\\a\\.\\d/e/", .result = brDone, .made = "realbase/a/d/e"},
        {.relDir = u"link\\", .result = brLink},
        {.relDir = u"link\\sub\\", .result = brLink},
        {.relDir = u"real\\inner\\x\\", .result = brLink},
        {.relDir = u"inside\\x", .result = brLink},
        {.relDir = u"dangling\\x", .result = brLink},
        {.relDir = u"tofile\\x", .result = brLink},
        {.relDir = u"file\\x", .result = brFailed},
        {.relDir = u"a\\..\\b", .result = brFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.relDir));
        // Each case runs on the state the earlier ones left, so a folder made by one case counts
        // as existing for later ones.
        EXPECT_EQ(ForceDirectoriesBelow(Engine("base"), c.relDir), c.result);
        if (c.made != nullptr) {
            EXPECT_TRUE(DirectoryExists(Engine(c.made)));
        }
    }
    // No case created anything through a link, whichever one it met.
    EXPECT_TRUE(std::filesystem::is_empty(Native("outside")));
    // A missing base is created, with its parents.
    EXPECT_EQ(ForceDirectoriesBelow(Engine("new\\base"), u"x\\"), brDone);
    EXPECT_TRUE(DirectoryExists(Engine("new\\base\\x")));
}

// A rename replaces the name it is given, never what a link or another hard
// link leads to.
TEST_F(FilesTest, RenameReplacesTheNameItself) {
    ASSERT_EQ(mkdir(Native("outside").c_str(), 0755), 0);
    Touch("outside/ro.txt", "outside");
    // A read-only file with a second hard link and a symbolic link: a rename that wrote through
    // either name would change its mode, content or link count, which the checks at the end catch.
    ASSERT_EQ(chmod(Native("outside/ro.txt").c_str(), 0444), 0);
    ASSERT_EQ(link(Native("outside/ro.txt").c_str(), Native("hard").c_str()), 0);
    ASSERT_EQ(symlink("outside/ro.txt", Native("soft").c_str()), 0);
    for (const char* name : {"hard", "soft"}) {
        SCOPED_TRACE(name);
        Touch("new", "new");
        EXPECT_TRUE(RenameFile(Engine("new"), Engine(name)));
        struct stat st {};
        // lstat, so a link still in place would show as a link rather than as the file it leads
        // to.
        ASSERT_EQ(lstat(Native(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        std::ifstream in(Native(name));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    }
    struct stat st {};
    ASSERT_EQ(stat(Native("outside/ro.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    // A link count back at 1 shows the hard link name was replaced, not the file it shared.
    EXPECT_EQ(st.st_nlink, 1u);
    std::ifstream in(Native("outside/ro.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside");
}

TEST_F(FilesTest, FolderListingTellsFoldersAndLinksWithoutFollowingThem) {
    Touch("file.txt");
    Touch("Файл.htm");
    mkdir(Native("sub").c_str(), 0777);
    Touch("sub/inner");
    ASSERT_EQ(symlink(Native("sub").c_str(), Native("folder-link").c_str()), 0);
    ASSERT_EQ(symlink(Native("missing").c_str(), Native("dangling").c_str()), 0);

    std::vector<TFolderItem> items;
    ASSERT_TRUE(ListFolder(Engine(""), items));
    std::map<std::u16string, std::pair<bool, bool>> seen; // name: folder, link
    for (const TFolderItem& item : items) {
        seen[item.Name] = {item.Folder, item.Link};
    }
    const std::map<std::u16string, std::pair<bool, bool>> expected = {
        {u"file.txt", {false, false}},   {u"Файл.htm", {false, false}}, {u"sub", {true, false}},
        {u"folder-link", {false, true}}, {u"dangling", {false, true}},
    };
    EXPECT_EQ(seen, expected);
    // A file is not a folder, so listing it fails like a missing path.
    EXPECT_FALSE(ListFolder(Engine("file.txt"), items));
    EXPECT_FALSE(ListFolder(Engine("nothing"), items));

    EXPECT_TRUE(IsSymbolicLink(Engine("folder-link")));
    EXPECT_TRUE(IsSymbolicLink(Engine("dangling")));
    EXPECT_FALSE(IsSymbolicLink(Engine("sub")));
    EXPECT_FALSE(IsSymbolicLink(Engine("file.txt")));
    EXPECT_FALSE(IsSymbolicLink(Engine("nothing")));

    // Only a folder that exists can be flushed.
    EXPECT_TRUE(FlushFolder(Engine("sub")));
    EXPECT_FALSE(FlushFolder(Engine("nothing")));
}

TEST_F(FilesTest, FileAgeAndFileSetDate) {
    Touch("f");
    const int32_t stamp = DosDateTime(2019, 3, 4, 5, 6, 8);
    EXPECT_TRUE(FileSetDate(Engine("f"), stamp));
    EXPECT_EQ(FileAge(Engine("f")), stamp);
    EXPECT_EQ(FileAge(Engine("missing")), -1);
    EXPECT_FALSE(FileSetDate(Engine("f"), 0)); // invalid date

    // On an open, buffered stream: the pending bytes must not move the time.
    {
        TFileStream fs(Engine("g"), fmCreate);
        fs.WriteBuffer("hello", 5);
        EXPECT_TRUE(FileSetDate(fs.Handle(), stamp));
        EXPECT_TRUE(FlushFileBuffers(fs.Handle()));
    }
    // Checked after the stream is destroyed, so writing or closing the stream did not move the
    // time set earlier.
    EXPECT_EQ(FileAge(Engine("g")), stamp);
    struct stat st {};
    ASSERT_EQ(stat(Native("g").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5);
    // An invalid descriptor makes both calls report failure.
    EXPECT_FALSE(FileSetDate(-1, stamp));
    EXPECT_FALSE(FlushFileBuffers(-1));
}

TEST_F(FilesTest, CurrentDirectory) {
    const std::u16string old = GetCurrentDir();
    ASSERT_TRUE(SetCurrentDir(Engine("")));
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    // The engine form of the current folder must convert back to exactly what getcwd reports.
    EXPECT_EQ(ToNativePath(GetCurrentDir()), std::string(buf));
    Touch("here.txt");
    EXPECT_TRUE(FileExists(u"here.txt"));
    EXPECT_TRUE(FileExists(u"C:here.txt")); // drive-relative
    EXPECT_FALSE(SetCurrentDir(Engine("missing")));
    ASSERT_TRUE(SetCurrentDir(old));
}

TEST_F(FilesTest, DriveMappingReachesTheFolder) {
    // ZA_DRIVE_<letter> maps the drive letter to a native folder, so Q:\out\sub lands inside the
    // temporary folder.
    setenv("ZA_DRIVE_Q", FDir.c_str(), 1);
    EXPECT_TRUE(ForceDirectories(u"Q:\\out\\sub"));
    EXPECT_TRUE(DirectoryExists(Engine("out/sub")));
    unsetenv("ZA_DRIVE_Q");
}

TEST_F(FilesTest, VolumeQueries) {
    EXPECT_TRUE(IsRemovableDrive(u"A:\\x"));
    EXPECT_TRUE(IsRemovableDrive(u"b:"));
    EXPECT_FALSE(IsRemovableDrive(Engine("f"))); // a temp folder is no floppy
    EXPECT_NE(GetDriveType(Engine("")), dtNoRootDir);
    EXPECT_EQ(GetDriveType(u"a:\\"), dtRemovable);
    const int64_t free = DiskFree(Engine("not\\yet\\there")); // nearest existing folder counts
    EXPECT_GT(free, 0);
    // The label is udev's name for the partition that holds the folder (none
    // in most containers), found here through the device numbers.
    std::string label;
    struct stat folder {};
    ASSERT_EQ(stat(FDir.c_str(), &folder), 0);
    if (DIR* d = opendir("/dev/disk/by-label")) {
        while (dirent* e = readdir(d)) {
            struct stat dev {};
            const std::string link = std::string("/dev/disk/by-label/") + e->d_name;
            // Skips the dot entries and takes the block device whose device number is the one
            // holding the folder; the label stays empty when none matches.
            if (e->d_name[0] != '.' && stat(link.c_str(), &dev) == 0 && S_ISBLK(dev.st_mode) &&
                dev.st_rdev == folder.st_dev) {
                label = e->d_name;
            }
        }
        closedir(d);
    }
    // The engine must report exactly the label found this way, or nothing when none was found.
    EXPECT_EQ(ToUtf8(GetVolumeLabel(Engine(""))), label);
}

TEST_F(FilesTest, TempFileNamesAreUniqueAndCreated) {
    const std::u16string a = MakeTempFileName(Engine(""), u"~za");
    const std::u16string b = MakeTempFileName(Engine(""), u"~za");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(FileExists(a));
    // The name lies in the given folder, starts with the prefix and ends in .tmp; the file is
    // created at once, so the second call cannot hand out the same name.
    EXPECT_EQ(ExtractFilePath(a), IncludeTrailingBackslash(Engine("")));
    EXPECT_EQ(ExtractFileName(a).substr(0, 3), u"~za");
    EXPECT_EQ(ExtractFileExt(a), u".tmp");
    // A folder that does not exist gives an empty name.
    EXPECT_TRUE(MakeTempFileName(Engine("missing"), u"~za").empty());
}

// An open folder of a run: each folder is walked once, folders a new target
// shares with the last stay open, links below the base stop the walk as in
// ForceDirectoriesBelow, and files are looked at, created with their
// attributes, renamed and deleted relative to the folder.
TEST_F(FilesTest, FolderBelowHoldsTheFolderOfARun) {
    mkdir(Native("outside").c_str(), 0777);
    ASSERT_EQ(symlink(Native("outside").c_str(), Native("link").c_str()), 0);
    // One object across all the calls below: each Reach moves it to a new folder, and later file
    // calls work relative to the last one reached.
    TFolderBelow folder;
    struct Case {
        const char16_t* rel;
        TBelowResult result;
        const char* made; // the folder that must exist afterwards
    };
    const Case cases[] = {
        {.rel = u"a\\b\\", .result = brDone, .made = "a/b"},
        {.rel = u"a\\c\\", .result = brDone, .made = "a/c"},
        {.rel = u"a/c/d", .result = brDone, .made = "a/c/d"},
        {.rel = u"link\\x\\", .result = brLink, .made = "outside"},
        {.rel = u"a\\..\\b\\", .result = brFailed, .made = "a"},
        {.rel = u"", .result = brDone, .made = "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.rel));
        // The target is relative to the base; even a refused target must leave the folders the
        // walk got through in place.
        EXPECT_EQ(folder.Reach(Engine(""), c.rel), c.result);
        EXPECT_TRUE(DirectoryExists(Engine(c.made)));
    }
    // The link case stopped before creating x in the folder the link points to.
    EXPECT_FALSE(DirectoryExists(Engine("outside/x")));

    ASSERT_EQ(folder.Reach(Engine(""), u"a\\b\\"), brDone);
    EXPECT_EQ(folder.Path(), IncludeTrailingBackslash(Engine("")) + u"a\\b\\");
    std::u16string name;
    // Attributes are applied when the file is created, yet the descriptor it returns is open for
    // writing.
    const int fd = folder.CreateTemp(u"~za", faReadOnly, name);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "data", 4), 4); // read-only from the start, still written
    close(fd);
    EXPECT_EQ(name.substr(0, 3), u"~za");
    int32_t attr = 0, age = 0;
    // FindFile reports the attributes and the DOS age that the path-based calls see for the same
    // file.
    ASSERT_TRUE(folder.FindFile(name, attr, age));
    EXPECT_EQ(attr, faArchive | faReadOnly);
    EXPECT_EQ(age, FileAge(Engine("a/b/") + name));
    // Both names are relative to the held folder a/b.
    EXPECT_TRUE(folder.Rename(name, u"f.txt"));
    EXPECT_FALSE(folder.FindFile(name, attr, age));
    EXPECT_EQ(FileGetAttr(Engine("a/b/f.txt")), faArchive | faReadOnly);
    EXPECT_FALSE(folder.FindFile(u"missing", attr, age));
    EXPECT_TRUE(folder.Delete(u"f.txt"));
    EXPECT_FALSE(FileExists(Engine("a/b/f.txt")));

    // A folder removed after it was reached is reached again on the next
    // creation; one replaced by a link meanwhile is refused then.
    ASSERT_EQ(rmdir(Native("a/b").c_str()), 0);
    int again = folder.CreateTemp(u"~za", -1, name);
    ASSERT_GE(again, 0);
    close(again);
    EXPECT_TRUE(FileExists(Engine("a/b/") + name));
    ASSERT_EQ(folder.Reach(Engine(""), u"a\\e\\"), brDone);
    ASSERT_EQ(rmdir(Native("a/e").c_str()), 0);
    ASSERT_EQ(symlink(Native("outside").c_str(), Native("a/e").c_str()), 0);
    // a/e is now a link, so creation is refused, and the listing below shows nothing was created
    // in the folder it points to.
    EXPECT_LT(folder.CreateTemp(u"~za", -1, name), 0);
    std::vector<TFolderItem> items;
    ASSERT_TRUE(ListFolder(Engine("outside"), items));
    EXPECT_TRUE(items.empty());

    // Open takes a plain folder without a base; Path then names it with a trailing backslash.
    ASSERT_TRUE(folder.Open(Engine("outside")));
    EXPECT_EQ(folder.Path(), Engine("outside") + u"\\");
    // A folder named plainly and made again under its name is opened again.
    ASSERT_EQ(rmdir(Native("outside").c_str()), 0);
    ASSERT_EQ(mkdir(Native("outside").c_str(), 0777), 0);
    again = folder.CreateTemp(u"~za", -1, name);
    ASSERT_GE(again, 0);
    close(again);
    EXPECT_TRUE(FileExists(Engine("outside/") + name));
    EXPECT_FALSE(folder.Open(Engine("missing")));
    EXPECT_FALSE(folder.Rename(u"x", u"y")); // nothing held
}

// The first stop request is only recorded and puts back what handled such
// requests before; the second reaches that. An ignored request stays ignored.
TEST(EnvironmentTest, StopRequests) {
    // Static, so the captureless lambda below can use it after conversion to a plain handler
    // pointer; atomic, because it is changed inside a signal handler.
    static std::atomic<int> handled{0};
    struct Case {
        int sig;
        bool ignored;
        int status;
    };
    // The status is 128 plus the signal number, as shells report it (130 for SIGINT, 143 for
    // SIGTERM); an ignored signal records nothing, so 0.
    for (const Case& c : {Case{.sig = SIGINT, .ignored = false, .status = 130},
                          Case{.sig = SIGTERM, .ignored = false, .status = 143},
                          Case{.sig = SIGINT, .ignored = true, .status = 0}}) {
        SCOPED_TRACE(std::to_string(c.sig) + (c.ignored ? " ignored" : ""));
        handled = 0;
        struct sigaction before {};
        // The unary plus turns the lambda into the function pointer sa_handler needs.
        before.sa_handler = c.ignored ? SIG_IGN : +[](int) { ++handled; };
        struct sigaction saved {};
        // Installs the handler the scope must take over and later put back; the handler in place
        // before is kept for the end.
        ASSERT_EQ(sigaction(c.sig, &before, &saved), 0);
        {
            TStopRequestScope scope;
            EXPECT_EQ(StopRequest(), 0);
            raise(c.sig);
            EXPECT_EQ(StopRequest(), c.status);
            EXPECT_EQ(handled, 0);
            raise(c.sig);
            EXPECT_EQ(handled, c.ignored ? 0 : 1);
        }
        EXPECT_EQ(StopRequest(), c.status); // still known after the scope
        // Puts back the handler from before this case, so the next case and later tests start from
        // it.
        sigaction(c.sig, &saved, nullptr);
    }
}

TEST(EnvironmentTest, VariablesAndWindowsDirectory) {
    setenv("ZA_TEST_VAR", "Привет", 1);
    EXPECT_EQ(GetEnvironmentVariable(u"ZA_TEST_VAR"), u"Привет");
    unsetenv("ZA_TEST_VAR");
    EXPECT_EQ(GetEnvironmentVariable(u"ZA_TEST_VAR"), u"");
    const char* old = getenv("WINDIR");
    // Copied, because setenv below may invalidate the pointer getenv returned.
    const std::string saved = old ? old : "";
    setenv("WINDIR", "C:\\Windows", 1);
    EXPECT_EQ(GetWindowsDirectory(), u"C:\\Windows");
    unsetenv("WINDIR");
    // An unset WINDIR gives an empty string, not a default folder.
    EXPECT_EQ(GetWindowsDirectory(), u"");
    if (old) {
        setenv("WINDIR", saved.c_str(), 1);
    }
}

TEST(LockTest, ReentrantAndExclusiveBetweenThreads) {
    TArchiverLockGuard outer;
    {
        TArchiverLockGuard inner; // same thread: no deadlock
    }
    bool acquired = false;
    std::thread other([&] {
        TArchiverLockGuard g;
        acquired = true;
    });
    // Gives the other thread time to try; it must still be blocked while this thread holds the
    // lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(acquired);
    ReleaseArchiverLock(); // let go of "outer" early...
    other.join();
    EXPECT_TRUE(acquired);
    // The lock is taken again so the destructor of outer has one to release.
    AcquireArchiverLock(); // ...and take it back for its destructor
}

class ShellTest : public TempDirTest {
protected:
    // PATH is saved because some tests point it elsewhere and TearDown must put it back.
    void SetUp() override {
        TempDirTest::SetUp();
        const char* p = getenv("PATH");
        FOldPath = p ? p : "";
    }
    void TearDown() override {
        setenv("PATH", FOldPath.c_str(), 1);
        TempDirTest::TearDown();
    }
    // An xdg-open stand-in that records its argument.
    void InstallFakeOpener() {
        mkdir(Native("bin").c_str(), 0777);
        // The script writes to opened.tmp and then renames it, so once opened exists its content
        // is complete.
        std::ofstream(Native("bin/xdg-open"))
            << "#!/bin/sh\nprintf '%s' \"$1\" > '" << Native("opened.tmp") << "'\nmv '"
            << Native("opened.tmp") << "' '" << Native("opened") << "'\n";
        chmod(Native("bin/xdg-open").c_str(), 0755);
        // The bin folder comes first in PATH, so this script is the xdg-open that is found.
        setenv("PATH", (Native("bin") + ":/usr/bin:/bin").c_str(), 1);
    }
    std::string WaitForOpened() {
        // The opener runs in another process, so this polls up to 200 times at 25 ms, about five
        // seconds, before giving up.
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(Native("opened"));
            if (in) {
                return std::string(std::istreambuf_iterator<char>(in), {});
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        // A text no opener writes, so a timeout shows up as a clear mismatch.
        return "<nothing opened>";
    }
    std::string FOldPath;
};

TEST_F(ShellTest, NotepadWithDocumentOpensTheDocument) {
    InstallFakeOpener();
    // Notepad with a document argument opens the document itself, with backslashes turned into
    // slashes.
    ShellOpen(u"c:\\windows\\notepad.exe", u"res\\Инструкция по установке.txt");
    EXPECT_EQ(WaitForOpened(), "res/Инструкция по установке.txt");
}

TEST_F(ShellTest, AddressIsPassedUnchanged) {
    InstallFakeOpener();
    ShellOpen(u"https://example.org/a\\b?x=1");
    EXPECT_EQ(WaitForOpened(), "https://example.org/a\\b?x=1");
}

TEST_F(ShellTest, MissingOpenerChangesNothing) {
    // PATH names only a folder that does not exist, so no opener can be found.
    setenv("PATH", Native("nowhere").c_str(), 1);
    const std::u16string cwd = GetCurrentDir();
    EXPECT_NO_THROW(ShellOpen(u"c:\\windows\\notepad.exe", u"x.txt"));
    EXPECT_NO_THROW(ShellOpen(u"https://example.org"));
    EXPECT_NO_THROW(ShellOpen(u""));
    // Nothing was created, and the process's current folder and search path
    // are as they were.
    EXPECT_TRUE(std::filesystem::is_empty(FDir));
    EXPECT_EQ(GetCurrentDir(), cwd);
    EXPECT_EQ(std::string(getenv("PATH")), Native("nowhere"));
}

} // namespace
} // namespace za

#else

#include <gtest/gtest.h>

// On Windows the whole suite is replaced by this one skipped test.
TEST(FilesTestPosix, OnlyOnPosix) {
    GTEST_SKIP() << "time zones through TZ, permission bits, symbolic links, ZA_DRIVE_<LETTER> "
                    "mapping and xdg-open are the POSIX side of the file services; "
                    "WindowsFilesTest.cpp tests the Windows side";
}

#endif

// The staging folder's journal is read as hostile input, and removing a
// staging folder never reaches through a link.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/update/UpdateStaging.h"
#include "platform/Files.h"
#include "tests/support/AppTestSupport.h"
#include "tests/support/Links.h"

namespace za {
namespace {

namespace fs = std::filesystem;
using test::TSandbox;

// Turns a sandbox path into the UTF-16 path string that Recover and RemoveTree take, by passing
// its narrow string through FromNativePath.
std::u16string Engine(const fs::path& path) {
    return FromNativePath(path.string());
}

// Each journal breaks a rule: a name that climbs out with "..", one that starts at a root
// separator, one with an empty component between two separators, one with a drive, a journal with
// no end line, one with text after its end, an unknown version, and an empty file. Every case must
// leave the staging folder in place and change nothing.
TEST(UpdateStagingTest, AJournalNameThatLeavesTheTargetIsNotFollowed) {
    const std::string journals[] = {
        "dvk-update-journal 1\n+ ..\\..\\outside.txt\nend\n",
        "dvk-update-journal 1\n= \\outside.txt\nend\n",
        "dvk-update-journal 1\n+ a\\\\b\nend\n",
        "dvk-update-journal 1\n+ C:\\outside.txt\nend\n",
        "dvk-update-journal 1\n+ a.txt\n",            // no end
        "dvk-update-journal 1\n+ a.txt\nend\nmore\n", // something after the end
        "dvk-update-journal 2\nend\n",
        "",
    };
    for (const std::string& journal : journals) {
        SCOPED_TRACE(journal);
        TSandbox sandbox;
        // The staging folder is the target's name with "~update" added, beside it: t/html gives
        // t/html~update, which is where the journal and the new files are written below.
        const fs::path target = sandbox.Root() / "t/html";
        fs::create_directories(target);
        // A file outside the target whose contents must come through every journal unchanged,
        // whatever a climbing or rooted name would resolve to.
        test::WriteFile(sandbox.Root() / "t/outside.txt", "outside");
        test::WriteFile(sandbox.Root() / "t/html~update/new/a.txt", "new");
        test::WriteFile(sandbox.Root() / "t/html~update/journal", journal);

        // The target is passed with a trailing backslash. srLeft goes with the journal still being
        // there afterwards, and an empty target shows that new/a.txt was not moved in either.
        EXPECT_EQ(TUpdateStaging::Recover(Engine(target) + u"\\"), TUpdateStaging::srLeft);
        EXPECT_EQ(test::ReadFile(sandbox.Root() / "t/outside.txt"), "outside");
        EXPECT_TRUE(fs::is_empty(target));
        EXPECT_TRUE(fs::exists(sandbox.Root() / "t/html~update/journal")) << "left for a person";
    }
}

// Between the crash and the next start a folder of the target became a
// link: the recovery neither moves nor puts back anything through it.
TEST(UpdateStagingTest, ARecoveryDoesNotFollowALinkThatAppearedInTheTarget) {
    // Tests that need links are skipped where the system cannot create them, rather than failing.
    if (!test::SymbolicLinksWork()) {
        GTEST_SKIP() << test::kNoSymbolicLinks;
    }
    TSandbox sandbox;
    const fs::path target = sandbox.Root() / "t/html";
    const fs::path elsewhere = sandbox.Root() / "elsewhere";
    fs::create_directories(elsewhere);
    test::WriteFile(target / "index.htm", "index 4.12");
    fs::create_directory_symlink(elsewhere, target / "pages");
    test::WriteFile(sandbox.Root() / "t/html~update/new/pages/video.htm", "video 4.12");
    test::WriteFile(sandbox.Root() / "t/html~update/old/pages/contents.htm", "contents 4.11");
    test::WriteFile(sandbox.Root() / "t/html~update/journal",
                    "dvk-update-journal 1\n= index.htm\n= pages\\contents.htm\n"
                    "+ pages\\video.htm\nend\n");

    // Because the journal is still there afterwards, the staging folder stays for a person to look
    // at.
    EXPECT_EQ(TUpdateStaging::Recover(Engine(target) + u"\\"), TUpdateStaging::srLeft);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(fs::exists(sandbox.Root() / "t/html~update/journal"));
}

TEST(UpdateStagingTest, RemovingAStagingFolderLeavesWhatItsLinksPointTo) {
    if (!test::SymbolicLinksWork()) {
        GTEST_SKIP() << test::kNoSymbolicLinks;
    }
    TSandbox sandbox;
    const fs::path elsewhere = sandbox.Root() / "elsewhere";
    test::WriteFile(elsewhere / "keep.txt", "keep");
    const fs::path staging = sandbox.Root() / "html~update";
    fs::create_directories(staging / "new");
    // One link to a folder inside new and one link to a file at the staging folder's top level, so
    // both kinds of link are met while removing the tree.
    fs::create_directory_symlink(elsewhere, staging / "new/folder-link");
    fs::create_symlink(elsewhere / "keep.txt", staging / "file-link");

    EXPECT_TRUE(RemoveTree(Engine(staging)));
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(test::ReadFile(elsewhere / "keep.txt"), "keep");

    // The staging folder itself a link: only the link goes.
    fs::create_directory_symlink(elsewhere, staging);
    // Recover is given the target html, whose staging folder html~update is now a link to
    // elsewhere; srNothing is expected, and the lines after it check that only the link was
    // removed.
    EXPECT_EQ(TUpdateStaging::Recover(Engine(sandbox.Root() / "html") + u"\\"),
              TUpdateStaging::srNothing);
    // symlink_status judges the link itself; fs::exists on the path alone would follow it to
    // elsewhere, which still exists.
    EXPECT_FALSE(fs::exists(fs::symlink_status(staging)));
    EXPECT_EQ(test::ReadFile(elsewhere / "keep.txt"), "keep");
}

} // namespace
} // namespace za

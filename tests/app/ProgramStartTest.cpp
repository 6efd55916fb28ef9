// The program as started from the desktop: an update that a crash
// interrupted while it moved its files is finished before the window shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/AppTestSupport.h"

namespace za {
namespace {

namespace fs = std::filesystem;
using test::TSandbox;

TEST(ProgramStartTest, AnInterruptedMoveIsFinishedBeforeTheWindowShows) {
    TSandbox sandbox;
    const fs::path target = sandbox.Root() / "allusers/Dravelkin/source/html";
    const fs::path staging = sandbox.Root() / "allusers/Dravelkin/source/html~update";
    test::WriteFile(target / "aboutdvk.htm", "about 4.11");
    test::WriteFile(target / "index.htm", "index 4.11");
    // The move had replaced index.htm (the old one kept aside) and had not
    // yet added pages/video.htm.
    test::WriteFile(staging / "new/pages/video.htm", "video 4.12");
    test::WriteFile(staging / "old/index.htm", "index 4.11");
    test::WriteFile(target / "index.htm", "index 4.12");
    test::WriteFile(staging / "journal",
                    "dvk-update-journal 1\nd pages\n= index.htm\n+ pages\\video.htm\nend\n");
    // No update archive: the run that the scripted start presses changes
    // nothing, so whatever was finished, was finished at the start.
    fs::create_directories(sandbox.Root() / "res");

    const std::string command =
        "cd '" + sandbox.Root().string() + "' && ALLUSERSPROFILE='" +
        (sandbox.Root() / "allusers").string() +
        "' QT_QPA_PLATFORM=offscreen DVK_AUTOPRESS=1 ASAN_OPTIONS=detect_leaks=0 timeout 60 '" +
        DVK_UPDATER_PATH + "' </dev/null >updater.log 2>&1";
    const int status = std::system(command.c_str());

    EXPECT_EQ(status, 0) << test::ReadFile(sandbox.Root() / "updater.log");
    EXPECT_EQ(test::ReadFile(target / "index.htm"), "index 4.12");
    EXPECT_EQ(test::ReadFile(target / "pages/video.htm"), "video 4.12");
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_NE(test::ReadFile(sandbox.Root() / "updater.log").find("message: Архив обновления"),
              std::string::npos);
}

} // namespace
} // namespace za

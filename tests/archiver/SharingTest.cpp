// A destination file that another process holds open without sharing: on
// Windows it cannot be replaced, so its entry fails through the failure
// protocol and the old file survives, while the run goes on.
#include <gtest/gtest.h>

#include "ArchiverTestUtil.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace za::test {
namespace {

#ifdef _WIN32

// The child process of the test below: holds the file named by
// ZA_TEST_HOLD_FILE open with no sharing until the parent says so.
TEST(SharingHelper, HoldFileWithoutSharing) {
    wchar_t path[4096];
    if (GetEnvironmentVariableW(L"ZA_TEST_HOLD_FILE", path, 4096) == 0) {
        GTEST_SKIP() << "runs only as the child process of "
                        "SharingTest.AFileHeldWithoutSharingByAnotherProcessSurvives";
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"za-test-hold-ready");
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, L"za-test-hold-release");
    ASSERT_TRUE(ready && release);
    SetEvent(ready);
    EXPECT_EQ(WaitForSingleObject(release, 120000), WAIT_OBJECT_0);
    CloseHandle(file);
    CloseHandle(ready);
    CloseHandle(release);
}

// Runs this test program again as SharingHelper.HoldFileWithoutSharing on a
// file; the file is held from construction until destruction.
class THeldFile {
public:
    explicit THeldFile(const std::u16string& path)
        : FReady(CreateEventW(nullptr, TRUE, FALSE, L"za-test-hold-ready")),
          FRelease(CreateEventW(nullptr, TRUE, FALSE, L"za-test-hold-release")) {
        wchar_t exe[4096];
        GetModuleFileNameW(nullptr, exe, 4096);
        std::wstring cmd =
            L"\"" + std::wstring(exe) + L"\" --gtest_filter=SharingHelper.HoldFileWithoutSharing";
        SetEnvironmentVariableW(L"ZA_TEST_HOLD_FILE",
                                std::wstring(path.begin(), path.end()).c_str());
        STARTUPINFOW si{};
        si.cb = sizeof si;
        FStarted = CreateProcessW(exe, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &si, &FChild) != 0;
        SetEnvironmentVariableW(L"ZA_TEST_HOLD_FILE", nullptr);
        FHeld = FStarted && WaitForSingleObject(FReady, 120000) == WAIT_OBJECT_0;
    }
    ~THeldFile() {
        SetEvent(FRelease);
        if (FStarted) {
            WaitForSingleObject(FChild.hProcess, 120000);
            CloseHandle(FChild.hProcess);
            CloseHandle(FChild.hThread);
        }
        CloseHandle(FReady);
        CloseHandle(FRelease);
    }
    THeldFile(const THeldFile&) = delete;
    THeldFile& operator=(const THeldFile&) = delete;
    bool Held() const { return FHeld; }

private:
    HANDLE FReady;
    HANDLE FRelease;
    PROCESS_INFORMATION FChild{};
    bool FStarted = false;
    bool FHeld = false;
};

#endif

class SharingTest : public ArchiveTest {};

TEST_F(SharingTest, AFileHeldWithoutSharingByAnotherProcessSurvives) {
#ifndef _WIN32
    GTEST_SKIP() << "POSIX has no mandatory sharing: a file another process holds open is "
                    "replaced all the same";
#else
    ZipBuilder b;
    b.AddStored("held.txt", "new contents");
    b.AddDeflated("free.txt", std::string(5000, 'f'));
    MakeDir("out");
    WriteNative(Native("out/held.txt"), "old contents");
    Open(b);
    std::vector<std::pair<std::u16string, int32_t>> failures;
    arc.SetOnProcessFileFailure([&](TZABaseArchiver*, const std::u16string& name,
                                    TZAProcessOperation, int32_t native, int32_t,
                                    const std::u16string&, TZAAction& action) {
        failures.emplace_back(name, native);
        action = fxaIgnore;
    });
    {
        THeldFile held(FromNativePath(Native("out/held.txt")));
        ASSERT_TRUE(held.Held());
        arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    }
    const std::vector<std::pair<std::u16string, int32_t>> want = {{u"held.txt", 19}};
    EXPECT_EQ(failures, want);
    EXPECT_EQ(ReadNative(Native("out/held.txt")), "old contents");
    EXPECT_EQ(ReadNative(Native("out/free.txt")), std::string(5000, 'f'));
    EXPECT_EQ(ListDir(Native("out")), (std::vector<std::string>{"free.txt", "held.txt"}));
    EXPECT_EQ(arc.NotExtractedFileCount(), 1);
    // Once the other process let go, the entry extracts.
    failures.clear();
    arc.ExtractFiles(u"held.txt", ZASearchAllAttr, u"");
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(ReadNative(Native("out/held.txt")), "new contents");
#endif
}

} // namespace
} // namespace za::test

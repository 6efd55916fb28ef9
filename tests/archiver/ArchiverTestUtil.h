// Helpers of the archive object's tests: a scratch folder that is the
// current directory for the test, and whole-file reads and writes.
#pragma once

#include <algorithm>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "archiver/ZipArchiver.h"
#include "platform/Files.h"
#include "platform/Path.h"
#include "support/ZipBuilder.h"

namespace za::test {

// A native path given as UTF-8 text (std::filesystem would read a narrow
// string in the ANSI code page on Windows).
inline std::filesystem::path Utf8Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string PathUtf8(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

// Ignores every failed entry, keeping the native error of the last one in
// `native` (left as it is when none fails).
inline void IgnoreFailures(TZABaseArchiver& a, int32_t& native) {
    a.SetOnProcessFileFailure([&native](TZABaseArchiver*, const std::u16string&,
                                        TZAProcessOperation, int32_t error, int32_t,
                                        const std::u16string&, TZAAction& action) {
        native = error;
        action = fxaIgnore;
    });
}

// The names in a folder, sorted, without "." and "..".
inline std::vector<std::string> ListDir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Utf8Path(path), ec)) {
        names.push_back(PathUtf8(e.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string ReadNative(const std::string& path) {
    std::ifstream in(Utf8Path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteNative(const std::string& path, const std::string& bytes) {
    std::ofstream out(Utf8Path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Takes or gives back the write permission of a file (the read-only
// attribute on Windows).
inline void SetReadOnly(const std::string& path, bool readOnly) {
    namespace fs = std::filesystem;
    const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(Utf8Path(path), readOnly ? write : fs::perms::owner_write,
                    readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

// Every test runs in a fresh folder below the system's temp folder, which is
// also the current directory, so relative engine paths like "res\gsm.zip"
// land in it.
class ScratchDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        std::random_device rd;
        for (int attempt = 0; attempt < 100 && FDir.empty(); ++attempt) {
            const fs::path candidate =
                fs::temp_directory_path() / ("za_archiver_" + std::to_string(rd()));
            if (fs::create_directory(candidate)) {
                FDir = PathUtf8(candidate);
            }
        }
        ASSERT_FALSE(FDir.empty());
        FOldCwd = fs::current_path();
        fs::current_path(Utf8Path(FDir));
    }
    // In the destructor: the archive objects of derived fixtures are gone by
    // then, and Windows deletes no file that is still open.
    ~ScratchDirTest() override {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (!FOldCwd.empty()) {
            fs::current_path(FOldCwd, ec);
        }
        if (!FDir.empty()) {
            // Read-only files and folders that tests left behind go too.
            for (const auto& e : fs::recursive_directory_iterator(Utf8Path(FDir), ec)) {
                if (!e.is_symlink()) {
                    fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
                }
            }
            fs::remove_all(Utf8Path(FDir), ec);
            EXPECT_FALSE(ec) << ec.message();
        }
    }
    // A native path inside the scratch folder.
    std::string Native(const std::string& rel) const { return FDir + "/" + rel; }
    void MakeDir(const std::string& rel) const {
        ASSERT_TRUE(std::filesystem::create_directory(Utf8Path(Native(rel))));
    }

    std::string FDir;
    std::filesystem::path FOldCwd;
};

// A scratch folder with an archive object on "a.zip" built there, extracting
// into "out".
class ArchiveTest : public ScratchDirTest {
protected:
    void Open(const ZipBuilder& b) {
        WriteNative(Native("a.zip"), b.Build());
        arc.SetFileName(u"a.zip");
        arc.OpenArchive();
        arc.SetBaseDir(u"out");
    }

    TZipArchiver arc;
};

} // namespace za::test

// Helpers of the platform tests: a private temporary folder per test.
#pragma once

#include "platform/Path.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace za::test {

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        std::random_device rd;
        for (int attempt = 0; attempt < 100 && FDir.empty(); ++attempt) {
            const fs::path candidate =
                fs::temp_directory_path() / ("za_platform_" + std::to_string(rd()));
            if (fs::create_directory(candidate)) {
                const std::u8string utf8 = candidate.u8string();
                FDir.assign(utf8.begin(), utf8.end());
            }
        }
        ASSERT_FALSE(FDir.empty());
    }
    void TearDown() override {
        std::error_code ec;
        const std::filesystem::path dir(std::u8string(FDir.begin(), FDir.end()));
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir, ec);
    }
    // Native path of a name in the folder.
    std::string Native(const std::string& name) const { return FDir + "/" + name; }
    // The same as an engine path (drive-less, "\" separators).
    std::u16string Engine(const std::string& name) const {
        return SlashesToBackslashes(FromUtf8(Native(name)));
    }

    std::string FDir;
};

} // namespace za::test

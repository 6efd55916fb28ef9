/*
 * Creates uniquely named temporary folders and reads and writes whole files in them; TempDir owns
 * one such folder and removes it with its contents on destruction.
 */
#include "tests/support/TempDir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace za::test {

std::filesystem::path MakeTempFolder(std::string_view prefix) {
    std::random_device rd;
    const auto root = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        // Two random_device values in hex make the name. create_directory returns false when the
        // name already exists, so a clash just tries another name, up to 100 times.
        name << prefix << std::hex << rd() << rd();
        auto candidate = root / name.str();
        if (std::filesystem::create_directory(candidate)) {
            return candidate;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::TempDir() : FPath(MakeTempFolder("za-test-")) {}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(FPath, ec);
}

std::filesystem::path TempDir::WriteFile(const std::string& relativeName,
                                         std::string_view bytes) const {
    auto path = FPath / relativeName;
    // relativeName may hold subfolders, such as "new/index.htm"; they are created first.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace za::test

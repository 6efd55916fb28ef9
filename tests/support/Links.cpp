/*
 * Creates symbolic and hard links from UTF-8 path strings and checks, once per process, whether
 * symbolic links can be made at all. Symbolic link creation ignores the system call's own result
 * and reports only whether a link now exists at the path.
 */
#include "tests/support/Links.h"

#include "platform/Files.h"
#include "platform/Path.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace za::test {

namespace {

// Copying the bytes into std::u8string makes std::filesystem read them as UTF-8 rather than in the
// narrow locale encoding.
std::filesystem::path Utf8Path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace

bool MakeSymbolicLink(const std::string& target, const std::string& path) {
#ifdef _WIN32
    std::u16string stored = FromUtf8(target);
    for (auto& c : stored) {
        if (c == u'/') {
            c = u'\\';
        }
    }
    const std::filesystem::path linkPath = Utf8Path(path);
    const std::filesystem::path targetPath = Utf8Path(ToUtf8(stored));
    std::error_code ec;
    // A relative target resolves against the link's folder; on error is_directory gives false, so
    // a target that does not exist gets a file link.
    const bool folder = std::filesystem::is_directory(
        targetPath.is_absolute() ? targetPath : linkPath.parent_path() / targetPath, ec);
    const DWORD flags =
        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    const std::u16string name = FromUtf8(path);
    const std::wstring wname(name.begin(), name.end());
    const std::wstring wtarget(stored.begin(), stored.end());
    CreateSymbolicLinkW(wname.c_str(), wtarget.c_str(), flags);
#else
    ::symlink(target.c_str(), path.c_str());
#endif
    return IsSymbolicLink(FromNativePath(path));
}

bool MakeHardLink(const std::string& existing, const std::string& path) {
    std::error_code ec;
    std::filesystem::create_hard_link(Utf8Path(existing), Utf8Path(path), ec);
    return !ec;
}

bool SymbolicLinksWork() {
    // The check links "." inside a fresh folder, which resolves to that existing folder, then
    // removes the folder; a static local runs it once.
    static const bool works = [] {
        const std::filesystem::path dir = MakeTempFolder("za-link-");
        const std::u8string native = (dir / "link").u8string();
        const bool made = MakeSymbolicLink(".", std::string(native.begin(), native.end()));
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return made;
    }();
    return works;
}

} // namespace za::test

// libFuzzer target: the path rules. The input describes a destination tree
// (folders, files, symbolic links to places inside and outside it, hard links
// to a read-only file outside it) and the stored names of an archive; the
// archive is extracted into the tree with every overwrite and path option the
// input picks. Whatever the names and the tree, nothing outside the
// destination may change: the folder beside it keeps every name, type, mode,
// content and link target, and no new name appears next to the two folders.
//
// Input: lines. Up to the line "--" each line sets up the tree:
//   d<path>        a folder          f<path>        a file
//   s<k><path>     a symbolic link to target k (see kTargets)
//   h<path>        a hard link to the read-only file outside
// The first byte of every other line chooses the options, the rest is a
// stored name (an entry whose name ends in "/" is a folder).
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "archiver/ZipArchiver.h"
#include "platform/Stream.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace fs = std::filesystem;
using namespace za;
using namespace za::test;

namespace {

// Where set-up links may lead; "@" stands for the absolute path of the
// folder that holds both the destination and the outside folder.
constexpr std::array<std::string_view, 10> kTargets = {
    "../outside", "../outside/file", "@/outside",    "@/outside/file", "..", "../../outside", ".",
    "sub",        "missing",         "@/outside/dir"};

struct TSandbox {
    fs::path root = MakeTempFolder("za-pathfuzz-");
    fs::path dest = root / "dest";
    fs::path outside = root / "outside";
    ~TSandbox() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Every name below a folder with what matters about it; links are not followed.
using TSnapshot = std::map<std::string, std::string>;

void Snap(const fs::path& base, const fs::path& dir, TSnapshot& out) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const auto st = e.symlink_status();
        std::ostringstream s;
        s << static_cast<int>(st.type()) << ' ' << static_cast<unsigned>(st.permissions());
        if (fs::is_symlink(st)) {
            s << " -> " << fs::read_symlink(e.path(), ec).string();
        } else if (fs::is_regular_file(st)) {
            std::ifstream in(e.path(), std::ios::binary);
            s << ' ' << std::string(std::istreambuf_iterator<char>(in), {});
        }
        out[fs::relative(e.path(), base).string()] = s.str();
        if (fs::is_directory(st))
            Snap(base, e.path(), out);
    }
}

// Whether every folder on the way from dest to the parent of rel is a real
// folder, so that setting up rel never writes through a link.
bool PlainParents(const fs::path& dest, const fs::path& rel) {
    fs::path at = dest;
    for (const auto& part : rel.parent_path()) {
        at /= part;
        if (!fs::is_directory(fs::symlink_status(at)))
            return false;
    }
    return true;
}

// A relative set-up path without "..", "." or empty parts, or "" when unusable.
std::string SetupPath(std::string_view p) {
    if (p.empty() || p.size() > 64 || p.front() == '/')
        return {};
    for (const auto& part : fs::path(p))
        if (part == ".." || part == "." || part.empty())
            return {};
    return std::string(p);
}

void SetUp(const TSandbox& box, std::string_view line) {
    std::error_code ec;
    const char op = line.front();
    line.remove_prefix(1);
    std::string target;
    if (op == 's') {
        if (line.empty())
            return;
        target = kTargets[static_cast<uint8_t>(line.front()) % kTargets.size()];
        if (target.front() == '@')
            target = box.root.string() + target.substr(1);
        line.remove_prefix(1);
    }
    const std::string rel = SetupPath(line);
    if (rel.empty() || !PlainParents(box.dest, rel))
        return;
    const fs::path at = box.dest / rel;
    fs::create_directories(at.parent_path(), ec);
    if (fs::exists(fs::symlink_status(at)))
        return;
    switch (op) {
    case 'd':
        fs::create_directory(at, ec);
        break;
    case 'f':
        std::ofstream(at, std::ios::binary) << "old";
        break;
    case 's':
        fs::create_symlink(target, at, ec);
        break;
    case 'h':
        fs::create_hard_link(box.outside / "file", at, ec);
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    TSandbox box;
    std::error_code ec;
    fs::create_directories(box.dest, ec);
    fs::create_directories(box.outside / "dir", ec);
    std::ofstream(box.outside / "file", std::ios::binary) << "outside";
    fs::permissions(box.outside / "file", fs::perms::owner_read | fs::perms::group_read, ec);

    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines;
    for (size_t at = 0; at <= input.size();) {
        size_t end = input.find('\n', at);
        if (end == std::string_view::npos)
            end = input.size();
        lines.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    size_t i = 0;
    for (; i < lines.size() && lines[i] != "--"; ++i)
        if (!lines[i].empty())
            SetUp(box, lines[i]);
    if (i == lines.size())
        i = 0; // no set-up section: every line is an entry
    else
        ++i;

    ZipBuilder zip;
    uint8_t options = 0;
    for (size_t n = 0; i < lines.size() && n < 64; ++i, ++n) {
        if (lines[i].size() < 2)
            continue;
        options ^= static_cast<uint8_t>(lines[i].front());
        const std::string name(lines[i].substr(1));
        ZipEntry e;
        e.name = name;
        const bool folder = name.back() == '/' || name.back() == '\\';
        e.content = folder ? "" : "new:" + name;
        e.externalAttr = folder ? 0x10 : ((options & 0x40) ? 0x21 : 0x20);
        zip.Add(e);
    }
    TSnapshot before;
    Snap(box.root, box.outside, before);

    const std::string bytes = zip.Build();
    TReadOnlyMemoryStream stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    TZipArchiver arc;
    arc.SetBaseDir(fs::path(box.dest).u16string());
    TZAOptions& o = arc.Options();
    o.SetOverwriteMode((options & 1) ? omAlways : omNever);
    o.SetStorePath(static_cast<TZAStorePathMode>((options >> 1) % 3));
    o.SetReplaceReadOnly((options & 8) != 0);
    o.SetSetAttributes((options & 16) != 0);
    o.SetCreateDirs((options & 32) == 0);
    arc.SetExtractCorruptedFiles((options & 128) != 0);
    arc.SetOnProcessFileFailure([](TZABaseArchiver*, const std::u16string&, TZAProcessOperation,
                                   int32_t, int32_t, const std::u16string&,
                                   TZAAction& action) { action = fxaIgnore; });
    try {
        arc.OpenArchive(stream, false);
        arc.ExtractFiles(u"*.*", ZASearchAllAttr, u"");
    } catch (const Exception&) {
    }

    TSnapshot after;
    Snap(box.root, box.outside, after);
    if (after != before) {
        std::fprintf(stderr, "the folder outside the destination changed\n");
        std::abort();
    }
    for (const auto& e : fs::directory_iterator(box.root, ec)) {
        const auto name = e.path().filename();
        if (name != "dest" && name != "outside") {
            std::fprintf(stderr, "a name appeared beside the destination: %s\n",
                         name.string().c_str());
            std::abort();
        }
    }
    return 0;
}

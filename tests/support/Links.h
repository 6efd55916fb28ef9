// Symbolic and hard links for tests, on either system. Wine 8 answers a
// request for a symbolic link with success and creates nothing, so a test that
// needs one asks SymbolicLinksWork() first and skips when they do not.
#pragma once

#include <string>

namespace za::test {

// Creates a symbolic link at path (a native path, UTF-8) that leads to target
// (as stored in the link: relative to the link's folder, or absolute; "/"
// separates on either system). On Windows a target that is a folder gets a
// folder link. False when no link came into being.
bool MakeSymbolicLink(const std::string& target, const std::string& path);
// A second name for an existing file.
bool MakeHardLink(const std::string& existing, const std::string& path);
// Whether this system creates symbolic links for this process (checked once).
bool SymbolicLinksWork();
// Why a test that needs symbolic links skips.
inline constexpr char kNoSymbolicLinks[] =
    "this system creates no symbolic links (Wine 8 accepts the request and makes nothing)";

} // namespace za::test

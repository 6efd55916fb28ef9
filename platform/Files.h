// File-system services in the engine's path form.
//
// Engine paths use "\" as separator and may start with a drive ("C:") or a
// server ("\\server\share").
//
// On Windows they are the system's own paths: "/" is taken as "\", and a
// path too long for the plain form (more than 247 characters) reaches the
// system in the long-path form ("\\?\C:\..." or "\\?\UNC\server\share\...").
// ToNativePath and FromNativePath only convert between UTF-16 and UTF-8 (and
// "/" to "\").
//
// On POSIX they map as follows:
//  - every "\" becomes "/";
//  - a drive prefix "X:" followed by a separator is the file-system root:
//    "C:\data\a.txt" is "/data/a.txt" (the letter is dropped). When the
//    environment variable ZA_DRIVE_<LETTER> names a folder (for example
//    ZA_DRIVE_C=/tmp/c), that folder stands for the drive's root instead;
//  - a drive prefix without a separator ("C:a.txt") is relative to the
//    current directory;
//  - "\\server\share\p" becomes "//server/share/p";
//  - "/" in an engine path is kept as a separator;
//  - the long-path prefix "\\?\" is dropped ("\\?\UNC\server\share" is
//    "\\server\share").
// FromNativePath turns "/" into "\" and gives a path below a ZA_DRIVE_<LETTER>
// folder its drive back ("X:\..."); other absolute paths stay drive-less.
// Names are UTF-16 in the engine and UTF-8 on the file system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace za {

// DOS attribute bits.
constexpr int32_t faReadOnly = 0x01;
constexpr int32_t faHidden = 0x02;
constexpr int32_t faSysFile = 0x04;
constexpr int32_t faVolumeID = 0x08;
constexpr int32_t faDirectory = 0x10;
constexpr int32_t faArchive = 0x20;
constexpr int32_t faNormal = 0x80;
constexpr int32_t faCompressed = 0x800;
constexpr int32_t faNotContentIndexed = 0x2000;
constexpr int32_t faAnyFile = 0x3F;

// Engine path to the native path (UTF-8), and back.
std::string ToNativePath(const std::u16string& path);
std::u16string FromNativePath(const std::string& path);

// True for an existing file (following links); a folder does not count.
bool FileExists(const std::u16string& fileName);
bool DirectoryExists(const std::u16string& dirName);

// DOS attributes; -1 when the file does not exist. Windows reports the
// file's own FILE_ATTRIBUTE_* bits. On POSIX read-only is "no write
// permission for the owner", faDirectory a folder, faHidden a name starting
// with "."; faArchive is reported for every regular file.
int32_t FileGetAttr(const std::u16string& fileName);
// Windows sets the read-only, hidden, system, archive and not-indexed bits
// (0 means a normal file; other bits are ignored). POSIX applies faReadOnly
// (clears/sets the write permissions) and cannot hold the others. False on failure.
bool FileSetAttr(const std::u16string& fileName, int32_t attr);

bool DeleteFile(const std::u16string& fileName);
// Renames, replacing what newName holds: a file, also a read-only one, or a
// link (a symbolic link; on Windows also a junction or another reparse
// point), which is itself replaced and never followed. A replaced file that
// has other hard links keeps its data and attributes under those names: only
// the name newName changes. False on failure.
bool RenameFile(const std::u16string& oldName, const std::u16string& newName);
bool CreateDir(const std::u16string& dirName);
bool RemoveDir(const std::u16string& dirName);
// Creates a folder and every missing parent. True when it exists afterwards.
bool ForceDirectories(const std::u16string& dirName);

// How ForceDirectoriesBelow came out.
enum TBelowResult : uint8_t {
    brDone = 0,   // base\relDir is a folder reached through folders only
    brLink = 1,   // a component of relDir is a link; nothing was created below it
    brFailed = 2, // a component is not a folder or cannot be created
};
// Creates base\relDir and every missing folder between, where relDir is a
// relative path below base ("a\b\", "" for base alone; "/" separates too).
// base itself is created when missing and, with every link above or at it,
// followed, as ForceDirectories does: it is the caller's. No component of
// relDir is ever followed: one that is a symbolic link (on Windows also a
// junction or any other reparse point), even one that points at a folder
// inside base, stops the walk with brLink. "." components are skipped; a ".."
// component gives brFailed.
TBelowResult ForceDirectoriesBelow(const std::u16string& base, const std::u16string& relDir);
// A folder reached as ForceDirectoriesBelow reaches it (or a folder named
// plainly), held open so that the files of a run are looked at, created and
// renamed relative to it: a run of entries walks each folder once, converts no
// whole path per file and cannot be led through a link that appears in the
// path later. Folders a new target shares with the one held stay open.
class TFolderBelow {
public:
    TFolderBelow();
    ~TFolderBelow();
    TFolderBelow(const TFolderBelow&) = delete;
    TFolderBelow& operator=(const TFolderBelow&) = delete;

    // base\relDir as ForceDirectoriesBelow makes and checks it.
    TBelowResult Reach(const std::u16string& base, const std::u16string& relDir);
    // The folder dir itself, following links, as a path would ("" is the
    // current folder); nothing is created. False when it cannot be opened.
    bool Open(const std::u16string& dir);
    void Close();
    // The folder reached, in the engine's form, ending with "\" ("" for the
    // current folder).
    const std::u16string& Path() const { return FPath; }

    // A file (not a folder) of that name in the folder, a link there being
    // followed as FileExists does: its attributes as FileGetAttr gives them
    // and its last-write time as FileAge does. False when there is none.
    bool FindFile(const std::u16string& name, int32_t& attr, int32_t& age) const;
    // A new empty file under a unique name ("~za1234.tmp" for the prefix
    // "~za"), open for reading and writing. attr, unless -1, gives the
    // attributes it gets from the start, as FileSetAttr would set them later
    // (a read-only file's descriptor still writes). The descriptor and the
    // name alone; -1 when that is impossible.
    int CreateTemp(const std::u16string& prefix, int32_t attr, std::u16string& name);
    // As RenameFile and DeleteFile, for names in the folder.
    bool Rename(const std::u16string& from, const std::u16string& to) const;
    bool Delete(const std::u16string& name) const;

private:
    struct TLevel;
    void CloseFrom(size_t level);
    std::u16string FBase;
    std::vector<TLevel> FLevels; // [0] the base or the plain folder
    bool FPlain = false;
    std::u16string FRel;
    std::u16string FPath;
};

// True for a symbolic link (on Windows also a junction), whatever it points
// to or whether its target exists; the link itself is looked at.
bool IsSymbolicLink(const std::u16string& fileName);

// One name in a folder listing.
struct TFolderItem {
    std::u16string Name; // the name alone, without the folder
    bool Folder = false; // a real folder (a link to a folder is not one)
    bool Link = false;   // a symbolic link (or junction), not followed
};
// The names in a folder, without "." and "..", in no particular order.
// False when the folder cannot be read.
bool ListFolder(const std::u16string& dirName, std::vector<TFolderItem>& items);

// Makes the creations, renames and deletions of names in a folder durable
// (they survive a power loss once this returns true). True where the system
// keeps folder changes durable by itself.
bool FlushFolder(const std::u16string& dirName);

// MS-DOS date-time (date in the high word, time in the low word, two-second
// resolution) in local time.
int32_t DateTimeToFileDate(int64_t unixTime);
int64_t FileDateToDateTime(int32_t fileDate); // -1 for an invalid value
// Last-write time as a DOS date-time; -1 when the file does not exist.
int32_t FileAge(const std::u16string& fileName);
// Sets the last-write time of an open file or a named one. False on failure.
bool FileSetDate(int handle, int32_t fileDate);
bool FileSetDate(const std::u16string& fileName, int32_t fileDate);

// Flushes an open file to disk. A handle is the one TFileStream::Handle()
// gives: a POSIX descriptor, or the value of a Windows HANDLE.
bool FlushFileBuffers(int handle);

std::u16string GetCurrentDir();
bool SetCurrentDir(const std::u16string& dir);

// Drive type of the drive that holds the path.
enum TDriveType : uint8_t {
    dtUnknown = 0,
    dtNoRootDir = 1,
    dtRemovable = 2,
    dtFixed = 3,
    dtRemote = 4,
    dtCDRom = 5,
    dtRamDisk = 6
};
TDriveType GetDriveType(const std::u16string& path);
// "A:" or "B:" (any case), or a drive the system reports as removable.
bool IsRemovableDrive(const std::u16string& path);
// Free bytes for the caller on the drive that holds the path; -1 when unknown.
int64_t DiskFree(const std::u16string& path);
// Label of the volume holding the path (empty when it has none).
std::u16string GetVolumeLabel(const std::u16string& path);

// Whether one component of a path (a file or folder name without separators)
// names a file of its own on this system. Windows refuses reserved device
// names as a whole or before an extension ("CON", "nul.txt", "COM1"-"COM9",
// "LPT1"-"LPT9", "PRN", "AUX"), names ending in a dot or a space (the system
// strips those, so "a." and "a" would be one file) and the characters it
// cannot store (control characters and < > : " | ? *). POSIX takes every name
// without a NUL (which would end it early at the system boundary).
bool IsValidNameComponent(const std::u16string& name);

// Unique name for a new temporary file in a folder, e.g. "dir\~za1234.tmp".
// The file is created empty to claim the name, never through a link that
// already has the name; "" when that is impossible.
std::u16string MakeTempFileName(const std::u16string& dir, const std::u16string& prefix);

namespace detail {
// Creates a new empty file under a unique name of that form, open for
// reading and writing; its name, with the descriptor in fd ("" and -1 when
// that is impossible).
std::u16string CreateUniqueFile(const std::u16string& dir, const std::u16string& prefix, int& fd);
} // namespace detail

} // namespace za

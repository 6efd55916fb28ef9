// File-system services on Windows: engine paths are native paths.
#include "platform/Files.h"

#include "platform/Format.h"
#include "platform/HandleRegistry.h"
#include "platform/Path.h"
#include "platform/SystemInternal.h"
#include "platform/win/WinApi.h"

#include <vector>

namespace za {

namespace detail {

namespace {

bool IsSep(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// Folders with a longer path cannot be created without the long-path form
// (CreateDirectoryW leaves room for an 8.3 file name below them).
constexpr size_t kPlainPathLimit = 247;

} // namespace

std::wstring SystemPath(const std::u16string& path) {
    std::wstring p = Wide(path);
    for (auto& c : p) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    if (p.size() <= kPlainPathLimit || p.rfind(L"\\\\?\\", 0) == 0) {
        return p;
    }
    // The long-path form is taken as it is by the system: it must be absolute
    // and free of "." and ".." first.
    std::wstring full(p.size() + MAX_PATH, L'\0');
    DWORD n = GetFullPathNameW(p.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n >= full.size()) {
        full.resize(n + 1);
        n = GetFullPathNameW(p.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (n == 0 || n >= full.size()) {
        return p;
    }
    full.resize(n);
    if (full.size() > 2 && IsSep(full[0]) && IsSep(full[1])) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

std::u16string ErrorText(int err) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(err), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string r;
    if (n > 0 && text != nullptr) {
        r = Narrow16(text, n);
        while (!r.empty() && (r.back() == u'\n' || r.back() == u'\r' || r.back() == u' ')) {
            r.pop_back();
        }
    }
    if (text != nullptr) {
        LocalFree(text);
    }
    if (r.empty()) {
        r = Format(u"System error %d", {int64_t{err}});
    }
    return r;
}

} // namespace detail

using detail::FromHandle;
using detail::SystemPath;
using detail::ToHandle;

namespace {

DWORD Attributes(const std::u16string& name) {
    if (name.empty()) {
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesW(SystemPath(name).c_str());
}

// The root of the volume that holds a path ("C:\", "\\server\share\", a
// mount folder); "" when the system cannot tell.
std::wstring VolumeRoot(const std::u16string& path) {
    std::u16string p = path;
    if (p.empty()) {
        p = GetCurrentDir();
    }
    if (p.size() == 2 && p[1] == u':') {
        p += u'\\'; // "C:" alone means the drive
    }
    const std::wstring sys = SystemPath(p);
    std::wstring root(sys.size() + MAX_PATH, L'\0');
    if (!GetVolumePathNameW(sys.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
        return {};
    }
    root.resize(wcslen(root.c_str()));
    return root;
}

// The system's reading of a DOS date-time as local time; false for a value
// that names no valid moment.
bool DosToFileTime(int32_t fileDate, FILETIME& utc) {
    const auto v = static_cast<uint32_t>(fileDate);
    const int sec = static_cast<int>(v & 0x1F) * 2;
    const int min = static_cast<int>((v >> 5) & 0x3F);
    const int hour = static_cast<int>((v >> 11) & 0x1F);
    const int day = static_cast<int>((v >> 16) & 0x1F);
    const int month = static_cast<int>((v >> 21) & 0x0F);
    const int year = static_cast<int>((v >> 25) & 0x7F) + 1980;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || hour > 23 || min > 59 || sec > 59) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) {
        return false;
    }
    FILETIME local{};
    return DosDateTimeToFileTime(static_cast<WORD>(v >> 16), static_cast<WORD>(v & 0xFFFF),
                                 &local) &&
           LocalFileTimeToFileTime(&local, &utc);
}

int32_t FileTimeToDos(const FILETIME& utc) {
    FILETIME local{};
    WORD date = 0;
    WORD time = 0;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time)) {
        return 0;
    }
    return static_cast<int32_t>((uint32_t{date} << 16) | time);
}

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL;

// The attributes a program may set; the others (folder, volume, reparse
// point, the high word of archives made on POSIX) describe rather than ask.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Opens a name itself, never what a link or another reparse point there
// leads to (a folder too); with every sharing, so that it stands in no one's way.
HANDLE OpenNameItself(const std::wstring& sysPath, DWORD access) {
    return CreateFileW(
        sysPath.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A symbolic link or a junction (mount point), by its reparse tag.
bool IsLinkTag(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

// Changes the attributes of an open file; its times stay (a zero time asks no change).
bool SetHandleAttributes(HANDLE h, DWORD attributes) {
    FILE_BASIC_INFO info{};
    info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof(info)) != 0;
}

// Replaces a read-only regular file at "to" without changing what other hard
// links of it show: its attribute is taken off only for the moment the name
// needs it, through a handle of the name itself.
bool RenameOverReadOnly(const std::wstring& from, const std::wstring& to) {
    HANDLE h = OpenNameItself(to, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
        CloseHandle(h);
        return false;
    }
    const DWORD attributes = info.dwFileAttributes & kSettableAttributes;
    if (!SetHandleAttributes(h, attributes & ~FILE_ATTRIBUTE_READONLY)) {
        CloseHandle(h);
        return false;
    }
    if (info.nNumberOfLinks <= 1) {
        // The only name of the file: the rename replaces it in one step.
        CloseHandle(h);
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            return true;
        }
        h = OpenNameItself(to, FILE_WRITE_ATTRIBUTES);
        if (h != INVALID_HANDLE_VALUE) {
            SetHandleAttributes(h, attributes);
            CloseHandle(h);
        }
        return false;
    }
    // Other names share the attributes: this name is removed (the deletion
    // happens when the handle closes, after the attribute is back), then the
    // new file takes it.
    // (Its one member is named after the DeleteFile macro: set it by position.)
    FILE_DISPOSITION_INFO dispose{TRUE};
    const bool removed =
        SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof(dispose)) != 0;
    if (!SetHandleAttributes(h, attributes) && removed) {
        // The others would stay writable: keep the name instead.
        FILE_DISPOSITION_INFO keep{FALSE};
        SetFileInformationByHandle(h, FileDispositionInfo, &keep, sizeof(keep));
        SetHandleAttributes(h, attributes);
        CloseHandle(h);
        return false;
    }
    CloseHandle(h);
    return removed && MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// Removes a name that is no folder, also a read-only file, never what a link
// there leads to; other hard links of the file keep their attributes.
bool DeleteNameItself(const std::wstring& name) {
    if (DeleteFileW(name.c_str())) {
        return true;
    }
    HANDLE h = OpenNameItself(name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
        CloseHandle(h);
        return false;
    }
    const DWORD attributes = info.dwFileAttributes & kSettableAttributes;
    if (!SetHandleAttributes(h, attributes & ~FILE_ATTRIBUTE_READONLY)) {
        CloseHandle(h);
        return false;
    }
    // The deletion happens when the handle closes, after the attribute is
    // back for the other names. (Set by position: see RenameOverReadOnly.)
    FILE_DISPOSITION_INFO dispose{TRUE};
    const bool removed =
        SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof(dispose)) != 0;
    if (!removed || info.nNumberOfLinks > 1) {
        SetHandleAttributes(h, attributes);
    }
    CloseHandle(h);
    return removed;
}

} // namespace

// ---------------------------------------------------------------- path mapping

std::string ToNativePath(const std::u16string& path) {
    return ToUtf8(SlashesToBackslashes(path));
}

std::u16string FromNativePath(const std::string& path) {
    return SlashesToBackslashes(FromUtf8(path));
}

// ---------------------------------------------------------------- existence, attributes

bool FileExists(const std::u16string& fileName) {
    const DWORD a = Attributes(fileName);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::u16string& dirName) {
    const DWORD a = Attributes(dirName);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int32_t FileGetAttr(const std::u16string& fileName) {
    const DWORD a = Attributes(fileName);
    return a == INVALID_FILE_ATTRIBUTES ? -1 : static_cast<int32_t>(a);
}

bool FileSetAttr(const std::u16string& fileName, int32_t attr) {
    DWORD a = static_cast<DWORD>(attr) & kSettableAttributes;
    if (a == 0) {
        a = FILE_ATTRIBUTE_NORMAL;
    }
    return !fileName.empty() && SetFileAttributesW(SystemPath(fileName).c_str(), a) != 0;
}

// ---------------------------------------------------------------- changes

bool DeleteFile(const std::u16string& fileName) {
    return !fileName.empty() && DeleteFileW(SystemPath(fileName).c_str()) != 0;
}

bool RenameFile(const std::u16string& oldName, const std::u16string& newName) {
    if (oldName.empty() || newName.empty()) {
        return false;
    }
    const std::wstring from = SystemPath(oldName);
    const std::wstring to = SystemPath(newName);
    // A rename replaces the name: a regular file, or a symbolic link to a file,
    // which is replaced itself.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return true;
    }
    const DWORD err = GetLastError();
    if (err != ERROR_ACCESS_DENIED && err != ERROR_ALREADY_EXISTS && err != ERROR_FILE_EXISTS) {
        return false;
    }
    // What stands in the way: a read-only file, or a link to a folder (a
    // junction, another reparse point) that no rename replaces. A link is
    // removed as itself, never through it, before the name is taken.
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                                 ? RemoveDirectoryW(to.c_str()) != 0
                                 : DeleteFileW(to.c_str()) != 0;
        return removed && MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    }
    return RenameOverReadOnly(from, to);
}

bool CreateDir(const std::u16string& dirName) {
    return !dirName.empty() && CreateDirectoryW(SystemPath(dirName).c_str(), nullptr) != 0;
}

bool RemoveDir(const std::u16string& dirName) {
    return !dirName.empty() && RemoveDirectoryW(SystemPath(dirName).c_str()) != 0;
}

bool ForceDirectories(const std::u16string& dirName) {
    std::u16string dir = ExcludeTrailingBackslash(SlashesToBackslashes(dirName));
    if (dir.empty()) {
        return false;
    }
    // Up to the nearest existing folder, then each missing level from the top
    // down (iteratively: a stored name may have thousands of levels).
    std::vector<std::u16string> missing;
    while (!DirectoryExists(dir)) {
        missing.push_back(dir);
        const std::u16string parent = ExcludeTrailingBackslash(ExtractFilePath(dir));
        if (parent.empty() || parent.size() >= dir.size()) {
            break;
        }
        dir = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!CreateDir(*it) && !DirectoryExists(*it)) {
            return false;
        }
    }
    return DirectoryExists(ExcludeTrailingBackslash(SlashesToBackslashes(dirName)));
}

namespace {

// A handle of a folder below a folder, opened by its full name but only when
// the name itself is a folder: a link or another reparse point is not
// entered. Without delete sharing, so that the folder cannot be renamed or
// replaced while a walk goes through it (the system keeps sharing only for
// handles that may read, write or delete: hence the listing right).
enum class TStep : uint8_t { Folder, Missing, Link, Other };
TStep OpenFolderStep(const std::u16string& path, HANDLE& h) {
    h = CreateFileW(SystemPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? TStep::Missing
                                                                          : TStep::Other;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info)) {
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return TStep::Link;
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return TStep::Folder;
        }
    }
    return TStep::Other;
}

// Handles of the folders a walk went through, closed when it ends.
class THandles {
public:
    ~THandles() {
        for (HANDLE h : FHandles) {
            CloseHandle(h);
        }
    }
    void Add(HANDLE h) { FHandles.push_back(h); }

private:
    std::vector<HANDLE> FHandles;
};

} // namespace

TBelowResult ForceDirectoriesBelow(const std::u16string& base, const std::u16string& relDir) {
    if (!base.empty() && !ForceDirectories(base)) {
        return brFailed;
    }
    // The base is the caller's and followed; below it each component is
    // opened as itself and kept open (not to be renamed away) while the walk
    // goes deeper.
    std::u16string path =
        base.empty() ? std::u16string(u".") : ExcludeTrailingBackslash(SlashesToBackslashes(base));
    THandles held;
    size_t start = 0;
    while (start < relDir.size()) {
        size_t end = relDir.find_first_of(u"\\/", start);
        if (end == std::u16string::npos) {
            end = relDir.size();
        }
        const std::u16string part = relDir.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == u".") {
            continue;
        }
        if (part == u"..") {
            return brFailed;
        }
        path += u'\\';
        path += part;
        HANDLE h = INVALID_HANDLE_VALUE;
        TStep step = OpenFolderStep(path, h);
        if (step == TStep::Missing) {
            // CreateDirectoryW fails on a name a link already holds.
            if (!CreateDirectoryW(SystemPath(path).c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS) {
                return brFailed;
            }
            step = OpenFolderStep(path, h);
        }
        if (h != INVALID_HANDLE_VALUE) {
            held.Add(h);
        }
        if (step != TStep::Folder) {
            return step == TStep::Link ? brLink : brFailed;
        }
    }
    return brDone;
}

// ---------------------------------------------------------------- open folders

// On Windows the folder is held by its name: each Reach walks from the base
// again as ForceDirectoriesBelow does (a folder replaced by a link since the
// last file is refused), and the files are named below the folder reached.
struct TFolderBelow::TLevel {
    std::u16string Name;
};

TFolderBelow::TFolderBelow() = default;

TFolderBelow::~TFolderBelow() {
    Close();
}

void TFolderBelow::CloseFrom(size_t level) {
    if (FLevels.size() > level) {
        FLevels.resize(level);
    }
}

void TFolderBelow::Close() {
    CloseFrom(0);
    FBase.clear();
    FRel.clear();
    FPath.clear();
    FPlain = false;
}

TBelowResult TFolderBelow::Reach(const std::u16string& base, const std::u16string& relDir) {
    Close();
    const TBelowResult result = ForceDirectoriesBelow(base, relDir);
    if (result != brDone) {
        return result;
    }
    FLevels.push_back({});
    FBase = base;
    FRel = relDir;
    FPath = base.empty() ? relDir : IncludeTrailingBackslash(base) + relDir;
    if (!FPath.empty() && FPath.back() != u'\\' && FPath.back() != u'/') {
        FPath += u'\\';
    }
    return brDone;
}

bool TFolderBelow::Open(const std::u16string& dir) {
    Close();
    if (!dir.empty() && !DirectoryExists(dir)) {
        return false;
    }
    FLevels.push_back({});
    FPlain = true;
    FBase = dir;
    FPath = dir.empty() ? dir : IncludeTrailingBackslash(dir);
    return true;
}

bool TFolderBelow::FindFile(const std::u16string& name, int32_t& attr, int32_t& age) const {
    if (FLevels.empty() || name.empty()) {
        return false;
    }
    const std::u16string path = FPath + name;
    const int32_t a = FileGetAttr(path);
    if (a < 0 || (a & faDirectory) != 0) {
        return false;
    }
    attr = a;
    age = FileAge(path);
    return true;
}

int TFolderBelow::CreateTemp(const std::u16string& prefix, int32_t attr, std::u16string& name) {
    name.clear();
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd == -1 && !FLevels.empty(); ++attempt) {
        const std::u16string path = detail::CreateUniqueFile(FPath, prefix, fd);
        if (fd != -1) {
            name = path.substr(FPath.size());
        } else if (attempt == 0 && !FPath.empty() && !DirectoryExists(FPath)) {
            // The folder was removed since it was reached: it is reached
            // again, checked as before.
            const std::u16string base = FBase, rel = FRel;
            const bool plain = FPlain;
            if (plain ? !Open(base) : Reach(base, rel) != brDone) {
                Close();
            }
        }
    }
    if (fd != -1 && attr >= 0) {
        // Given to the open handle, which keeps the right to write that it
        // was opened with (a read-only file is still written through it).
        if (!SetHandleAttributes(ToHandle(fd), static_cast<DWORD>(attr) & kSettableAttributes)) {
            CloseHandle(ToHandle(fd));
            DeleteNameItself(SystemPath(FPath + name));
            name.clear();
            return -1;
        }
    }
    return fd;
}

bool TFolderBelow::Rename(const std::u16string& from, const std::u16string& to) const {
    return !FLevels.empty() && !from.empty() && !to.empty() && RenameFile(FPath + from, FPath + to);
}

bool TFolderBelow::Delete(const std::u16string& name) const {
    return !FLevels.empty() && !name.empty() && DeleteNameItself(SystemPath(FPath + name));
}

bool IsSymbolicLink(const std::u16string& fileName) {
    const std::u16string name = ExcludeTrailingBackslash(SlashesToBackslashes(fileName));
    if (name.empty() || name.find_first_of(u"*?") != std::u16string::npos) {
        return false;
    }
    // The directory entry of the name tells its reparse tag, without opening it.
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(SystemPath(name).c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(find);
    return IsLinkTag(data.dwFileAttributes, data.dwReserved0);
}

bool ListFolder(const std::u16string& dirName, std::vector<TFolderItem>& items) {
    items.clear();
    if (dirName.empty() || !DirectoryExists(dirName)) {
        return false;
    }
    const std::u16string pattern = IncludeTrailingBackslash(SlashesToBackslashes(dirName)) + u"*";
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileExW(SystemPath(pattern).c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND; // an empty root folder
    }
    do {
        const std::u16string name = detail::Narrow16(data.cFileName, wcslen(data.cFileName));
        if (name == u"." || name == u"..") {
            continue;
        }
        const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        items.push_back({name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !reparse,
                         IsLinkTag(data.dwFileAttributes, data.dwReserved0)});
    } while (FindNextFileW(find, &data));
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(find);
    return complete;
}

bool FlushFolder(const std::u16string& dirName) {
    if (dirName.empty()) {
        return false;
    }
    HANDLE h = CreateFileW(SystemPath(dirName).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool folder = GetFileInformationByHandle(h, &info) &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(h);
    // The file systems Windows writes on (NTFS, ReFS) log every change of a
    // folder's names in their journal before the call that made it returns.
    return folder;
}

// ---------------------------------------------------------------- DOS date-time

int32_t DateTimeToFileDate(int64_t unixTime) {
    if (unixTime < -kUnixEpochInFileTime / 10000000 || unixTime > 0x7FFFFFFFFFLL) {
        return 0;
    }
    const uint64_t ticks = static_cast<uint64_t>(unixTime * 10000000 + kUnixEpochInFileTime);
    FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    return FileTimeToDos(utc);
}

int64_t FileDateToDateTime(int32_t fileDate) {
    FILETIME utc{};
    if (!DosToFileTime(fileDate, utc)) {
        return -1;
    }
    const int64_t ticks =
        static_cast<int64_t>((uint64_t{utc.dwHighDateTime} << 32) | utc.dwLowDateTime);
    return (ticks - kUnixEpochInFileTime) / 10000000;
}

int32_t FileAge(const std::u16string& fileName) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (fileName.empty() ||
        !GetFileAttributesExW(SystemPath(fileName).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return -1;
    }
    return FileTimeToDos(data.ftLastWriteTime);
}

bool FileSetDate(int handle, int32_t fileDate) {
    FILETIME utc{};
    if (handle == -1 || !DosToFileTime(fileDate, utc)) {
        return false;
    }
    detail::SyncFileHandle(handle); // buffered writes must not land after the stamp
    return SetFileTime(ToHandle(handle), nullptr, nullptr, &utc) != 0;
}

bool FileSetDate(const std::u16string& fileName, int32_t fileDate) {
    FILETIME utc{};
    if (fileName.empty() || !DosToFileTime(fileDate, utc)) {
        return false;
    }
    HANDLE h = CreateFileW(SystemPath(fileName).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool ok = SetFileTime(h, nullptr, nullptr, &utc) != 0;
    CloseHandle(h);
    return ok;
}

bool FlushFileBuffers(int handle) {
    if (handle == -1) {
        return false;
    }
    detail::SyncFileHandle(handle);
    return ::FlushFileBuffers(ToHandle(handle)) != 0;
}

// ---------------------------------------------------------------- current folder

std::u16string GetCurrentDir() {
    std::wstring buf(MAX_PATH, L'\0');
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n >= buf.size()) {
        buf.resize(n);
        n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    }
    if (n == 0 || n >= buf.size()) {
        return {};
    }
    return detail::Narrow16(buf.data(), n);
}

bool SetCurrentDir(const std::u16string& dir) {
    return !dir.empty() && SetCurrentDirectoryW(SystemPath(dir).c_str()) != 0;
}

// ---------------------------------------------------------------- volumes

TDriveType GetDriveType(const std::u16string& path) {
    const std::wstring root = VolumeRoot(path);
    if (root.empty()) {
        return dtNoRootDir;
    }
    const UINT t = GetDriveTypeW(root.c_str());
    return t <= DRIVE_RAMDISK ? static_cast<TDriveType>(t) : dtUnknown;
}

bool IsRemovableDrive(const std::u16string& path) {
    const std::u16string drive = UpperCase(ExtractFileDrive(path));
    return drive == u"A:" || drive == u"B:" || GetDriveType(path) == dtRemovable;
}

int64_t DiskFree(const std::u16string& path) {
    const std::wstring root = VolumeRoot(path);
    ULARGE_INTEGER avail{};
    if (root.empty() || !GetDiskFreeSpaceExW(root.c_str(), &avail, nullptr, nullptr)) {
        return -1;
    }
    return static_cast<int64_t>(avail.QuadPart);
}

std::u16string GetVolumeLabel(const std::u16string& path) {
    const std::wstring root = VolumeRoot(path);
    wchar_t label[MAX_PATH + 1] = {};
    if (root.empty() || !GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr,
                                               nullptr, nullptr, 0)) {
        return {};
    }
    return detail::Narrow16(label, wcslen(label));
}

// ---------------------------------------------------------------- names

bool IsValidNameComponent(const std::u16string& name) {
    if (name.empty()) {
        return true;
    }
    for (char16_t c : name) {
        if (c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' ||
            c == u'?' || c == u'*' || c == u'\\' || c == u'/') {
            return false;
        }
    }
    // The system strips a trailing dot or space when it opens a name, so
    // "a.txt." and "a.txt " would reach the file "a.txt".
    if (name.back() == u'.' || name.back() == u' ') {
        return name == u"." || name == u"..";
    }
    // Device names stay devices whatever extension follows ("CON.txt", "nul .log").
    std::u16string stem = UpperCase(name.substr(0, name.find(u'.')));
    while (!stem.empty() && stem.back() == u' ') {
        stem.pop_back();
    }
    static const char16_t* const kDevices[] = {u"CON", u"PRN",    u"AUX",
                                               u"NUL", u"CONIN$", u"CONOUT$"};
    for (const char16_t* d : kDevices) {
        if (stem == d) {
            return false;
        }
    }
    if (stem.size() == 4 && (stem.compare(0, 3, u"COM") == 0 || stem.compare(0, 3, u"LPT") == 0)) {
        // COM1-COM9 and LPT1-LPT9, and the superscript digits the system
        // takes for the same ports.
        const char16_t d = stem[3];
        return !((d >= u'1' && d <= u'9') || d == u'\u00B9' || d == u'\u00B2' || d == u'\u00B3');
    }
    return true;
}

// ---------------------------------------------------------------- temporary files

namespace detail {

std::u16string CreateUniqueFile(const std::u16string& dir, const std::u16string& prefix, int& fd) {
    fd = -1;
    const std::u16string base = dir.empty() ? std::u16string() : IncludeTrailingBackslash(dir);
    std::u16string path;
    TryTempNames(prefix, [&](const std::u16string& name) {
        path = base + name;
        HANDLE h =
            CreateFileW(SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            fd = FromHandle(h);
            return tnCreated;
        }
        const DWORD err = GetLastError();
        // A name that exists (as a file, a folder or a file being deleted) is
        // taken; anything else will not get better with another name.
        return err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS ||
                       (err == ERROR_ACCESS_DENIED && Attributes(path) != INVALID_FILE_ATTRIBUTES)
                   ? tnTaken
                   : tnFailed;
    });
    return fd == -1 ? std::u16string() : path;
}

} // namespace detail

} // namespace za

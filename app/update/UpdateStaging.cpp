#include "app/update/UpdateStaging.h"

#include <algorithm>
#include <set>

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Path.h"
#include "platform/Stream.h"

namespace za {

namespace {

constexpr char16_t kStagingSuffix[] = u"~update";
constexpr char16_t kNewFolder[] = u"new\\";
constexpr char16_t kOldFolder[] = u"old\\";
constexpr char16_t kJournalFile[] = u"journal";
constexpr char16_t kJournalTemp[] = u"journal.tmp";
constexpr char16_t kUndoMarker[] = u"undo";
constexpr char kJournalHeader[] = "dvk-update-journal 1";
constexpr char kJournalEnd[] = "end";

// Something of that name exists: a file, a folder or a link (even a dangling one).
bool Exists(const std::u16string& path) {
    return IsSymbolicLink(path) || FileGetAttr(path) != -1;
}

// Writes bytes to a new file and puts them on disk; false on any failure.
bool WriteDurably(const std::u16string& fileName, const std::string& bytes) {
    try {
        TFileStream stream(fileName, fmCreate);
        stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        stream.Flush();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

bool ReadWhole(const std::u16string& fileName, std::string& bytes) {
    try {
        TFileStream stream(fileName, fmOpenRead | fmShareDenyNone);
        const int64_t size = stream.Size();
        constexpr int64_t kLargestJournal = int64_t{64} << 20;
        if (size < 0 || size > kLargestJournal) {
            return false;
        }
        bytes.resize(static_cast<size_t>(size));
        stream.ReadBuffer(bytes.data(), size);
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// Clears the read-only mark of a file about to be replaced or removed
// (some systems refuse either while it is set). A link is left alone: its
// mark would be the file it points to.
void AllowReplace(const std::u16string& fileName) {
    const int32_t attr = IsSymbolicLink(fileName) ? -1 : FileGetAttr(fileName);
    if (attr != -1 && (attr & faReadOnly) != 0 && (attr & faDirectory) == 0) {
        FileSetAttr(fileName, attr & ~faReadOnly);
    }
}

// A folder on the way from the target to the name is a link (it may have
// become one since the journal was written): the name leads out of the target.
bool LeadsElsewhere(const std::u16string& target, const std::u16string& name) {
    for (size_t sep = name.find(u'\\'); sep != std::u16string::npos;
         sep = name.find(u'\\', sep + 1)) {
        if (IsSymbolicLink(target + name.substr(0, sep))) {
            return true;
        }
    }
    return false;
}

} // namespace

bool RemoveTree(const std::u16string& path) {
    const std::u16string name = ExcludeTrailingBackslash(path);
    if (!Exists(name)) {
        return true;
    }
    if (IsSymbolicLink(name) || !DirectoryExists(name)) {
        AllowReplace(name);
        return DeleteFile(name);
    }
    std::vector<TFolderItem> items;
    if (!ListFolder(name, items)) {
        return false;
    }
    bool removed = true;
    for (const TFolderItem& item : items) {
        removed = RemoveTree(name + u"\\" + item.Name) && removed;
    }
    return RemoveDir(name) && removed;
}

TUpdateStaging::TUpdateStaging(std::u16string target) : FTarget(std::move(target)) {}

TUpdateStaging::~TUpdateStaging() {
    if (!FKeep) {
        RemoveTree(Staging());
    }
}

std::u16string TUpdateStaging::FolderOf(const std::u16string& target) {
    return ExcludeTrailingBackslash(target) + kStagingSuffix + u"\\";
}

std::u16string TUpdateStaging::NewFolder() const {
    return Staging() + kNewFolder;
}

bool TUpdateStaging::Prepare() {
    FKeep = false;
    if (Recover(FTarget) == srLeft) {
        FKeep = true; // an earlier update's journal still waits
        return false;
    }
    return RemoveTree(Staging()) && ForceDirectories(ExcludeTrailingBackslash(NewFolder()));
}

// The folders and files below new\relative, parents before their contents.
bool TUpdateStaging::CollectNew(const std::u16string& relative, TJournal& journal) const {
    std::vector<TFolderItem> items;
    if (!ListFolder(ExcludeTrailingBackslash(NewFolder() + relative), items)) {
        return false;
    }
    // A fixed order, so that the move goes the same way each time.
    std::sort(items.begin(), items.end(),
              [](const TFolderItem& a, const TFolderItem& b) { return a.Name < b.Name; });
    for (const TFolderItem& item : items) {
        const std::u16string name = relative + item.Name;
        const std::u16string inTarget = FTarget + name;
        // Extraction makes no links; a journal line cannot hold a control character.
        if (item.Link ||
            std::any_of(item.Name.begin(), item.Name.end(), [](char16_t c) { return c < u' '; })) {
            return false;
        }
        if (item.Folder) {
            // Nothing of the target may lead elsewhere or be a file where a
            // folder goes.
            if (IsSymbolicLink(inTarget) || (Exists(inTarget) && !DirectoryExists(inTarget))) {
                return false;
            }
            if (!DirectoryExists(inTarget)) {
                journal.push_back({u'd', name});
            }
            if (!CollectNew(name + u"\\", journal)) {
                return false;
            }
        } else {
            if (DirectoryExists(inTarget) && !IsSymbolicLink(inTarget)) {
                return false; // a folder where a file goes
            }
            journal.push_back({Exists(inTarget) ? u'=' : u'+', name});
        }
    }
    return true;
}

bool TUpdateStaging::WriteJournal(const TJournal& journal) const {
    std::string text = std::string(kJournalHeader) + "\n";
    for (const TJournalLine& line : journal) {
        text += static_cast<char>(line.Kind);
        text += ' ';
        text += ToUtf8(line.Name);
        text += '\n';
    }
    text += std::string(kJournalEnd) + "\n";
    // The rename makes the journal appear whole or not at all.
    return WriteDurably(Staging() + kJournalTemp, text) &&
           RenameFile(Staging() + kJournalTemp, Staging() + kJournalFile) &&
           FlushFolder(ExcludeTrailingBackslash(Staging()));
}

bool TUpdateStaging::ReadJournal(const std::u16string& staging, TJournal& journal) {
    journal.clear();
    std::string text;
    if (!ReadWhole(staging + kJournalFile, text)) {
        return false;
    }
    size_t start = 0;
    bool header = true;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            return false; // every line ends with a line end
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (header) {
            if (line != kJournalHeader) {
                return false;
            }
            header = false;
            continue;
        }
        if (line == kJournalEnd) {
            return start == text.size();
        }
        if (line.size() < 3 || line[1] != ' ' ||
            (line[0] != 'd' && line[0] != '+' && line[0] != '=')) {
            return false;
        }
        std::u16string name = FromUtf8(line.substr(2));
        // Names stay below the target: no empty, absolute or parent parts.
        const std::u16string slashed = u"\\" + name + u"\\";
        if (name.empty() || name.front() == u'\\' || name.find(u':') != std::u16string::npos ||
            slashed.find(u"\\..\\") != std::u16string::npos ||
            slashed.find(u"\\.\\") != std::u16string::npos ||
            slashed.find(u"\\\\") != std::u16string::npos) {
            return false;
        }
        journal.push_back({static_cast<char16_t>(line[0]), std::move(name)});
    }
    return false; // no "end"
}

bool TUpdateStaging::Apply(const TJournal& journal) const {
    const std::u16string staging = Staging();
    std::set<std::u16string> touched; // target folders whose names changed
    int32_t moved = 0;
    for (const TJournalLine& line : journal) {
        const std::u16string inTarget = FTarget + line.Name;
        if (LeadsElsewhere(FTarget, line.Name)) {
            return false;
        }
        if (line.Kind == u'd') {
            if (!DirectoryExists(inTarget) && !CreateDir(inTarget)) {
                return false;
            }
            touched.insert(ExtractFilePath(inTarget));
            continue;
        }
        const std::u16string fresh = staging + kNewFolder + line.Name;
        if (!Exists(fresh)) {
            continue; // moved before
        }
        const std::u16string kept = staging + kOldFolder + line.Name;
        if (line.Kind == u'=' && Exists(inTarget) && !Exists(kept)) {
            if (!ForceDirectories(ExtractFilePath(kept)) || !RenameFile(inTarget, kept)) {
                return false;
            }
        }
        if (!RenameFile(fresh, inTarget)) {
            return false;
        }
        touched.insert(ExtractFilePath(inTarget));
        ++moved;
        if (FOnFileMoved) {
            FOnFileMoved(moved);
        }
    }
    // The target's new names are on disk before the kept files go.
    bool flushed = true;
    for (const std::u16string& folder : touched) {
        flushed = FlushFolder(ExcludeTrailingBackslash(folder)) && flushed;
    }
    return flushed;
}

bool TUpdateStaging::Undo(const std::u16string& target, const TJournal& journal) {
    const std::u16string staging = FolderOf(target);
    if (!Exists(staging + kUndoMarker) && !WriteDurably(staging + kUndoMarker, {})) {
        return false;
    }
    bool restored = true;
    for (auto line = journal.rbegin(); line != journal.rend(); ++line) {
        const std::u16string inTarget = target + line->Name;
        if (LeadsElsewhere(target, line->Name)) {
            restored = false;
            continue;
        }
        switch (line->Kind) {
        case u'=': {
            const std::u16string kept = staging + kOldFolder + line->Name;
            if (Exists(kept)) {
                AllowReplace(inTarget);
                restored = RenameFile(kept, inTarget) && restored;
            }
            break;
        }
        case u'+':
            // Moved in when it is no longer in new\.
            if (!Exists(staging + kNewFolder + line->Name) && Exists(inTarget)) {
                AllowReplace(inTarget);
                restored = DeleteFile(inTarget) && restored;
            }
            break;
        default:
            RemoveDir(inTarget); // only when empty: then the update had made it
            break;
        }
    }
    return restored;
}

TUpdateStaging::TResult TUpdateStaging::Commit() {
    TJournal journal;
    if (!CollectNew(u"", journal)) {
        return srRefused; // the destructor removes the staging folder
    }
    if (!WriteJournal(journal)) {
        return srUndone; // nothing was moved yet
    }
    FKeep = true;
    if (Apply(journal)) {
        // Without its journal the staging folder is only something to remove.
        FKeep = !DeleteFile(Staging() + kJournalFile);
        return srMoved;
    }
    if (Undo(FTarget, journal)) {
        FKeep = !DeleteFile(Staging() + kJournalFile);
        return srUndone;
    }
    return srLeft;
}

TUpdateStaging::TResult TUpdateStaging::Recover(const std::u16string& target) {
    const std::u16string staging = FolderOf(target);
    if (!Exists(ExcludeTrailingBackslash(staging))) {
        return srNothing;
    }
    if (!Exists(staging + kJournalFile)) {
        // Extraction was under way or failed: the target was never touched.
        RemoveTree(staging);
        return srNothing;
    }
    TJournal journal;
    if (!ReadJournal(staging, journal)) {
        return srLeft; // cannot tell what to do: leave everything as it is
    }
    TUpdateStaging recovery(target);
    recovery.FKeep = true;
    if (!Exists(staging + kUndoMarker) && recovery.Apply(journal)) {
        if (DeleteFile(staging + kJournalFile)) {
            RemoveTree(staging);
        }
        return srMoved;
    }
    if (Undo(target, journal)) {
        if (DeleteFile(staging + kJournalFile)) {
            RemoveTree(staging);
        }
        return srUndone;
    }
    return srLeft;
}

} // namespace za

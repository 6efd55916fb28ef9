// The staging folder of an update: the entries are extracted beside the
// target folder, on the same volume, and only a complete set of files is
// moved into the target, so that the installation is changed all at once or
// not at all.
//
// Layout of the staging folder <target>~update\ (the target folder's name
// with "~update" appended, in the same parent folder):
//   new\      the extracted files, in the target's layout
//   old\      the files of the target that the move replaced, kept until
//             the move is done
//   journal   written (through a temporary name, flushed) before the first
//             change to the target: the folders the update creates ("d"),
//             the files it adds ("+") and the files it replaces ("="), one
//             a line, and "end"
//   undo      present while a failed move is being undone
//
// Each file moves by renames within one volume, so it is at every moment
// wholly the old or wholly the new version. Once the journal exists the
// move is finished even after a crash: the next start runs Recover, which
// moves what is left in new\, or, when a move was being undone (or cannot
// be finished), puts the kept files of old\ back and removes the added
// ones. A staging folder without a journal changed nothing and is removed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace za {

class TUpdateStaging {
public:
    // What Commit or Recover did.
    enum TResult : uint8_t {
        srMoved,   // the target holds every file of the update
        srRefused, // the target was not touched (a link or a file in the way)
        srUndone,  // the move failed part way and was undone: the target is as it was
        srLeft,    // neither could be finished; the journal waits for the next start
        srNothing, // (Recover) no staging folder, or one that had changed nothing
    };

    // target: the target folder in the engine's form, ending with "\".
    explicit TUpdateStaging(std::u16string target);
    // Removes the staging folder, unless its journal must wait for the next start.
    ~TUpdateStaging();
    TUpdateStaging(const TUpdateStaging&) = delete;
    TUpdateStaging& operator=(const TUpdateStaging&) = delete;

    // The staging folder of a target folder, ending with "\".
    static std::u16string FolderOf(const std::u16string& target);

    // Settles what an earlier run left (Recover), then makes an empty
    // staging folder. False when that is impossible.
    bool Prepare();
    // Where the entries are extracted (ending with "\").
    std::u16string NewFolder() const;
    // Moves every file of new\ into the target (see above). After srMoved,
    // srRefused and srUndone the staging folder is gone; after srLeft it stays.
    TResult Commit();

    // Called after each file moved into the target with the number moved so
    // far (tests stop the process there).
    void SetOnFileMoved(std::function<void(int32_t)> hook) { FOnFileMoved = std::move(hook); }

    // Finishes or undoes a move that the journal below target says was
    // interrupted, and removes a staging folder that changed nothing.
    static TResult Recover(const std::u16string& target);

private:
    struct TJournalLine {
        char16_t Kind; // u'd', u'+' or u'='
        std::u16string Name;
    };
    using TJournal = std::vector<TJournalLine>;

    std::u16string Staging() const { return FolderOf(FTarget); }
    bool CollectNew(const std::u16string& relative, TJournal& journal) const;
    bool WriteJournal(const TJournal& journal) const;
    static bool ReadJournal(const std::u16string& staging, TJournal& journal);
    // The moves of the journal still to be done; false at the first failure.
    bool Apply(const TJournal& journal) const;
    // Puts back what the moves of the journal changed; false when some
    // kept file could not be put back.
    static bool Undo(const std::u16string& target, const TJournal& journal);

    std::u16string FTarget;
    bool FKeep = false; // the journal waits for the next start
    std::function<void(int32_t)> FOnFileMoved;
};

// Removes a file, a link (not what it points to) or a folder with
// everything below it. True when nothing of that name is left.
bool RemoveTree(const std::u16string& path);

} // namespace za

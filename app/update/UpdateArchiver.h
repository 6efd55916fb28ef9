// The archive object of the Update command: a TZipArchiver that also keeps a
// tally of what one extraction run did with its entries, so that the command
// can tell a complete update from an incomplete one.
//
// The tally follows the component's own reports: the run's overall events
// give the number of selected entries, a file's closing progress event
// marks an entry as done, and the password dispatcher says when the user
// chose to skip the current entry (an entry skipped that way still sends its
// closing event, but its file is not written). Folder entries are counted
// among the entries but not among the files.
#pragma once

#include <cstdint>

#include "archiver/ZipArchiver.h"

namespace za {

class TUpdateArchiver : public TZipArchiver {
public:
    explicit TUpdateArchiver(TComponent* AOwner = nullptr) : TZipArchiver(AOwner) {}

    // Entries selected by the last run (its FProcessedFileCount).
    int32_t EntriesSelected() const { return FSelected; }
    // Entries of the last run that were written (or, for folders, created).
    int32_t EntriesExtracted() const { return FExtracted; }
    // Entries of the last run that finished without being written because
    // the password question was answered with Cancel.
    int32_t EntriesSkipped() const { return FSkipped; }
    // Selected entries that were not extracted: failed and ignored, skipped,
    // or not reached after an abort.
    int32_t EntriesNotExtracted() const { return Difference(FSelected, FExtracted); }
    // The same counts for file entries alone (folder entries left out).
    int32_t FilesSelected() const { return Difference(FSelected, FFoldersSelected); }
    int32_t FilesNotExtracted() const {
        return Difference(FilesSelected(), Difference(FExtracted, FFoldersExtracted));
    }
    void ResetTally();

    void DoOverallProgress(double Progress, TZAProcessOperation Operation,
                           TZAProgressPhase ProgressPhase, bool& Cancel) override;
    void DoFileProgress(const std::u16string& FileName, double Progress,
                        TZAProcessOperation Operation, TZAProgressPhase ProgressPhase,
                        bool& Cancel) override;
    void DoPassword(const std::u16string& FileName, std::string& NewPassword,
                    bool& SkipFile) override;
    void DoExtractFile(std::u16string& FileName, uint32_t& FileAttr,
                       const std::string& Comment) override;

private:
    static int32_t Difference(int32_t a, int32_t b) { return a > b ? a - b : 0; }
    // Tagged folder entries of the open archive.
    int32_t TaggedFolders() const;

    int32_t FSelected = 0;
    int32_t FExtracted = 0;
    int32_t FSkipped = 0;
    int32_t FFoldersSelected = 0;
    int32_t FFoldersExtracted = 0;
    bool FEntrySkipped = false;
    bool FEntryIsFolder = false;
};

} // namespace za

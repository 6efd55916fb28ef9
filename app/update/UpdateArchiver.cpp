#include "app/update/UpdateArchiver.h"

#include "zip/ZADirArray.h"
#include "zip/ZADirManager.h"
#include "zip/ZARecords.h"

namespace za {

void TUpdateArchiver::ResetTally() {
    FSelected = 0;
    FExtracted = 0;
    FSkipped = 0;
    FFoldersSelected = 0;
    FFoldersExtracted = 0;
    FEntrySkipped = false;
    FEntryIsFolder = false;
}

int32_t TUpdateArchiver::TaggedFolders() const {
    if (DirManager() == nullptr) {
        return 0;
    }
    const TZADirArray& dir = DirManager()->CDir();
    int32_t folders = 0;
    for (int32_t i = 0; i < dir.Count(); ++i) {
        const TDirItem& item = dir.ItemsPtr(i);
        // A folder as the extraction treats it: the attribute or a closing "/".
        if (item.Tagged && item.IsFolder()) {
            ++folders;
        }
    }
    return folders;
}

void TUpdateArchiver::DoOverallProgress(double Progress, TZAProcessOperation Operation,
                                        TZAProgressPhase ProgressPhase, bool& Cancel) {
    if (Operation == poExtract) {
        if (ProgressPhase == ppStart) {
            ResetTally();
            FFoldersSelected = TaggedFolders();
        }
        // The run counts its tagged entries before it starts; the closing
        // event of the run (also sent after an abort) settles the number.
        FSelected = FProcessedFileCount;
    }
    TZipArchiver::DoOverallProgress(Progress, Operation, ProgressPhase, Cancel);
}

void TUpdateArchiver::DoFileProgress(const std::u16string& FileName, double Progress,
                                     TZAProcessOperation Operation, TZAProgressPhase ProgressPhase,
                                     bool& Cancel) {
    if (ProgressPhase == ppStart) {
        FEntrySkipped = false; // a new entry, or a retry of the same one
        FEntryIsFolder = false;
    }
    TZipArchiver::DoFileProgress(FileName, Progress, Operation, ProgressPhase, Cancel);
    if (ProgressPhase == ppEnd && Operation == poExtract) {
        if (FEntrySkipped) {
            ++FSkipped;
        } else {
            ++FExtracted;
            FFoldersExtracted += FEntryIsFolder ? 1 : 0;
        }
        FEntrySkipped = false;
        FEntryIsFolder = false;
    }
}

void TUpdateArchiver::DoPassword(const std::u16string& FileName, std::string& NewPassword,
                                 bool& SkipFile) {
    TZipArchiver::DoPassword(FileName, NewPassword, SkipFile);
    FEntrySkipped = SkipFile;
}

void TUpdateArchiver::DoExtractFile(std::u16string& FileName, uint32_t& FileAttr,
                                    const std::string& Comment) {
    TZipArchiver::DoExtractFile(FileName, FileAttr, Comment);
    // The name has its "\" form here; the attributes are the stored ones.
    FEntryIsFolder =
        (FileAttr & ZipAttrDirectory) != 0 || (!FileName.empty() && FileName.back() == u'\\');
}

} // namespace za

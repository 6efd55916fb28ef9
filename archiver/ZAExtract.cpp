// The extraction driver (entries into files), extraction into memory, and
// testing.
#include <memory>

#include "archiver/ZipArchiver.h"
#include "core/ZANativeErrors.h"

#include "archiver/ZAEntryPipeline.h"
#include "crypto/ZAAESCryptoTransform.h"
#include "crypto/ZAZipCrypt.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Lock.h"
#include "platform/Path.h"
#include "platform/ScopeGuard.h"
#include "zip/ZADirArray.h"
#include "zip/ZADirManager.h"

namespace za {

namespace {

bool HasSeparatorPair(const std::u16string& s) {
    return s.find(u"\\\\") != std::u16string::npos;
}

// A stored name that would leave the destination folder: a ".." component,
// a leading separator, a drive or server prefix, a ":" anywhere (an alternate
// data stream on Windows), or two separators in a row. Also a name with a
// component this system cannot hold as a file of its own (a device name, or
// one it would store under another name; see IsValidNameComponent).
bool LeavesDestination(const std::u16string& name) {
    if (name.empty()) {
        return true; // names the destination folder itself
    }
    if (name[0] == u'\\' || name.find(u':') != std::u16string::npos || HasSeparatorPair(name)) {
        return true;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find(u'\\', start);
        if (end == std::u16string::npos) {
            end = name.size();
        }
        const std::u16string component = name.substr(start, end - start);
        if (component == u".." || !IsValidNameComponent(component)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Options.Recurse off for the rest of the scope.
[[nodiscard]] auto RecurseOff(TZAOptions& options) {
    const bool old = options.Recurse();
    options.SetRecurse(false);
    return TScopeGuard([&options, old] { options.SetRecurse(old); });
}

// Deletes a temporary file in a folder unless it was handed over.
class TTempFile {
public:
    TTempFile(TFolderBelow& folder, std::u16string name)
        : FFolder(folder), FName(std::move(name)) {}
    ~TTempFile() {
        if (!FName.empty()) {
            FFolder.Delete(FName);
        }
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const std::u16string& Name() const { return FName; }
    void Release() { FName.clear(); }

private:
    TFolderBelow& FFolder;
    std::u16string FName;
};

// Whether the folder's drive is removable; the answer for the last folder
// asked is kept, since every entry of a run usually lands on the same drive.
bool FolderIsRemovable(const std::u16string& folder) {
    thread_local std::u16string lastFolder;
    thread_local bool lastAnswer = false;
    thread_local bool known = false;
    if (!known || folder != lastFolder) {
        lastAnswer = IsRemovableDrive(folder.empty() ? GetCurrentDir() : folder);
        lastFolder = folder;
        known = true;
    }
    return lastAnswer;
}

// The entry of a single-entry operation, or native error 15 with the name.
int32_t EntryIndexOrFail(TZABaseArchiver& arc, const std::u16string& name) {
    int32_t index = -1;
    if (!arc.FindEntryIndex(name, index)) {
        throw EZAException(NativeNotFoundExtract, TVarArgs{name}, &arc);
    }
    return index;
}

} // namespace

std::u16string TZABaseArchiver::ResolveBaseDir(const std::u16string& BaseDir,
                                               const std::u16string& CurrentDir) {
    std::u16string dir = BaseDir.empty() ? CurrentDir : BaseDir;
    if (dir.empty() || dir.back() != u'\\') {
        dir += u'\\';
    }
    return dir;
}

void TZABaseArchiver::ExtractFiles() {
    CheckActive();
    CheckNotInUpdate();
    TagFilesByProperties();
    ProcessTaggedFiles(poExtract, -1);
}

void TZABaseArchiver::ExtractFiles(const std::u16string& FileMask, int32_t SearchAttr,
                                   const std::u16string& ExclusionMask) {
    CheckActive();
    CheckNotInUpdate();
    const bool wild = FileMask.find_first_of(u"*?") != std::u16string::npos;
    if (FOptions.Recurse() || wild || !ExclusionMask.empty() || SearchAttr != ZASearchAllAttr) {
        TagFiles(FileMask, SearchAttr, ExclusionMask);
        ProcessTaggedFiles(poExtract, -1);
        return;
    }
    TZAArchiveItem f;
    if (FindFirst(FileMask, f, SearchAttr, ExclusionMask)) {
        Dir().ItemsPtr(f.Handle.ItemNo).Tagged = true;
        ProcessTaggedFiles(poExtract, f.Handle.ItemNo);
    }
}

void TZABaseArchiver::ProcessTaggedFiles(TZAProcessOperation Operation, int32_t ItemNo) {
    TArchiverLockGuard lock;
    // Over all tagged entries, the keys of the AES entries to come are
    // derived ahead. The helper threads and whatever they hold go with the
    // run, so an idle archive object keeps no thread.
    // The open destination folder is the run's own: a run started from an
    // event handler inside another gets a folder of its own, and the outer
    // run's comes back afterwards.
    const TZAEntryPipeline::TRunState outerRun =
        FPipeline->BeginRun(ItemNo == -1 && (Operation == poExtract || Operation == poTest));
    std::unique_ptr<TFolderBelow> outerFolder = std::move(FFolder);
    const TScopeGuard runGuard([&] {
        FPipeline->EndRun(outerRun);
        FFolder = std::move(outerFolder);
    });
    TZADirArray& dir = Dir();
    const bool progress = Operation == poExtract || Operation == poTest;
    FProcessedFileNo = 0;
    FProcessedFileCount = 0;
    FSkippedFileCount = 0;
    FSkippedPasswordCount = 0;
    FFailedFileCount = 0;
    FProgressCancel = false;
    FPipeline->SetProgressEnabled(true);
    if (ItemNo != -1) {
        FProcessedFileCount = 1;
    } else {
        for (int32_t i = 0; i < dir.Count(); ++i) {
            FProcessedFileCount += dir.ItemsPtr(i).Tagged ? 1 : 0;
        }
    }
    if (progress) {
        DoOverallProgress(0, Operation, ppStart, FProgressCancel);
    }
    TZAAction action = fxaIgnore;
    const bool startCancelled = FProgressCancel;
    int32_t i = ItemNo == -1 ? 0 : ItemNo;
    if (!startCancelled) {
        while (i >= 0 && i < dir.Count()) {
            if (!dir.ItemsPtr(i).Tagged) {
                if (ItemNo != -1) {
                    break;
                }
                ++i;
                continue;
            }
            dir.ItemsPtr(i).Operation = Operation;
            const std::u16string fileName = SlashesToBackslashes(dir.ItemsPtr(i).Name);
            bool stop = false;
            bool failed = true;
            action = ProcessWithFailureProtocol(fileName, Operation, [&] {
                failed = true;
                stop = false;
                bool confirm = true;
                DoConfirmProcessFile(fileName, Operation, confirm);
                if (!confirm) {
                    ++FSkippedFileCount;
                    failed = false;
                    return;
                }
                if (FCurrentDir.empty()) {
                    FCurrentDir = GetCurrentDir();
                }
                const std::u16string destDir = ResolveBaseDir(FBaseDir, FCurrentDir);
                if (progress) {
                    DoFileProgress(fileName, 0, Operation, ppStart, FProgressCancel);
                    if (FProgressCancel) {
                        stop = true;
                        failed = false;
                        return;
                    }
                }
                switch (Operation) {
                case poExtract:
                    ExtractEntryToFile(i, fileName, destDir);
                    break;
                case poTest:
                    TestEntry(i, fileName);
                    break;
                default:
                    break; // deleting and updating belong to the writing side
                }
                failed = false;
                const bool cancelled = FProgressCancel;
                if (progress) {
                    DoFileProgress(fileName, 100, Operation, ppEnd, FProgressCancel);
                    FProgressCancel = FProgressCancel || cancelled;
                }
                if (FProgressCancel) {
                    stop = true;
                    return;
                }
                ++FProcessedFileNo;
            });
            if (failed) {
                ++FFailedFileCount;
            }
            if (action == fxaAbort || FProgressCancel || stop) {
                break;
            }
            if (Operation != poDelete) {
                ++i;
            }
            if (ItemNo != -1) {
                break;
            }
        }
    }
    if (action == fxaAbort && ItemNo == -1) {
        // The tagged entries after the one that stopped the run were never
        // reached; they count as failed, so that an aborted run never looks
        // complete to a caller that reads the counters.
        for (int32_t k = i + 1; k < dir.Count(); ++k) {
            FFailedFileCount += dir.ItemsPtr(k).Tagged ? 1 : 0;
        }
    }
    if (!startCancelled && progress) {
        const bool cancelled = FProgressCancel;
        DoOverallProgress(100, Operation, ppEnd, FProgressCancel);
        FProgressCancel = FProgressCancel || cancelled;
    }
    if (action == fxaAbort || FProgressCancel) {
        CancelUpdate();
    }
}

void TZABaseArchiver::ExtractEntryToFile(int32_t ItemNo, const std::u16string& FileName,
                                         const std::u16string& DestDir) {
    const TDirItem& item = Dir().ItemsPtr(ItemNo);
    const bool isFolder = item.IsFolder();
    uint32_t fileAttr = item.CentralDir.externalAttr;
    std::u16string fileName = FileName;
    DoExtractFile(fileName, fileAttr, item.Comment());
    std::u16string destDir = DestDir;
    if (fileName == SlashesToBackslashes(item.Name)) {
        // The stored name decides: it must stay below the destination folder.
        if (LeavesDestination(fileName)) {
            throw EZAException(isFolder ? NativeCannotCreateDir : NativeCannotCreateFile,
                               TVarArgs{destDir + fileName}, this);
        }
    } else if (fileName.find(u':') != std::u16string::npos || HasSeparatorPair(fileName)) {
        // A name supplied by OnExtractFile may be a complete path.
        destDir.clear();
    }
    if (!FFolder) {
        FFolder = std::make_unique<TFolderBelow>();
    }
    TFolderBelow& folder = *FFolder;
    bool below = false; // folder holds destDir + the folder part of fileName
    if (!FOptions.CreateDirs()) {
        fileName = ExtractFileName(fileName);
    } else {
        const std::u16string folderPart = ExtractFilePath(fileName);
        if (!destDir.empty() && (folderPart.empty() || !LeavesDestination(folderPart))) {
            // Below the base folder no link is followed: one that the
            // destination already holds could lead anywhere.
            switch (folder.Reach(destDir, folderPart)) {
            case brDone:
                below = true;
                break;
            case brLink:
                if (isFolder) {
                    throw EZAException(NativeCannotCreateDir, TVarArgs{destDir + folderPart}, this);
                }
                throw EZAException(NativeCannotCreateFile, TVarArgs{destDir + fileName}, this);
            case brFailed:
                throw EZAException(NativeCannotCreateDir, TVarArgs{destDir + folderPart}, this);
            }
        } else {
            const std::u16string dirPath = destDir + folderPart;
            if (!dirPath.empty() && !ForceDirectories(ExcludeTrailingBackslash(dirPath))) {
                throw EZAException(NativeCannotCreateDir, TVarArgs{dirPath}, this);
            }
        }
    }
    if (isFolder) {
        return;
    }
    std::u16string destPath = destDir + fileName;
    // The file is looked at, created and renamed in the open folder of
    // destPath: the one just reached, or else the folder its path names.
    bool haveFolder = true;
    const auto holdFolderOf = [&](bool reached) {
        if (!reached ||
            folder.Path().size() + ExtractFileName(destPath).size() != destPath.size() ||
            destPath.compare(0, folder.Path().size(), folder.Path()) != 0) {
            haveFolder = folder.Open(ExtractFilePath(destPath));
        }
    };
    holdFolderOf(below);
    // Whether a file is there matters only for the read-only rule and the
    // overwrite modes other than "always".
    int32_t attr = -1;
    int32_t age = -1;
    const bool existed = (!FOptions.ReplaceReadOnly() || FOptions.OverwriteMode() != omAlways) &&
                         haveFolder && folder.FindFile(ExtractFileName(destPath), attr, age);
    if (existed) {
        if (!FOptions.ReplaceReadOnly() && (attr & faReadOnly)) {
            return;
        }
        const int32_t entryTime = item.DosDateTime();
        switch (FOptions.OverwriteMode()) {
        case omPrompt: {
            bool confirm = false;
            const std::u16string asked = destPath;
            DoConfirmOverwrite(fileName, destPath, confirm);
            if (!confirm) {
                return;
            }
            if (destPath != asked) {
                holdFolderOf(false);
            }
            break;
        }
        case omAlways:
            break;
        case omNever:
            return;
        case omIfNewer:
            if (!(age < entryTime)) {
                return;
            }
            break;
        case omIfOlder:
            if (!(age > entryTime)) {
                return;
            }
            break;
        }
    }

    // The entry is written into a temporary file beside the destination,
    // which replaces the destination only once the entry passed its checks:
    // a failed, cancelled or skipped entry leaves an existing file untouched.
    // The attributes are given at its creation (a read-only file's own
    // descriptor still writes), so that nothing is changed after the rename.
    std::u16string tempName;
    std::unique_ptr<TFileStream> created =
        haveFolder
            ? TFileStream::CreateTemp(folder, u"~za",
                                      FOptions.SetAttributes() ? int32_t(fileAttr) : -1, tempName)
            : nullptr;
    if (!created) {
        throw EZAException(NativeCannotCreateFile, TVarArgs{destPath}, this);
    }
    TTempFile temp(folder, tempName);
    // Closed before the temporary file is deleted on the way out.
    std::unique_ptr<TFileStream> out = std::move(created);
    // On a failure the output is simply closed: the temporary file goes.
    FPipeline->ExtractEntryToStream(ItemNo, *out, 0, 0, true);
    if (!FPipeline->SkipFile() && !FProgressCancel) {
        // Data still buffered goes out now, under the same disk-full
        // protocol as every other write, so a late failure is never lost.
        FPipeline->WriteOutPending(*out);
    }
    if (!FPipeline->SkipFile() && !FProgressCancel) {
        FileSetDate(out->Descriptor(), item.DosDateTime());
        if (FOptions.FlushBuffers() && FolderIsRemovable(ExtractFilePath(destPath))) {
            FlushFileBuffers(out->Descriptor());
        }
    }
    out.reset();
    if (FPipeline->SkipFile() || FProgressCancel) {
        return; // the temporary file goes, the old file stays
    }
    // The rename replaces the name itself: a read-only file, a link (never
    // followed) or one of several hard links. Nothing is changed through
    // that name before, so the file a link or another name leads to keeps
    // its data and attributes.
    if (!folder.Rename(temp.Name(), ExtractFileName(destPath))) {
        throw EZAException(NativeCannotCreateFile, TVarArgs{destPath}, this);
    }
    temp.Release();
}

void TZABaseArchiver::TestEntry(int32_t ItemNo, const std::u16string&) {
    if (Dir().ItemsPtr(ItemNo).HasFolderAttribute()) {
        return;
    }
    TNullStream null;
    FPipeline->ExtractEntryToStream(ItemNo, null, 0, 0);
}

void TZABaseArchiver::TestFiles() {
    CheckActive();
    CheckNotInUpdate();
    TagFilesByProperties();
    ProcessTaggedFiles(poTest, -1);
}

void TZABaseArchiver::TestFiles(const std::u16string& FileMask, int32_t SearchAttr,
                                const std::u16string& ExclusionMask) {
    CheckActive();
    CheckNotInUpdate();
    TagFiles(FileMask, SearchAttr, ExclusionMask);
    ProcessTaggedFiles(poTest, -1);
}

bool TZABaseArchiver::FindEntryIndex(const std::u16string& Name, int32_t& Index) {
    Index = -1;
    if (Dir().FileExists(BackslashesToSlashes(Name), Index) && Index >= 0) {
        return true;
    }
    TZAArchiveItem f;
    if (FindFirst(Name, f, ZASearchAllAttr, u"")) {
        Index = f.Handle.ItemNo;
        return true;
    }
    Index = -1;
    return false;
}

void TZABaseArchiver::ExtractToStream(const std::u16string& FileName, TStream& Stream) {
    CheckActive();
    CheckNotInUpdate();
    // A cancel left over from an earlier operation must not pass damaged data.
    FProgressCancel = false;
    FPipeline->SetProgressEnabled(true);
    const auto recurse = RecurseOff(FOptions);
    FProcessedFileNo = 0;
    DoOverallProgress(0, poExtract, ppStart, FProgressCancel);
    const int32_t index = EntryIndexOrFail(*this, FileName);
    FProcessedFileCount = 1;
    Dir().ItemsPtr(index).Operation = poExtract;
    FPipeline->ExtractEntryToStream(index, Stream, 0, 0);
    DoFileProgress(Dir().ItemsPtr(index).Name, 100, poExtract, ppEnd, FProgressCancel);
    DoOverallProgress(100, poExtract, ppEnd, FProgressCancel);
}

void TZABaseArchiver::ExtractToBuffer(const std::u16string& FileName, void* Buffer, int32_t Count,
                                      int64_t StartPosition) {
    CheckActive();
    CheckNotInUpdate();
    FProgressCancel = false;
    FPipeline->SetProgressEnabled(false);
    const auto recurse = RecurseOff(FOptions);
    const int32_t index = EntryIndexOrFail(*this, FileName);
    // A range that starts at or beyond the entry's end has nothing to copy.
    const int64_t size = Dir().ItemsPtr(index).EffectiveUncompSize();
    if (Count > 0 && (StartPosition < 0 || StartPosition >= size)) {
        throw EReadError(u"Stream read error");
    }
    TMemoryStream mem;
    FPipeline->ExtractEntryToStream(index, mem, Count, StartPosition);
    if (StartPosition == 0) {
        mem.SetPosition(0);
    }
    if (Count > 0) {
        mem.ReadBuffer(Buffer, Count);
    }
}

void TZABaseArchiver::ExtractToString(const std::u16string& FileName, std::u16string& Text) {
    CheckActive();
    CheckNotInUpdate();
    FProgressCancel = false;
    FPipeline->SetProgressEnabled(false);
    const auto recurse = RecurseOff(FOptions);
    const int32_t index = EntryIndexOrFail(*this, FileName);
    TStringStream text;
    FPipeline->ExtractEntryToStream(index, text, 0, 0);
    Text = AnsiToUnicode(text.DataString());
}

bool TZABaseArchiver::IsFilePasswordValid(const std::u16string& FileName,
                                          const std::string& Password) {
    CheckActive();
    FProgressCancel = false;
    bool result = false;
    TZAArchiveItem f;
    if (!FindFirst(FileName, f, ZASearchAllAttr, u"")) {
        throw EZAException(NativeNotFoundPassword, TVarArgs{FileName}, this);
    }
    if (!f.Encrypted) {
        return true;
    }
    const int32_t index = f.Handle.ItemNo;
    const TDirItem& item = Dir().ItemsPtr(index);
    TZAVolumeNumberInfo volume;
    volume.SetVolumeNumber(static_cast<int32_t>(item.EffectiveDiskNumberStart()));
    if (!(IsCustomStream && FCompressedStream != nullptr)) {
        OpenVolume(volume);
    }
    TStream& arc = *FCompressedStream;
    arc.SetPosition(item.EffectiveRelOffsetLH());
    uint8_t raw[TZAZipLocalHeader::Size] = {};
    arc.Read(raw, sizeof raw);
    const TZAZipLocalHeader lh = TZAZipLocalHeader::Parse(raw);
    arc.Seek(int64_t{lh.nameLength} + lh.extraLength, soCurrent);
    if (item.CompressionMethod != cmStored && item.CompressionMethod != cmDeflate) {
        return false;
    }
    try {
        if (item.ZAEncryptionAlgorithm == caPkzipClassic ||
            item.CentralDir.extractVersion >= OwnVariantExtractVersion) {
            if (FSpanningMode == smNone) {
                TZipCryptKeys keys{};
                result = ZipCryptCheckHeader(arc, Password, keys, item.CentralDir.crc32,
                                             item.CentralDir.lastModTime,
                                             item.CentralDir.genPurposeFlag);
            }
        } else {
            const int32_t strength = AesKeyStrength(item.ZAEncryptionAlgorithm);
            TAESCryptoTransform t(strength, 2, item.CompressionMethod);
            t.Initialize(Decryption, TZACryptoItemInfo{item.CentralDir.crc32});
            t.GenerateKey(Password);
            t.LoadFileStorageStartBlock(arc, 0);
            result = t.CheckPassword(Password, TZACryptoItemInfo{item.CentralDir.crc32});
        }
    } catch (const Exception&) {
        result = false;
    }
    if (result || FSpanningMode != smNone) {
        const TScopeGuard restore([this, password = FPassword] {
            FSuppressPasswordEvent = false;
            SetPassword(password);
        });
        FSuppressPasswordEvent = true;
        SetPassword(Password);
        try {
            TestEntry(index, SlashesToBackslashes(item.Name));
            result = true;
        } catch (...) {
            result = false;
        }
    }
    return result;
}

bool TZABaseArchiver::IsValidArchiveFile(const std::u16string& FileName) {
    return TZADirManager::IsValidArchiveFile(FileName, FActive, *this, [&]() -> bool {
        // Confirm a rebuilt directory by testing every entry of a separate
        // read-only archive object.
        TZipArchiver probe;
        probe.SetFileName(FileName);
        probe.SetOpenCorruptedArchives(true);
        bool intact = true;
        probe.SetOnProcessFileFailure([&](TZABaseArchiver*, const std::u16string&,
                                          TZAProcessOperation, int32_t, int32_t,
                                          const std::u16string&, TZAAction& action) {
            intact = false;
            action = fxaAbort;
        });
        probe.SetOnPassword(
            [](TZABaseArchiver*, const std::u16string&, std::string&, bool& skip) { skip = true; });
        try {
            probe.OpenArchive(ModeReadOnly);
            probe.TestFiles(u"*.*", ZASearchAllAttr, u"");
        } catch (const Exception&) {
            return false;
        }
        return intact;
    });
}

} // namespace za

// The archive object's model and life: options, properties, opening,
// creating and closing an archive, in-memory archives and the bookkeeping of
// update transactions.
#include "archiver/ZipArchiver.h"
#include "core/ZANativeErrors.h"

#include <thread>

#include "archiver/ZAEntryPipeline.h"

#include <utility>

#include "platform/Files.h"
#include "platform/Path.h"
#include "platform/ScopeGuard.h"
#include "zip/ZADirArray.h"
#include "zip/ZADirManager.h"

namespace za {

namespace {} // namespace

// ---------------------------------------------------------------------------
// Options.

void TZAOptions::Assign(const TZAOptions& source) {
    // Copies every option except the share mode, which keeps this object's value.
    const TZAFileShareMode keep = FShareMode;
    *this = source;
    FShareMode = keep;
}

int64_t TZASpanningOptions::GetVolumeSize(const TZAVolumeNumberInfo& volumeNumberInfo) const {
    // A positive first-volume size applies to the first volume only. vsCustom returns
    // FCustomVolumeSize as it is. vsAutoDetect and unknown values give -1, which OpenVolume's room
    // check treats like no limit (limit <= 0).
    if (volumeNumberInfo.FirstVolume() && FFirstVolumeSize > 0) {
        return FFirstVolumeSize;
    }
    switch (FVolumeSize) {
    case vsCustom:
        return FCustomVolumeSize;
    case vs1_44MB:
        return 1457664;
    case vs100MB:
        return 104857600;
    case vs200MB:
        return 209715200;
    case vs250MB:
        return 262144000;
    case vs600MB:
        return 629145600;
    case vs650MB:
        return 681574400;
    case vs700MB:
        return 734003200;
    case vs4700MB:
        return 4928307200;
    case vsAutoDetect:
    default:
        return -1;
    }
}

EZASearchMaskTooLong::EZASearchMaskTooLong(size_t length)
    : Exception(u"Search mask is too long: " + IntToStr(static_cast<int64_t>(length)) +
                u" characters, at most " +
                IntToStr(static_cast<int64_t>(TInternalSearchRec::MaxMaskLength)) +
                u" are allowed") {}

// ---------------------------------------------------------------------------
// Construction and destruction.

TZABaseArchiver::TZABaseArchiver(TComponent* AOwner)
    : TComponent(AOwner),
      FPipeline(std::make_unique<TZAEntryPipeline>(static_cast<IZAPipelineHost&>(*this))) {
    FNoProgress = false;
    // Gives mode 1. The virtual UpdateCompressionMethod called here reaches the base version while
    // the base is being constructed, so FCompressionMethod holds the base value until a derived
    // constructor updates it.
    SetCompressionLevel(clFastest);
    FActive = false;
    FZACryptoAlgorithm = caPkzipClassic;
    FExtractCorruptedFiles = false;
    FOpenCorruptedArchives = true;
    FSpanningMode = smNone;
    FZip64Mode = zmAuto;
    FSuppressPasswordEvent = false;
    FUnicodeFilenames = false;
}

TZABaseArchiver::~TZABaseArchiver() {
    // CloseArchive catches errors from its commit and directory write, so this never throws from
    // them.
    CloseArchive();
}

TZipArchiver::TZipArchiver(TComponent* AOwner) : TZABaseArchiver(AOwner) {
    isZIPFormat = true;
    // The ZIP-format archiver starts with ZIP64 disabled instead of the base zmAuto.
    SetZip64Mode(zmDisabled);
    // The base constructor ran before this class's method choice existed.
    UpdateCompressionMethod();
}

TZipArchiver::~TZipArchiver() = default;

void TZipArchiver::SetPassword(const std::string& Value) {
    FPassword = Value;
}

void TZipArchiver::UpdateCompressionMethod() {
    // Mode 0 gives method 0 (stored), any other mode gives method 8 (deflate), as the ZIP format
    // numbers them.
    FCompressionMethod = FCompressionMode != 0 ? 8 : 0;
}

// ---------------------------------------------------------------------------
// Properties.

void TZABaseArchiver::SetPassword(const std::string& Value) {
    FPassword = Value;
}

void TZABaseArchiver::UpdateCompressionMethod() {
    FCompressionMethod = 65535;
}

void TZABaseArchiver::SetCompressionLevel(TZACompressionLevel v) {
    FCompressionLevel = v;
    // Maps a level to a fixed mode; an unlisted level leaves the mode unchanged.
    switch (v) {
    case clNone:
        FCompressionMode = 0;
        break;
    case clFastest:
        FCompressionMode = 1;
        break;
    case clNormal:
        FCompressionMode = 6;
        break;
    case clMax:
        FCompressionMode = 9;
        break;
    }
    UpdateCompressionMethod();
}

void TZABaseArchiver::SetCompressionMode(uint8_t v) {
    // Accepts modes 0 to 9 only. Several modes share one level, so they need not round-trip: mode
    // 5 gives clNormal, and setting clNormal back gives mode 6.
    if (v > 9) {
        throw EZAException(NativeInvalidCompressionMode, this);
    }
    FCompressionMode = v;
    if (v == 0) {
        FCompressionLevel = clNone;
    } else if (v <= 3) {
        FCompressionLevel = clFastest;
    } else if (v <= 6) {
        FCompressionLevel = clNormal;
    } else {
        FCompressionLevel = clMax;
    }
    UpdateCompressionMethod();
}

void TZABaseArchiver::SetSpanningMode(TZASpanningMode v) {
    // The spanning mode can only change while the archive is closed; opening sets it again by
    // detection.
    if (FActive) {
        throw Exception(u"Cannot set spanning mode on open archive");
    }
    FSpanningMode = v;
}

void TZABaseArchiver::SetActive(bool Value) {
    // Does nothing if the state already matches, so setting Active twice does not reopen.
    if (Value == FActive) {
        return;
    }
    if (Value) {
        OpenArchive();
    } else {
        CloseArchive();
    }
}

bool TZABaseArchiver::Exists() const {
    return FileExists(FFileName);
}

int64_t TZABaseArchiver::Size() {
    CheckActive();
    // Returns 0 when no stream is open.
    return FCompressedStream != nullptr ? FCompressedStream->Size() : 0;
}

std::string TZABaseArchiver::Comment() const {
    // Returns an empty comment when closed, unlike most getters, which throw.
    if (!FActive || !DMHandle) {
        return {};
    }
    return DMHandle->ArchiveComment();
}

void TZABaseArchiver::SetComment(const std::string& Value) {
    CheckActive();
    CheckModifiable();
    const std::string old = DMHandle->ArchiveComment();
    DMHandle->SetArchiveComment(Value);
    // Outside a transaction on a single-file archive the directory is rewritten at once. If that
    // fails, the old comment is put back so memory and file agree; otherwise only the in-memory
    // comment changes.
    if (!InUpdate() && FSpanningMode == smNone) {
        try {
            DMHandle->SaveDir(true, FCompressedStream);
        } catch (...) {
            DMHandle->SetArchiveComment(old);
            throw;
        }
    }
}

// ---------------------------------------------------------------------------
// Checks.

void TZABaseArchiver::CheckActive() const {
    // Being active alone is not enough: the directory manager must also exist.
    if (!FActive || !DMHandle) {
        throw EZAException(NativeArchiveNotOpen, this);
    }
}

void TZABaseArchiver::CheckNotInUpdate() const {
    if (InUpdate()) {
        throw EZAException(NativeNotInUpdate, this);
    }
}

void TZABaseArchiver::CheckModifiable() const {
    // A multi-volume archive that already holds entries can only change
    // inside a transaction.
    if (FSpanningMode != smNone && !InUpdate() && DMHandle && DMHandle->CDir().Count() > 0) {
        throw EZAException(NativeMultiVolumeNotModifiable, this);
    }
}

TZADirArray& TZABaseArchiver::Dir() const {
    CheckActive();
    return DMHandle->CDir();
}

// ---------------------------------------------------------------------------
// Opening.

bool TZABaseArchiver::DefaultDecodeAhead() {
    // hardware_concurrency may return 0, which also turns decode-ahead off.
    return std::thread::hardware_concurrency() >= 2;
}

TZADecodeAheadStats TZABaseArchiver::DecodeAheadStats() const {
    return FPipeline->DecodeAheadStats();
}

bool TZABaseArchiver::IsSFXFileName(const std::u16string& fileName) {
    // Matches ".exe" anywhere in the extension, in any ASCII case.
    return AsciiLowerCase(ExtractFileExt(fileName)).find(u".exe") != std::u16string::npos;
}

void TZABaseArchiver::OpenArchive() {
    FUpdated = false;
    if (!FInMemory && ExtractFileName(FFileName).empty()) {
        throw EZAException(NativeBlankFileNameOpen, this);
    }
    // An archive this object holds open is closed before the probe below:
    // its own handle denies other writers and would make the probe fail, so
    // reopening the same archive would silently turn it read-only.
    if (FActive) {
        CloseArchive();
    }
    uint16_t mode;
    // A missing file or an in-memory archive is created; otherwise the mode is read-only or
    // read-write.
    if (FInMemory || !FileExists(FFileName)) {
        mode = ModeCreate;
    } else if ((FileGetAttr(FFileName) & faReadOnly) != 0) {
        // The read-only attribute decides by itself: a privileged process
        // could open such a file for writing, but the archive must not be
        // changed through it.
        mode = ModeReadOnly;
    } else {
        // Probe once for reading and writing with other writers denied; a
        // read-only medium or another process holding the file fails it.
        try {
            // The probe stream is destroyed at the end of this block, so the file is closed again
            // before the real open.
            TFileStream probe(FFileName, ModeReadWrite);
            mode = ModeReadWrite;
        } catch (const Exception&) {
            mode = ModeReadOnly;
        }
    }
    FFileOpenMode = mode;
    OpenArchive(mode);
}

void TZABaseArchiver::OpenArchive(uint16_t Mode) {
    FUpdated = false;
    if (!FInMemory && ExtractFileName(FFileName).empty()) {
        throw EZAException(NativeBlankFileNameOpenMode, this);
    }
    // A missing file is an error only when it cannot be a volume still to be supplied, that is
    // when not spanning and not on a removable drive.
    if (Mode != ModeCreate && !FileExists(FFileName) && FSpanningMode != smSpanning &&
        !IsRemovableDrive(FFileName)) {
        throw EZAException(NativeArchiveNotFound, {FFileName}, this);
    }
    // An in-memory archive can only be created, never opened from existing data.
    if (Mode != ModeCreate && FInMemory) {
        throw EZAException(NativeExistingArchiveInMemory, this);
    }
    CloseArchive();
    IsCustomStream = false;
    FFileOpenMode = Mode;
    FFailureReason = {};
    try {
        InternalOpen();
    } catch (const EZAException&) {
        // Pieces named x.zip.001, x.zip.002, ... are a split of one plain
        // archive; only the joined file can be read.
        if (IsNumberedSplitPieceName(FFileName)) {
            const std::u16string name = ExtractFileName(FFileName);
            FFailureReason = {.Kind = fkSplitVolumeNaming,
                              .Detail = name.substr(0, name.rfind(u'.'))};
        }
        // The original exception goes on; FFailureReason only adds detail to it.
        throw;
    }
}

void TZABaseArchiver::OpenArchive(TStream& Stream, bool Create) {
    if (FSpanningMode != smNone) {
        throw EZAException(NativeCustomStreamMultiVolume, this);
    }
    CloseArchive();
    // The caller keeps ownership: IsCustomStream stops FreeArchiveStream from deleting the stream.
    IsCustomStream = true;
    if (Create) {
        Stream.SetSize(0);
    }
    FCompressedStream = &Stream;
    DMHandle = std::make_unique<TZADirManager>(&Stream, Create, *this);
    // A created stream is truncated and gets an empty directory at once, so it is a valid archive
    // before any entry is added.
    if (Create) {
        DMHandle->SaveDir(true, &Stream);
    } else {
        DMHandle->LoadDir();
    }
    FActive = true;
    DoAfterOpen();
}

void TZABaseArchiver::InternalOpen() {
    if (FFileOpenMode == ModeCreate || FInMemory) {
        CreateNewArchive();
    } else {
        // Detection starts from no spanning; OpenRegularArchive and OpenSFXArchive settle the real
        // mode.
        FSpanningMode = smNone;
        FVolumeNumberInfo.Init();
        if (IsSFXFileName(FFileName)) {
            OpenSFXArchive();
        } else {
            OpenRegularArchive();
        }
        // The open helpers force FOpenCorruptedArchives off only while they run, so the caller's
        // setting decides here. Without an end record and without that setting everything is
        // released and the open fails.
        if (DMHandle->HasCentralDirEnd() || FOpenCorruptedArchives) {
            DMHandle->LoadDir();
        } else {
            DMHandle.reset();
            FreeArchiveStream();
            throw EZAException(NativeNoCentralDirEnd, this);
        }
    }
    FActive = true;
    DoAfterOpen();
}

void TZABaseArchiver::CreateNewArchive() {
    if (FInMemory) {
        FreeArchiveStream();
        // The memory stream is owned (IsCustomStream false), so FreeArchiveStream deletes it.
        FCompressedStream = new TMemoryStream();
        IsCustomStream = false;
    } else {
        TZAVolumeNumberInfo first;
        first.SetFirstVolume(true);
        // For a plain archive OpenVolume opens FFileName in FFileOpenMode; for multi-volume modes
        // it asks for a blank volume.
        OpenVolume(first);
    }
    DMHandle = std::make_unique<TZADirManager>(FCompressedStream, true, *this);
}

void TZABaseArchiver::OpenRegularArchive() {
    // Restored when the function returns or throws.
    const auto noCorrupted = ScopedValue(FOpenCorruptedArchives, false);
    for (;;) {
        DMHandle.reset();
        FVolumeNumberInfo.Init();
        TZAVolumeNumberInfo last;
        last.SetLastVolume(true);
        // A missing file on a removable drive makes OpenVolume ask for the disk holding the last
        // volume.
        if (!FileExists(FFileName) && IsRemovableDrive(FFileName)) {
            FSpanningMode = smSpanning;
        }
        OpenVolume(last);
        DMHandle = std::make_unique<TZADirManager>(FCompressedStream, false, *this);
        const bool found = DMHandle->HasCentralDirEnd();
        DetectSpanningMode(found);
        // It repeats only while no end record was found and detection kept a multi-volume mode, so
        // OpenVolume asks for the last volume again.
        if (found || FSpanningMode == smNone) {
            break;
        }
    }
}

void TZABaseArchiver::OpenSFXArchive() {
    {
        const auto noCorrupted = ScopedValue(FOpenCorruptedArchives, false);
        DMHandle.reset();
        FVolumeNumberInfo.Init();
        TZAVolumeNumberInfo last;
        last.SetLastVolume(true);
        OpenVolume(last);
        DMHandle = std::make_unique<TZADirManager>(FCompressedStream, false, *this);
        if (DMHandle->HasCentralDirEnd()) {
            DetectSpanningMode(true);
            return;
        }
        // No end record in the stub file: it may be the first part of a split
        // set whose last volume carries the same base name.
        const TZASpanningMode oldMode = FSpanningMode;
        FSpanningMode = smSplitting;
        std::u16string lastName = FFileName;
        // Under splitting, volume -1 of an SFX name gives the base with ".ZIP", so "set.exe"
        // becomes "set.ZIP".
        MakeVolumeFileName(lastName, -1, false);
        FSpanningMode = oldMode;
        // Otherwise the stub stays open without an end record, and InternalOpen decides by
        // FOpenCorruptedArchives.
        if (lastName == FFileName || !FileExists(lastName)) {
            return;
        }
        DMHandle.reset();
        OpenVolumeFile(lastName);
        FSpanningMode = smSplitting;
        DMHandle = std::make_unique<TZADirManager>(FCompressedStream, false, *this);
        const bool found = DMHandle->HasCentralDirEnd();
        DetectSpanningMode(found);
        if (found || FSpanningMode == smNone) {
            return;
        }
    }
    // Reached only when the ".ZIP" volume also lacked an end record and a multi-volume mode was
    // kept.
    OpenRegularArchive();
}

void TZABaseArchiver::OpenVolumeFile(const std::u16string& fileName) {
    FreeArchiveStream();
    FCompressedStream = new TFileStream(fileName, FFileOpenMode);
    IsCustomStream = false;
    // Records which file is currently open, since it can differ from FFileName for volumes.
    VolumeFileName = fileName;
}

void TZABaseArchiver::FreeArchiveStream() {
    if (FCompressedStream != nullptr) {
        // The pipeline is told before the stream goes away, for every stream, owned or not.
        FPipeline->ArchiveStreamClosing();
    }
    if (FCompressedStream != nullptr && !IsCustomStream) {
        delete FCompressedStream;
    }
    FCompressedStream = nullptr;
}

// ---------------------------------------------------------------------------
// Closing.

void TZABaseArchiver::CloseArchive() {
    if (FActive) {
        try {
            // The commit comes first so an open transaction ends before the stream is released.
            CommitUpdate();
            if (FCompressedStream != nullptr && DMHandle &&
                FCompressedStream->Size() == DMHandle->StubSize()) {
                // A newly created archive that got no entries becomes a valid
                // empty ZIP file.
                DMHandle->SaveDir(true, FCompressedStream);
            }
        } catch (...) {
            // Closing always ends with the archive closed and released.
        }
        // Cleared even when the commit or directory write failed.
        FActive = false;
    }
    try {
        FreeArchiveStream();
    } catch (...) {
    }
    FCompressedStream = nullptr;
    DMHandle.reset();
    FUpdateCount = 0;
}

// ---------------------------------------------------------------------------
// In-memory archives.

void TZABaseArchiver::SetInMemory(bool Value) {
    if (Value == FInMemory) {
        return;
    }
    if (FActive) {
        if (FInMemory) {
            if (FFileName.empty()) {
                throw EZAException(NativeBlankFileNameInMemory, this);
            }
            // Closing first writes the end record of a still empty archive.
            CommitUpdate();
            if (DMHandle && FCompressedStream->Size() == DMHandle->StubSize()) {
                DMHandle->SaveDir(true, FCompressedStream);
            }
            {
                // The memory contents replace the file. The file stream closes at the end of this
                // block, before the reopen reads it.
                TFileStream file(FFileName, ModeCreate);
                file.CopyFrom(*FCompressedStream, 0);
            }
            CloseArchive();
            FInMemory = false;
        } else {
            // Reopening in memory creates a new empty archive; the file's entries are not carried
            // over.
            CloseArchive();
            FInMemory = true;
        }
        OpenArchive();
    }
    // When closed, only the flag changes.
    FInMemory = Value;
}

// ---------------------------------------------------------------------------
// Update transactions (bookkeeping only on the reading side).

void TZABaseArchiver::BeginUpdate() {
    // A multi-volume archive allows one completed transaction per open; OpenArchive clears
    // FUpdated.
    if (FSpanningMode != smNone && FUpdated) {
        throw EZAException(NativeMultiVolumeTransactions, this);
    }
    // Only the outermost call opens the archive if needed, refuses read-only files, clears the
    // Modified flags and copies the directory into RBCDir.
    if (FUpdateCount == 0) {
        if (!FActive) {
            OpenArchive();
        }
        if (FFileOpenMode == ModeReadOnly) {
            throw EZAException(NativeReadOnlyUpdate, this);
        }
        TZADirArray& dir = DMHandle->CDir();
        for (int32_t i = 0; i < dir.Count(); ++i) {
            dir.ItemsPtr(i).Modified = false;
        }
        DMHandle->RBCDir().Assign(dir);
    }
    ++FUpdateCount;
}

void TZABaseArchiver::EndUpdate() {
    if (FUpdateCount <= 0) {
        return;
    }
    // Inner levels only count down; the outermost level marks the archive updated and commits.
    if (FUpdateCount > 1) {
        --FUpdateCount;
        return;
    }
    FUpdated = true;
    CommitUpdate();
    // A newly created multi-volume set is treated as read-write from then on.
    if (FSpanningMode != smNone && FFileOpenMode == ModeCreate) {
        FFileOpenMode = ModeReadWrite;
    }
}

void TZABaseArchiver::CancelUpdate() {
    // Drops every nesting level at once without committing.
    if (FUpdateCount > 0) {
        FUpdateCount = 0;
    }
}

void TZABaseArchiver::CommitUpdate() {
    if (FUpdateCount <= 0) {
        return;
    }
    // The reading side makes no changes inside a transaction, so there is
    // nothing to apply: the transaction just ends.
    FUpdateCount = 0;
}

} // namespace za

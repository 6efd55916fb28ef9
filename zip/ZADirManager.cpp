/*
 * Reads a ZIP archive's central directory into an item array, and rebuilds one from the local
 * headers when no usable directory is found. LoadDir scans backward from the stream's tail for the
 * end record, caching the result in FEndSearch for each stream size and signature. It then follows
 * an optional ZIP64 locator and ZIP64 end record and hands the directory's position to
 * LoadEntries, which parses the headers through a window reader and requests further volumes when
 * spanning. After loading, the size of prepended stub data is found by searching forward for the
 * first entry's local header, and offsets that do not count the stub are shifted. The forward
 * searches share one windowed reader in FSearch, whose lifetime TSearchScope governs, and it
 * remembers its last results per signature.
 */
#include "zip/ZADirManager.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/ZAExcept.h"
#include "core/ZANativeErrors.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/ScopeGuard.h"
#include "zip/ZANames.h"
#include "zip/ZAWindowReader.h"

namespace za {

namespace {

// Window size used to read central directory headers: 1 MiB.
constexpr size_t DirectoryReadWindow = 1 << 20;

// The stream's position comes back when the scope ends.
[[nodiscard]] auto KeepPosition(TStream* stream) {
    // The position is captured when the guard is made. The restore swallows exceptions because it
    // runs from a destructor, where a throw during unwinding would terminate the program.
    return TScopeGuard([stream, position = stream->Position()] {
        try {
            stream->SetPosition(position);
        } catch (...) {
        }
    });
}

// The archiver seen with OpenCorruptedArchives off and a chosen spanning
// mode, as IsValidArchiveFile needs it.
class TOverridingHost : public IZAArchiverHost {
public:
    // Starts from the host's own spanning mode; IsValidArchiveFile later switches it to smNone.
    // The wrapped host is held by reference and must outlive this object.
    explicit TOverridingHost(IZAArchiverHost& host) : FHost(host), FSpanning(host.SpanningMode()) {}
    void SetSpanningMode(TZASpanningMode mode) { FSpanning = mode; }

    // Forced off, so a damaged directory makes LoadEntries rethrow rather than rebuild, and
    // HasCentralDirEnd reports only a real end record.
    bool OpenCorruptedArchives() const override { return false; }
    TZASpanningMode SpanningMode() const override { return FSpanning; }
    bool OEMFileNames() const override { return FHost.OEMFileNames(); }
    TStream* ArchiveStream() const override { return FHost.ArchiveStream(); }
    std::u16string SFXStub() const override { return FHost.SFXStub(); }
    int64_t GetVolumeSize(const TZAVolumeNumberInfo& volume) const override {
        return FHost.GetVolumeSize(volume);
    }
    TZAVolumeNumberInfo& VolumeNumberInfo() override { return FHost.VolumeNumberInfo(); }
    void OpenVolume(const TZAVolumeNumberInfo& volume) override { FHost.OpenVolume(volume); }
    const TComponent* Component() const override { return FHost.Component(); }

private:
    IZAArchiverHost& FHost;
    TZASpanningMode FSpanning;
};

} // namespace

// The window of the forward searches of a rebuild or a stub search, with
// what the searches found so far.
class TZADirManager::TWindowReader : public TZAWindowReader {
public:
    using TZAWindowReader::TZAWindowReader;

    // Remembered search results: no qualifying match of the signature lies in
    // [start, result) (or after start at all when result is -1).
    struct Memo {
        uint32_t signature = 0;
        int64_t start = -1;
        int64_t result = -1;
    };
    // Slot 0 serves local header searches and slot 1 every other signature. A search for a
    // different signature in slot 1 replaces its memo.
    Memo memo[2];
};

// ------------------------------------------------------------------ lifecycle

TZADirManager::TZADirManager(TStream* stream, bool bCreate, IZAArchiverHost& arc)
    : FCompressedStream(stream), FCreate(bCreate), FIsCustomStream(stream != arc.ArchiveStream()),
      FArc(arc), FRBCDir(std::make_unique<TZADirArray>(arc.Component())),
      FCDir(std::make_unique<TZADirArray>(arc.Component())) {
    // Runs first so the end record already carries its signature before any stub is copied.
    ResetDir();
    if (bCreate) {
        // A new archive starts on the first volume. If an SFX stub is set, it is copied to the
        // front of the stream, and the stream is emptied first.
        FArc.VolumeNumberInfo().SetFirstVolume(true);
        if (!FArc.SFXStub().empty())
            CopySFXStub();
    }
}

// Defined here, where TWindowReader is a complete type, so the owned search reader can be
// destroyed.
TZADirManager::~TZADirManager() = default;

void TZADirManager::Fail(int32_t nativeError) const {
    // Always throws, so callers treat a call to it as the end of their path.
    throw EZAException(nativeError, FArc.Component());
}

int64_t TZADirManager::StreamSize() const {
    return FCompressedStream->Size();
}

void TZADirManager::CopySFXStub() {
    // The stream is about to be rewritten, so the cached end-record search no longer describes it.
    FEndSearch.Valid = false;
    TFileStream stub(FArc.SFXStub(), fmOpenRead | fmShareDenyNone);
    const int64_t stubSize = stub.Size();
    // With spanning, the stub must fit on the first volume; a limit of zero or below means no size
    // is checked.
    if (FArc.SpanningMode() != smNone) {
        TZAVolumeNumberInfo first;
        first.SetFirstVolume(true);
        const int64_t limit = FArc.GetVolumeSize(first);
        if (limit > 0 && stubSize > limit)
            Fail(NativeStubTooLargeForVolume);
    }
    // The stream is emptied before the copy, so afterwards it holds only the stub.
    FCompressedStream->SetSize(0);
    FCompressedStream->SetPosition(0);
    if (stubSize > 0)
        FCompressedStream->CopyFrom(stub, 0);
    // Archive data begins after the stub; SaveDir writes the end record at this position.
    FStubSize = stubSize;
}

void TZADirManager::ResetDir() {
    // The name index is emptied with the items, so that a directory loaded
    // again starts from a consistent index.
    FCDir->Clear();
    // The record is zeroed and then given its signature, so SaveDir, which keeps it unless asked
    // to recreate it, still writes a well-formed record.
    FCentralDirEnd = TZAZipCentralDirEnd{};
    FCentralDirEnd.signature = ZipCentralDirEndSignature;
}

bool TZADirManager::IsSFXArchive() const {
    // Counts as self-extracting when the first entry's stored local-header offset is nonzero,
    // meaning something precedes that header. A ZIP64 marker in the field also counts as nonzero.
    return FCDir->Count() > 0 && FCDir->ItemsPtr(0).CentralDir.relOffsetLH != 0;
}

bool TZADirManager::IsEncrypted() const {
    // Judged from the first entry's flags alone.
    return FCDir->Count() > 0 && (FCDir->ItemsPtr(0).CentralDir.genPurposeFlag & gpfEncrypted) != 0;
}

void TZADirManager::RequestVolume(const TZAVolumeNumberInfo& volume) {
    // A stream passed in that differs from the host's archive stream at construction never changes
    // volume.
    if (FIsCustomStream)
        return;
    FArc.OpenVolume(volume);
    // The host's new archive stream replaces the current one, and the end-record cache is dropped
    // because it described the old stream.
    FCompressedStream = FArc.ArchiveStream();
    FEndSearch.Valid = false;
    if (FCompressedStream == nullptr)
        Fail(NativeCannotOpenArchive);
}

// ------------------------------------------------------------ end record

bool TZADirManager::IsValidCentralDirEnd(const TZAZipCentralDirEnd& r, int64_t candidate,
                                         int64_t streamSize) const {
    // p is where the archive comment would start. Example: a candidate at 1000 gives p = 1022. A
    // directory of 300 bytes at offset 700 passes, since 700 < 1022 - 300 = 722.
    const int64_t p = candidate + static_cast<int64_t>(TZAZipCentralDirEnd::Size);
    // Rejects a negative position, and one with fewer than a record's worth of bytes left in the
    // stream.
    if (candidate < 0 || streamSize - candidate < static_cast<int64_t>(TZAZipCentralDirEnd::Size))
        return false;
    // The disk holding the directory start cannot come after this disk, and this disk cannot hold
    // more entries than the whole directory.
    if (r.startDiskNumber > r.diskNumber)
        return false;
    if (r.entriesOnDisk > r.entriesCentralDir)
        return false;
    // The directory lies before the record only when both are on this volume;
    // a directory that starts on an earlier volume may be larger.
    if (r.startDiskNumber == r.diskNumber && r.centralDirSize != Zip64Marker32 &&
        int64_t{r.centralDirSize} >= p)
        return false;
    if (r.startDiskNumber == r.diskNumber && r.offsetStartDir != Zip64Marker32 &&
        !(int64_t{r.offsetStartDir} < p - int64_t{r.centralDirSize}))
        return false;
    // The comment must end within the stream.
    return int64_t{r.commentLength} <= streamSize - p;
}

bool TZADirManager::FindCentralDirEnd(uint32_t signature, TZAZipCentralDirEnd& record,
                                      int64_t& position) {
    // The outputs are reset first, so a miss leaves a zeroed record, position -1 and an empty
    // comment.
    FArchiveComment.clear();
    record = TZAZipCentralDirEnd{};
    position = -1;
    const int64_t size = StreamSize();
    // The result depends only on the stream size and the signature, so an unchanged stream gets
    // the cached record, position and comment back without reading.
    if (FEndSearch.Valid && FEndSearch.Size == size && FEndSearch.Signature == signature) {
        if (FEndSearch.Found) {
            record = FEndSearch.Record;
            position = FEndSearch.Position;
            FArchiveComment = FEndSearch.Comment;
        }
        return FEndSearch.Found;
    }
    // The cache is reset before reading; it becomes Valid only after the read succeeds.
    FEndSearch = TEndSearch{};
    FEndSearch.Size = size;
    FEndSearch.Signature = signature;
    const auto guard = KeepPosition(FCompressedStream);
    // Only the last EndRecordSearchSize bytes are searched, so a record further back is not found.
    const int64_t length = std::min(size, EndRecordSearchSize);
    if (length < static_cast<int64_t>(TZAZipCentralDirEnd::Size)) {
        // A stream too short to hold a record is remembered as a miss.
        FEndSearch.Valid = true;
        return false;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(length));
    FCompressedStream->SetPosition(size - length);
    FCompressedStream->ReadBuffer(buffer.data(), length);
    FEndSearch.Valid = true; // a read that fails is not remembered

    // The signature bytes from low to high, in the little-endian order they have on disk.
    const uint8_t s0 = static_cast<uint8_t>(signature), s1 = static_cast<uint8_t>(signature >> 8),
                  s2 = static_cast<uint8_t>(signature >> 16),
                  s3 = static_cast<uint8_t>(signature >> 24);
    const int64_t base = size - length;
    // The scan runs backward so the match nearest the end is tried first. i indexes the
    // signature's last byte, so the loop stops at 3. Example: a signature in buffer bytes 50 to 53
    // is hit at i = 53, giving at = 50.
    for (int64_t i = length - 1; i >= 3; --i) {
        const uint8_t* p = buffer.data() + i;
        if (p[0] != s3 || p[-1] != s2 || p[-2] != s1 || p[-3] != s0)
            continue;
        const int64_t at = i - 3;
        if (length - at < static_cast<int64_t>(TZAZipCentralDirEnd::Size))
            continue; // fewer than 22 bytes remain
        const auto candidate = TZAZipCentralDirEnd::Parse(
            std::span(buffer).subspan(static_cast<size_t>(at)).first<TZAZipCentralDirEnd::Size>());
        // A match that fails validation, such as signature bytes inside a comment, lets the scan
        // go on further back.
        if (!IsValidCentralDirEnd(candidate, base + at, size))
            continue;
        record = candidate;
        position = base + at;
        if (candidate.commentLength > 0) {
            // The validity test keeps the comment inside the stream, and so
            // inside the buffer.
            const auto* c =
                reinterpret_cast<const char*>(buffer.data() + at + TZAZipCentralDirEnd::Size);
            FArchiveComment.assign(c, candidate.commentLength);
        }
        // The hit is cached with its comment so a repeat call can return everything without
        // reading.
        FEndSearch.Found = true;
        FEndSearch.Record = record;
        FEndSearch.Position = position;
        FEndSearch.Comment = FArchiveComment;
        return true;
    }
    // A miss is remembered too: Valid stays set and Found stays false.
    return false;
}

bool TZADirManager::HasCentralDirEnd() {
    int64_t position = -1;
    // FCentralDirEnd receives the found record, or a zeroed one with no signature on a miss.
    const bool found = FindCentralDirEnd(ZipCentralDirEndSignature, FCentralDirEnd, position);
    // When the host accepts corrupted archives, the answer is true even without a record, so the
    // caller goes on to load and possibly rebuild.
    return FArc.OpenCorruptedArchives() || found;
}

// ------------------------------------------------------------------- loading

void TZADirManager::LoadDir() {
    // All derived state is reset so a repeated load starts fresh.
    ResetDir();
    FStubSize = 0;
    FZip64 = false;
    FEndRecordSeen = false;
    FRebuilt = false;
    FCentralDirOffset = 0;

    TZAZipCentralDirEnd record;
    int64_t endPosition = -1;
    if (!FindCentralDirEnd(ZipCentralDirEndSignature, record, endPosition)) {
        // Without an end record the directory is rebuilt from local headers; RecoverDir fails at
        // once when spanning.
        RecoverDir();
        return;
    }
    FEndRecordSeen = true;
    FCentralDirEnd = record;

    // ZIP64 locator right before the end record, and the ZIP64 end record it points to.
    int64_t working = endPosition;
    const int64_t size = StreamSize();
    // A locator is looked for only when the end record leaves more than a locator's worth of bytes
    // before it.
    if (endPosition > static_cast<int64_t>(TZAZip64CentralDirEndLocator::Size)) {
        uint8_t raw[TZAZip64CentralDirEndLocator::Size];
        const auto guard = KeepPosition(FCompressedStream);
        FCompressedStream->SetPosition(endPosition - static_cast<int64_t>(sizeof(raw)));
        FCompressedStream->ReadBuffer(raw, sizeof(raw));
        FZip64Locator = TZAZip64CentralDirEndLocator::Parse(raw);
        if (FZip64Locator.signature == Zip64CentralDirEndLocatorSignature) {
            FZip64 = true;
            // The directory, or the ZIP64 end record, now ends where the locator begins.
            working = endPosition - static_cast<int64_t>(sizeof(raw));
        }
    }
    if (FZip64) {
        auto readZip64End = [&](uint64_t at) {
            // The offset is rejected when a fixed-size ZIP64 end record would not fit between it
            // and the stream's end, or would not fit before the locator.
            if (working <= static_cast<int64_t>(TZAZip64CentralDirEnd::Size) ||
                at > static_cast<uint64_t>(size) ||
                static_cast<uint64_t>(size) - at < TZAZip64CentralDirEnd::Size)
                return false;
            uint8_t raw[TZAZip64CentralDirEnd::Size];
            const auto guard = KeepPosition(FCompressedStream);
            FCompressedStream->SetPosition(static_cast<int64_t>(at));
            FCompressedStream->ReadBuffer(raw, sizeof(raw));
            const auto z = TZAZip64CentralDirEnd::Parse(raw);
            if (z.signature != Zip64CentralDirEndSignature)
                return false;
            FZip64End = z;
            return true;
        };
        // Where a fixed-size ZIP64 end record would start if it lay directly before the locator.
        const int64_t adjacent = working - static_cast<int64_t>(TZAZip64CentralDirEnd::Size);
        if (readZip64End(FZip64Locator.offsetStartDirEnd)) {
            // The directory ends where the ZIP64 end record begins. The record
            // ends at the locator; with extensible data it is longer than 56 bytes.
            working = adjacent;
            // The stored record size leaves out the signature and the size field itself, 12 bytes
            // together, so they are added back. Example: a stored 54 gives 66 bytes, 10 more than
            // the fixed part. working then becomes endPosition minus the 20-byte locator minus 66.
            const uint64_t recordLength = FZip64End.centralDirEndSize + 12;
            if (FZip64End.centralDirEndSize > TZAZip64CentralDirEnd::Size - 12 &&
                FZip64End.centralDirEndSize < static_cast<uint64_t>(size) &&
                static_cast<int64_t>(recordLength) <=
                    working + static_cast<int64_t>(TZAZip64CentralDirEnd::Size))
                working = endPosition - 20 - static_cast<int64_t>(recordLength);
        } else if (adjacent >= 0 && readZip64End(static_cast<uint64_t>(adjacent))) {
            // Not where the locator says (its offset does not count data
            // prepended to the archive), but right before the locator.
            working = adjacent;
        } else {
            // Any field holding a ZIP64 marker needs the ZIP64 end record, which was not found, so
            // loading fails.
            const bool needsZip64 =
                record.diskNumber == Zip64Marker16 || record.startDiskNumber == Zip64Marker16 ||
                record.entriesOnDisk == Zip64Marker16 ||
                record.entriesCentralDir == Zip64Marker16 ||
                record.centralDirSize == Zip64Marker32 || record.offsetStartDir == Zip64Marker32;
            if (needsZip64)
                Fail(NativeNoZip64CentralDirEnd);
            // The end record is complete without ZIP64 records: the bytes that
            // looked like a locator belong to the directory (a file name, say).
            FZip64 = false;
            FZip64Locator = TZAZip64CentralDirEndLocator{};
            working = endPosition;
        }
    }

    // The entry count is marked but no ZIP64 data supplies it, so the directory is rebuilt from
    // local headers instead.
    if (!FZip64 && record.entriesCentralDir == Zip64Marker16) {
        RecoverDir();
        return;
    }
    LoadEntries(endPosition, working);
}

void TZADirManager::LoadEntries(int64_t endPosition, int64_t workingPosition) {
    const TZAZipCentralDirEnd& record = FCentralDirEnd;
    TZAVolumeNumberInfo volume;
    // Marked volume numbers come from the ZIP64 records, or fall back to 0. Example: a locator
    // counting 3 disks gives last volume 2.
    const uint32_t firstVolume = record.startDiskNumber == Zip64Marker16
                                     ? (FZip64 ? FZip64End.startDiskNumber : 0)
                                     : record.startDiskNumber;
    const uint32_t lastVolume = record.diskNumber == Zip64Marker16
                                    ? (FZip64 ? FZip64Locator.totalNumberOfDisks - 1 : 0)
                                    : record.diskNumber;
    volume.SetLastVolumeNumber(static_cast<int32_t>(lastVolume));
    volume.SetVolumeNumber(static_cast<int32_t>(firstVolume));
    const bool spanning = FArc.SpanningMode() != smNone;

    // When spanning, the volume holding the directory's start is opened first.
    if (spanning)
        RequestVolume(volume);
    // Any std::exception while parsing becomes a rebuild when the host accepts corrupted archives,
    // and is rethrown otherwise.
    try {

        // Where the directory starts, how large it is and how many headers it has.
        int64_t start;
        uint64_t directorySize;
        int64_t count;
        if (FZip64) {
            directorySize = FZip64End.centralDirSize;
            count = static_cast<int32_t>(static_cast<uint32_t>(FZip64End.entriesCentralDir));
            // When spanning, the stored offset is taken as it stands, relative to its volume.
            // Otherwise the start is derived backward from where the directory ends, which absorbs
            // prepended data. Example: an end record at 5000 with a 460-byte directory starts at
            // 4540, whatever offsetStartDir says.
            if (spanning)
                start = FZip64End.offsetStartDir >
                                static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                            ? -1
                            : static_cast<int64_t>(FZip64End.offsetStartDir);
            else
                start = directorySize > static_cast<uint64_t>(workingPosition)
                            ? -1
                            : workingPosition - static_cast<int64_t>(directorySize);
        } else {
            directorySize = record.centralDirSize;
            count = record.entriesCentralDir;
            start = spanning ? int64_t{record.offsetStartDir}
                             : endPosition - int64_t{record.centralDirSize};
        }
        // A directory that cannot hold its headers (46 bytes each at least),
        // or that starts before the stream, is damaged: refused before
        // anything is allocated for it.
        if (count < 0 || start < 0 ||
            static_cast<uint64_t>(count) * TZAZipCentralDir::Size > directorySize)
            Fail(NativeDamagedDirectory);

        // Held in an optional so it can be rebuilt over the stream of the next volume.
        std::optional<TZAWindowReader> reader(std::in_place, FCompressedStream,
                                              DirectoryReadWindow);
        reader->Seek(start);
        // Without spanning the directory lies in this stream, so the count is
        // bounded by its size. With spanning it is not; the items then grow
        // with the headers actually read.
        const bool presize = !spanning || count * static_cast<int64_t>(TZAZipCentralDir::Size) <=
                                              std::max<int64_t>(reader->Remaining(), 0);
        if (presize)
            FCDir->SetCount(static_cast<int32_t>(count));
        // An empty directory reports the computed start as its offset; otherwise the offset comes
        // from the first header read.
        if (count == 0)
            FCentralDirOffset = start;

        const bool oem = FArc.OEMFileNames();
        std::string bytes;
        for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
            // When the window cannot hold another fixed-size header, the next volume is requested
            // and reading resumes at that stream's current position.
            if (spanning && reader->Remaining() < static_cast<int64_t>(TZAZipCentralDir::Size)) {
                volume.SetVolumeNumber(volume.VolumeNumber() + 1);
                RequestVolume(volume);
                const int64_t position = FCompressedStream->Position();
                reader.emplace(FCompressedStream, DirectoryReadWindow);
                reader->Seek(position);
            }
            if (!presize)
                FCDir->SetCount(i + 1);
            if (i == 0)
                FCentralDirOffset = reader->Position();
            TDirItem& item = FCDir->ItemsPtr(i);
            item.CentralDir = TZAZipCentralDir::Parse(
                reader->Take(TZAZipCentralDir::Size).first<TZAZipCentralDir::Size>());
            const TZAZipCentralDir& cd = item.CentralDir;
            // Encrypted entries below OwnVariantExtractVersion use classic PKZIP encryption; an
            // AES block in the extra field may override this.
            if ((cd.genPurposeFlag & gpfEncrypted) != 0 &&
                cd.extractVersion < OwnVariantExtractVersion)
                item.ZAEncryptionAlgorithm = caPkzipClassic;
            item.CompressionMethod = cd.compMethod;
            if (cd.nameLength > 0) {
                const std::span<const uint8_t> name = reader->Take(cd.nameLength);
                // The raw name bytes are kept for ApplyExtraField, which checks an Info-ZIP
                // Unicode Path against them.
                bytes.assign(name.begin(), name.end());
                FCDir->SetItemName(
                    i, DecodeEntryName(bytes, cd.genPurposeFlag, oem, cd.versionMadeBy));
            } else {
                // Cleared so the previous entry's stored name is not passed on.
                bytes.clear();
                FCDir->SetItemName(i, std::u16string());
            }
            if (cd.extraLength > 0)
                ApplyExtraField(i, item, reader->Take(cd.extraLength), bytes);
            if (cd.commentLength > 0) {
                const std::span<const uint8_t> comment = reader->Take(cd.commentLength);
                item.SetComment(std::string(comment.begin(), comment.end()));
            }
        }
    } catch (const std::exception&) {
        if (!FArc.OpenCorruptedArchives())
            throw;
        RecoverDir();
        return;
    }

    // The compressed-size check runs only in strict mode without spanning, because entries on
    // other volumes are not in this stream.
    if (!FArc.OpenCorruptedArchives() && !spanning)
        CheckTotalCompressedSize();
    // A stub is detected only when the end record says the archive ends on volume 0.
    if (lastVolume == 0)
        DetectStubSize(endPosition);
    // Shifts the offsets when they do not reach the detected stub size; the shift itself is the
    // stub size minus FStubOffsetBase.
    if (!OffsetsIncludeStub())
        ApplyStubOffset();
}

void TZADirManager::ApplyExtraField(int32_t index, TDirItem& item, std::span<const uint8_t> field,
                                    const std::string& storedName) {
    // Cleared here and set again only when a ZIP64 block is present.
    item.bHugeFile = false;
    item.ExtraFields = TZAExtraFields::Parse(field);
    bool unicodeNameBlock = false;
    std::optional<TZAExtraFieldDataBlock> unicodePath;
    // Blocks are applied in stored order, so a later block of the same kind overrides an earlier
    // one.
    for (const auto block : item.ExtraFields) {
        TZALittleEndianReader in(block.Data());
        switch (block.headerID) {
        case Zip64ExtraID: {
            // The values whose central fields hold the marker, in this order;
            // one the block is too short for keeps its value.
            TZAZip64ExtendedInfo info = item.Zip64ExtInfo();
            if (item.CentralDir.unCompSize == Zip64Marker32)
                in.Read(info.uncompSize);
            if (item.CentralDir.compSize == Zip64Marker32)
                in.Read(info.compSize);
            if (item.CentralDir.relOffsetLH == Zip64Marker32)
                in.Read(info.relOffsetLH);
            uint16_t diskNumberStart = 0;
            if (item.CentralDir.diskNumberStart == Zip64Marker16 && in.Read(diskNumberStart))
                info.diskNumberStart = diskNumberStart;
            item.SetZip64ExtInfo(info);
            item.bHugeFile = true;
            break;
        }
        case UnicodeNameExtraID: {
            TUnicodeExtendedInfo info;
            // A Unicode name block that loads sets the name and takes precedence over an Info-ZIP
            // Unicode Path.
            if (block.dataSize > 0 && info.Load(block.pData, block.dataSize)) {
                FCDir->SetItemName(index, info.Name());
                unicodeNameBlock = true;
            }
            break;
        }
        case InfoZipUnicodePathExtraID:
            // Only remembered here and applied after the loop, so its precedence does not depend
            // on where it sits among the blocks.
            unicodePath = block;
            break;
        case AesExtraID: {
            // Vendor version, the vendor tag "AE", the key strength and the
            // compression method of the encrypted data. A block under this
            // ID from another vendor says nothing this loader understands.
            uint16_t vendorVersion = 0;
            uint8_t vendor[2] = {};
            uint8_t strength = 0;
            uint16_t method = 0;
            // Entries at or above OwnVariantExtractVersion skip this block, as do blocks too short
            // to hold every field.
            if (item.CentralDir.extractVersion >= OwnVariantExtractVersion ||
                !in.Read(vendorVersion) || !in.Read(vendor[0]) || !in.Read(vendor[1]) ||
                vendor[0] != 'A' || vendor[1] != 'E' || !in.Read(strength) || !in.Read(method))
                break;
            // An unknown key strength keeps the algorithm set so far, yet the method below is
            // still taken.
            switch (strength) {
            case 1:
                item.ZAEncryptionAlgorithm = caAES_128;
                break;
            case 2:
                item.ZAEncryptionAlgorithm = caAES_192;
                break;
            case 3:
                item.ZAEncryptionAlgorithm = caAES_256;
                break;
            default:
                break;
            }
            // The method of the encrypted data replaces the one from the central header.
            item.CompressionMethod = method;
            break;
        }
        default:
            break;
        }
    }
    // An Info-ZIP Unicode Path block names the entry in UTF-8 when neither
    // flag bit 11 nor a Unicode name block did, and when its CRC shows that
    // it belongs to the stored name.
    if (unicodePath && !unicodeNameBlock && (item.CentralDir.genPurposeFlag & gpfUtf8) == 0) {
        std::u16string name = InfoZipUnicodeText(unicodePath->Data(), storedName);
        if (!name.empty())
            FCDir->SetItemName(index, std::move(name));
    }
}

void TZADirManager::CheckTotalCompressedSize() {
    uint64_t total = 0;
    for (int32_t i = 0; i < FCDir->Count(); ++i) {
        // A negative ZIP64 size reads as a huge one: it cannot fit either.
        const auto size = static_cast<uint64_t>(FCDir->ItemsPtr(i).EffectiveCompSize());
        // The sum saturates at the largest uint64 instead of wrapping. Example: two sizes of 2^63
        // saturate, and the check fails for any stream.
        total = size > std::numeric_limits<uint64_t>::max() - total
                    ? std::numeric_limits<uint64_t>::max()
                    : total + size;
    }
    // Entries whose compressed data together exceed the stream's size mark the directory as
    // damaged.
    if (static_cast<uint64_t>(StreamSize()) < total)
        Fail(NativeDamagedDirectory);
}

// ----------------------------------------------------------------- stub size

void TZADirManager::DetectStubSize(int64_t endRecordPosition) {
    // Reset so that when no header is found, ApplyStubOffset's shift equals FStubSize.
    FStubOffsetBase = 0;
    // In an empty archive, everything before the end record counts as stub.
    if (FCentralDirEnd.entriesCentralDir == 0) {
        FStubSize = endRecordPosition;
        return;
    }
    if (FCDir->Count() == 0)
        return;
    const int64_t first = FCDir->ItemsPtr(0).EffectiveRelOffsetLH();
    TSearchScope scope(*this);
    const int64_t size = FSearch->Size();
    // The search starts at the first entry's stored offset, since prepended data can only push its
    // header later.
    int64_t s = std::max<int64_t>(first, 0);
    while (s < size) {
        const int64_t f = FindSignature(s, ZipLocalHeaderSignature);
        if (f < 0)
            break;
        // The first local header that matches entry 0 fixes the stub. Example: stored offset 0 and
        // a header found at 4096 give a stub of 4096 and a base of 0, so offsets shift by 4096.
        if (MatchesFirstLocalHeader(f)) {
            FStubSize = f;
            FStubOffsetBase = std::max<int64_t>(first, 0);
            return;
        }
        // On a mismatch the search resumes one byte further. If nothing matches, FStubSize keeps
        // the value it already had.
        s = f + 1;
    }
}

bool TZADirManager::MatchesFirstLocalHeader(int64_t position) {
    if (FCDir->Count() == 0)
        return false;
    // Reuses the reader of an enclosing scope when one is open on this stream.
    TSearchScope scope(*this);
    std::span<const uint8_t> raw;
    if (!FSearch->At(position, TZAZipLocalHeader::Size, raw))
        return false;
    const auto lh = TZAZipLocalHeader::Parse(raw.first<TZAZipLocalHeader::Size>());
    if (lh.signature != ZipLocalHeaderSignature)
        return false;
    // The header's name must fit in the stream.
    if (FSearch->Size() - position - static_cast<int64_t>(TZAZipLocalHeader::Size) < lh.nameLength)
        return false;
    // A header at the very start of the stream is accepted without comparing fields.
    if (position == 0)
        return true;
    // The version needed is not compared: ZIP64 writers may store 20 in the
    // local header and 45 in the central one for the same entry.
    const TZAZipCentralDir& cd = FCDir->ItemsPtr(0).CentralDir;
    if (lh.compMethod != cd.compMethod || lh.lastModTime != cd.lastModTime ||
        lh.lastModDate != cd.lastModDate)
        return false;
    // A header that defers CRC and sizes to a data descriptor may hold zeros
    // there, and one whose sizes sit in its ZIP64 block holds markers.
    if ((lh.genPurposeFlag & gpfDataDescriptor) != 0)
        return true;
    // A ZIP64 marker on either side stands for a size kept elsewhere, so it matches any value.
    auto sameSize = [](uint32_t local, uint32_t central) {
        return local == central || local == Zip64Marker32 || central == Zip64Marker32;
    };
    return lh.crc32 == cd.crc32 && sameSize(lh.compSize, cd.compSize) &&
           sameSize(lh.unCompSize, cd.unCompSize);
}

bool TZADirManager::OffsetsIncludeStub() const {
    // Decided by the first entry with nonzero compressed size: if its offset already reaches the
    // stub size, the offsets count the stub. With no such entry the answer is true and nothing is
    // shifted.
    for (int32_t i = 0; i < FCDir->Count(); ++i) {
        const TDirItem& item = FCDir->ItemsPtr(i);
        if (item.CentralDir.compSize != 0)
            return item.EffectiveRelOffsetLH() >= FStubSize;
    }
    return true;
}

void TZADirManager::ApplyStubOffset() {
    // The stored offsets count from where the first entry's stored offset
    // points; the shift is the distance to where its header was found.
    const int64_t shift = FStubSize - FStubOffsetBase;
    if (shift <= 0)
        return;
    for (int32_t i = 0; i < FCDir->Count(); ++i) {
        TDirItem& item = FCDir->ItemsPtr(i);
        // Entries with the folder attribute keep their offsets.
        if (item.HasFolderAttribute())
            continue;
        TZAZip64ExtendedInfo info = item.Zip64ExtInfo();
        // An offset already kept in the ZIP64 info is shifted there.
        if (item.CentralDir.relOffsetLH == Zip64Marker32) {
            info.relOffsetLH += shift;
            item.SetZip64ExtInfo(info);
            continue;
        }
        const int64_t moved = int64_t{item.CentralDir.relOffsetLH} + shift;
        // Example: 0xFFFFF000 shifted by 0x2000 passes the 32-bit field, so the field gets the
        // marker and the ZIP64 info the full value.
        if (moved >= int64_t{Zip64Marker32}) {
            // Too large for the 32-bit field: the offset moves to the ZIP64 value.
            item.CentralDir.relOffsetLH = Zip64Marker32;
            info.relOffsetLH = moved;
            item.SetZip64ExtInfo(info);
        } else {
            item.CentralDir.relOffsetLH = static_cast<uint32_t>(moved);
        }
    }
}

// ------------------------------------------------------------------ searches

TZADirManager::TSearchScope::TSearchScope(TZADirManager& owner) : FOwner(owner) {
    // A reader is made only when none exists or it wraps another stream. Only the scope that made
    // it destroys it and restores the stream position, so nested scopes share one reader and its
    // memos.
    if (!owner.FSearch || owner.FSearch->Stream() != owner.FCompressedStream) {
        owner.FSearch =
            std::make_unique<TWindowReader>(owner.FCompressedStream, LocalHeaderSearchWindow);
        FCreated = true;
        FPosition = owner.FCompressedStream->Position();
    }
}

TZADirManager::TSearchScope::~TSearchScope() {
    // Restore errors are swallowed because this runs in a destructor.
    if (FCreated) {
        FOwner.FSearch.reset();
        try {
            FOwner.FCompressedStream->SetPosition(FPosition);
        } catch (...) {
        }
    }
}

int64_t TZADirManager::SearchForward(int64_t start, uint32_t signature, int64_t minTail) {
    TWindowReader& reader = *FSearch;
    const int64_t size = reader.Size();
    start = std::max<int64_t>(start, 0);
    // A cached result is reused when the new start lies between the old start and the result, or
    // anywhere after the start for a miss. Example: a memo with start 100 and result 500 answers a
    // search from 300 with 500; a search from 501 scans again.
    auto& memo = reader.memo[signature == ZipLocalHeaderSignature ? 0 : 1];
    if (memo.signature == signature && memo.start >= 0 && start >= memo.start &&
        (memo.result < 0 || start <= memo.result))
        return memo.result;

    const uint8_t s0 = static_cast<uint8_t>(signature), s1 = static_cast<uint8_t>(signature >> 8),
                  s2 = static_cast<uint8_t>(signature >> 16),
                  s3 = static_cast<uint8_t>(signature >> 24);
    int64_t result = -1;
    int64_t pos = start;
    // Walks the stream one window at a time; each window must hold at least the four signature
    // bytes.
    while (pos <= size - 4) {
        const std::span<const uint8_t> p = reader.Window(pos, 4);
        const size_t available = p.size();
        if (available < 4)
            break;
        const size_t last = available - 4;
        size_t i = 0;
        bool hit = false;
        for (; i <= last; ++i) {
            if (p[i] == s0 && p[i + 1] == s1 && p[i + 2] == s2 && p[i + 3] == s3) {
                hit = true;
                break;
            }
        }
        if (hit) {
            const int64_t at = pos + static_cast<int64_t>(i);
            // Too close to the end; every later match would be too.
            result = size - at >= minTail ? at : -1;
            break;
        }
        // The last three bytes are read again, so a signature that straddles two windows is still
        // found. Example: a 1000-byte window from 0 with no hit moves pos to 997.
        pos += static_cast<int64_t>(available) - 3;
    }
    // Misses are stored too; a miss covers every later start.
    memo = {signature, start, result};
    return result;
}

int64_t TZADirManager::FindLocalHeader(int64_t start) {
    TSearchScope scope(*this);
    // The match needs room for a whole local header after it.
    return SearchForward(start, ZipLocalHeaderSignature,
                         static_cast<int64_t>(TZAZipLocalHeader::Size));
}

int64_t TZADirManager::FindSignature(int64_t start, uint32_t signature) {
    TSearchScope scope(*this);
    // The match needs only its own four bytes after it.
    return SearchForward(start, signature, 4);
}

bool TZADirManager::FindDataDescriptor(int64_t start, TZAZipDataDescriptor& descriptor) {
    TSearchScope scope(*this);
    const int64_t at = SearchForward(start, ZipDataDescriptorSignature, 4);
    if (at < 0)
        return false;
    std::span<const uint8_t> raw;
    // A descriptor too near the end of the stream to read in full counts as not found.
    if (!FSearch->At(at, TZAZipDataDescriptor::Size, raw))
        return false;
    descriptor = TZAZipDataDescriptor::Parse(raw.first<TZAZipDataDescriptor::Size>());
    return true;
}

// ------------------------------------------------------------------- rebuild

void TZADirManager::RecoverDir() {
    FCDir->Clear();
    // Marked before the spanning check, so the flag is set even when the rebuild fails.
    FRebuilt = true;
    if (FArc.SpanningMode() != smNone)
        Fail(NativeCannotOpenArchive);
    ScanLocalHeaders();
    // With no directory read from the stream, its offset is the stream's end.
    FCentralDirOffset = StreamSize();
}

void TZADirManager::ScanLocalHeaders() {
    TSearchScope scope(*this);
    TWindowReader& reader = *FSearch;
    const int64_t size = reader.Size();
    // OEM names are converted only when an end record was seen.
    const bool convertOem = FArc.OEMFileNames() && FEndRecordSeen;

    int64_t p = FindLocalHeader(0);
    // A stream without any local header is not an archive.
    if (p < 0)
        Fail(NativeInvalidArchive);
    std::string bytes;
    while (p >= 0) {
        std::span<const uint8_t> raw;
        if (!reader.At(p, TZAZipLocalHeader::Size, raw))
            break;
        const auto lh = TZAZipLocalHeader::Parse(raw.first<TZAZipLocalHeader::Size>());
        // Headers with a compressed size reaching the stream's size, or an extra field over
        // MaxLocalExtraLength, are skipped, and the scan goes on past their signature.
        if (int64_t{lh.compSize} < size && lh.extraLength <= MaxLocalExtraLength) {
            const int32_t index = FCDir->Count();
            FCDir->SetCount(index + 1);
            TDirItem& item = FCDir->ItemsPtr(index);
            TZAZipCentralDir& cd = item.CentralDir;
            cd.signature = lh.signature;
            // A local header has no made-by version, so the version needed to extract stands in
            // for it.
            cd.versionMadeBy = lh.extractVersion;
            cd.extractVersion = lh.extractVersion;
            cd.genPurposeFlag = lh.genPurposeFlag;
            cd.compMethod = lh.compMethod;
            cd.lastModTime = lh.lastModTime;
            cd.lastModDate = lh.lastModDate;
            cd.crc32 = lh.crc32;
            cd.compSize = lh.compSize;
            cd.unCompSize = lh.unCompSize;
            cd.nameLength = lh.nameLength;
            cd.extraLength = lh.extraLength;
            cd.externalAttr = ZipAttrArchive; // settled below, once name and sizes are known
            cd.relOffsetLH = static_cast<uint32_t>(p);
            // Offsets beyond the 32-bit field's range are kept in the ZIP64 info, with the marker
            // in the field.
            if (p > int64_t{Zip64Marker32} - 1) {
                cd.relOffsetLH = Zip64Marker32;
                item.SetZip64ExtInfo({.relOffsetLH = p});
            }
            item.CompressionMethod = lh.compMethod;
            if ((lh.genPurposeFlag & gpfEncrypted) != 0 &&
                lh.extractVersion < OwnVariantExtractVersion)
                item.ZAEncryptionAlgorithm = caPkzipClassic;

            const int64_t nameAt = p + static_cast<int64_t>(TZAZipLocalHeader::Size);
            std::span<const uint8_t> name;
            if (lh.nameLength > 0 && reader.At(nameAt, lh.nameLength, name)) {
                bytes.assign(name.begin(), name.end());
                FCDir->SetItemName(index,
                                   DecodeLocalEntryName(bytes, lh.genPurposeFlag, convertOem));
            } else {
                bytes.clear();
                FCDir->SetItemName(index, std::u16string());
            }
            // The local extra field, as far as the stream holds it.
            const int64_t extraAt = nameAt + lh.nameLength;
            const auto extraLength =
                static_cast<size_t>(std::clamp<int64_t>(size - extraAt, 0, lh.extraLength));
            std::span<const uint8_t> extra;
            if (extraLength > 0 && reader.At(extraAt, extraLength, extra))
                ApplyExtraField(index, FCDir->ItemsPtr(index), extra, bytes);
            if ((lh.genPurposeFlag & gpfDataDescriptor) != 0) {
                TZAZipDataDescriptor descriptor;
                // The nearest descriptor signature after the header supplies the CRC and sizes.
                if (FindDataDescriptor(p, descriptor)) {
                    TZAZipCentralDir& c = FCDir->ItemsPtr(index).CentralDir;
                    c.crc32 = descriptor.crc32;
                    c.compSize = descriptor.compSize;
                    c.unCompSize = descriptor.unCompSize;
                }
            }
            // A local header has no attributes: an empty entry is taken for a
            // folder only when its name says so, so empty files stay files.
            TDirItem& done = FCDir->ItemsPtr(index);
            if (done.EffectiveUncompSize() == 0 && !done.Name.empty() &&
                (done.Name.back() == u'/' || done.Name.back() == u'\\'))
                done.CentralDir.externalAttr = ZipAttrDirectory;
        }
        // The next search starts just past this header's signature.
        p = FindLocalHeader(p + 4);
    }
}

// ------------------------------------------------------------------- writing

void TZADirManager::SaveDir(bool recreateCDirEnd, TStream* stream) {
    // The stream is about to change, so the cached end-record search is dropped.
    FEndSearch.Valid = false;
    TStream* target = stream != nullptr ? stream : FCompressedStream;
    // Only a directory without entries can be written; any entry causes an exception.
    if (FCDir->Count() > 0)
        throw Exception(u"Writing a directory with entries is not supported by the reading layer");
    TZAZipCentralDirEnd record;
    // Unless asked to recreate it, the loaded record keeps its disk numbers; the entry counts,
    // size and offset are always zeroed.
    if (!recreateCDirEnd)
        record = FCentralDirEnd;
    record.signature = ZipCentralDirEndSignature;
    record.entriesOnDisk = 0;
    record.entriesCentralDir = 0;
    record.centralDirSize = 0;
    record.offsetStartDir = 0;
    // The comment is cut to the 65535 bytes its 16-bit length field can express.
    const size_t commentLength = std::min<size_t>(FArchiveComment.size(), 0xFFFF);
    record.commentLength = static_cast<uint16_t>(commentLength);
    std::vector<uint8_t> out(TZAZipCentralDirEnd::Size + commentLength);
    record.Store(std::span(out).first<TZAZipCentralDirEnd::Size>());
    std::copy_n(FArchiveComment.data(), commentLength, out.data() + TZAZipCentralDirEnd::Size);
    // The record goes right after the stub. Anything past it is cut off, so the stream ends with
    // the record and its comment.
    target->SetPosition(FStubSize);
    target->WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    const int64_t end = FStubSize + static_cast<int64_t>(out.size());
    if (target->Size() > end)
        target->SetSize(end);
    FCentralDirEnd = record;
}

// ------------------------------------------------------------ quick judgement

bool TZADirManager::IsValidArchiveFile(const std::u16string& fileName, bool archiveIsOpen,
                                       IZAArchiverHost& arc,
                                       const TZAConfirmByTestFiles& confirmByTestFiles) {
    // An archive that is already open counts as valid without checking.
    if (archiveIsOpen)
        return true;
    if (!FileExists(fileName))
        return false;
    bool candidate = false;
    try {
        TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
        // The override forces OpenCorruptedArchives off, so damage in the directory throws here
        // instead of being rebuilt over.
        TOverridingHost host(arc);
        TZADirManager manager(&file, false, host);
        // Finding an end record is enough; its entries are not loaded.
        if (manager.HasCentralDirEnd())
            return true;
        // Spanning is switched off so that the rebuild in LoadDir runs instead of failing.
        host.SetSpanningMode(smNone);
        manager.LoadDir();
        candidate = manager.CDir().Count() > 0;
    } catch (const std::exception&) {
        candidate = false;
    }
    if (!candidate)
        return false;
    // The rebuilt directory is confirmed by testing the archive's entries,
    // after the file and the manager above are released.
    if (!confirmByTestFiles)
        return true;
    try {
        // Any std::exception from the callback counts as a failed test.
        return confirmByTestFiles();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace za

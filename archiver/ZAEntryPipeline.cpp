#include "archiver/ZAEntryPipeline.h"

#include <algorithm>
#include <memory>

#include "archiver/ZADecodeAhead.h"
#include "archiver/ZAOutputWriter.h"
#include "core/ZAExcept.h"
#include "core/ZANativeErrors.h"
#include "crypto/ZAAESCryptoTransform.h"
#include "crypto/ZACrc32.h"
#include "crypto/ZAKeyPrefetch.h"
#include "crypto/ZAZipCrypt.h"
#include "platform/Path.h"
#include "platform/ScopeGuard.h"
#include "zip/ZADirArray.h"
#include "zip/ZADirManager.h"
#include "zlib/ZAZlib.h"

namespace za {

// Per-entry working state of one DecompressEntry run; released on every way out.
struct TZAEntryPipeline::TEntryWork {
    TStream* arc = nullptr;
    TStream* out = nullptr;
    const TDirItem* item = nullptr;
    int32_t count = 0;
    int64_t start = 0;
    bool encrypted = false;
    TZACryptoAlgorithm alg = caPkzipClassic;
    TZAZipLocalHeader lh;
    int64_t storedSize = 0;
    int64_t expectedSize = 0;
    int64_t consumed = 0;
    int64_t produced = 0;
    uint32_t crc = 0xFFFFFFFF;
    TZipCryptKeys keys{};
    std::unique_ptr<TAESCryptoTransform> aes;
    TZAVolumeNumberInfo volume;
    uint8_t* in = nullptr;
    TZAInflater* z = nullptr;
    int64_t rangeOffset = -1;
    bool overflow = false; // whole-entry output went beyond the declared size
    // The output buffer; with overlapped writing (see InflateOverlapped) two.
    bool overlapped = false;
    uint8_t* outBufs[2] = {nullptr, nullptr};
    int outCur = 0;
    int64_t writePos = 0; // stream position of the write in flight
    const uint8_t* writeBuf = nullptr;
    int64_t writeCount = 0;
    bool cancelledAhead = false; // a progress event cancelled: decoding stays stopped
    int64_t cancelledAt = 0;     // output total reported by that event
    // A write passed silently (see PassStep) in place of the one in flight,
    // with the answer its settling gives.
    bool passedWrite = false;
    bool passedAnswer = true;
};

namespace {

// The volume an entry starts on and the last volume of the archive.
void EntryVolumes(const TZADirManager& dm, const TDirItem& item, int32_t& first, int32_t& last) {
    first = item.CentralDir.diskNumberStart;
    if (item.CentralDir.diskNumberStart == Zip64Marker16) {
        first = dm.Zip64() ? static_cast<int32_t>(item.Zip64ExtInfo().diskNumberStart) : 0;
    }
    last = dm.CentralDirEnd().diskNumber;
    if (dm.CentralDirEnd().diskNumber == Zip64Marker16) {
        last = dm.Zip64()
                   ? static_cast<int32_t>(dm.Zip64CentralDirEndLocator().totalNumberOfDisks) - 1
                   : 0;
    }
}

// Whether the entry's data goes through the AES transform (own-variant
// entries never do).
bool UsesAesTransform(const TDirItem& item) {
    const TZAZipCentralDir& cd = item.CentralDir;
    return (cd.genPurposeFlag & gpfEncrypted) != 0 &&
           cd.extractVersion < OwnVariantExtractVersion &&
           item.ZAEncryptionAlgorithm != caPkzipClassic;
}

// Reads the local header at the stream's position and leaves the stream at
// the entry's data; EReadError when the header is cut short.
TZAZipLocalHeader SkipLocalHeader(TStream& arc) {
    uint8_t raw[TZAZipLocalHeader::Size];
    arc.ReadBuffer(raw, sizeof raw);
    const TZAZipLocalHeader lh = TZAZipLocalHeader::Parse(raw);
    arc.Seek(int64_t{lh.nameLength} + lh.extraLength, soCurrent);
    return lh;
}

// The bytes of the archive an entry is read from: its local header, data
// and data descriptor (of ZIP64's size, with 8-byte sizes), with room for a
// local extra field longer than the central one. False when its figures
// cannot be those of bytes of a file.
bool ArchiveBytes(const TDirItem& item, int64_t& from, int64_t& end) {
    constexpr int64_t kRoom = 256;
    constexpr int64_t kZip64DescriptorExtra = 8; // two sizes of 8 bytes instead of 4
    constexpr int64_t kLimit = int64_t{1} << 60;
    from = item.EffectiveRelOffsetLH();
    const int64_t data = item.EffectiveCompSize();
    if (from < 0 || data < 0 || from >= kLimit || data >= kLimit) {
        return false;
    }
    end = from + static_cast<int64_t>(TZAZipLocalHeader::Size) + item.CentralDir.nameLength +
          item.CentralDir.extraLength + data + static_cast<int64_t>(TZAZipDataDescriptor::Size) +
          kZip64DescriptorExtra + kRoom;
    return true;
}

} // namespace

TZAEntryPipeline::TZAEntryPipeline(IZAPipelineHost& host) : FHost(host) {}

TZAEntryPipeline::~TZAEntryPipeline() = default;

TZAEntryPipeline::TRunState TZAEntryPipeline::BeginRun(bool readAhead) {
    const TRunState outer{FReadAhead, FPrefetchNext};
    if (FRuns == 0) {
        FStats = {};
        FDecodeNext = 0;
        FDecodeAheadGone = false;
    }
    ++FRuns;
    FReadAhead = readAhead;
    FPrefetchNext = 0;
    return outer;
}

void TZAEntryPipeline::EndRun(const TRunState& outer) {
    if (FRuns == 1) {
        EndDecodeAhead();
    }
    --FRuns;
    FReadAhead = outer.ReadAhead;
    FPrefetchNext = outer.PrefetchNext;
    ReleaseIdleHelpers();
}

void TZAEntryPipeline::ReleaseIdleHelpers() {
    if (FRuns == 0 && FActiveEntries == 0) {
        EndDecodeAhead(); // first: its worker may use the key prefetcher
        FKeyPrefetch.reset();
        FOutWriter.reset();
    }
}

void TZAEntryPipeline::EndDecodeAhead() {
    if (FReadSourceOf != nullptr) {
        FReadSourceOf->SetReadSource(nullptr);
        FReadSourceOf = nullptr;
    }
    if (FDecodeAhead) {
        FDecodeAhead->Stop(); // its figures are final then
        FStats += FDecodeAhead->Stats();
        FDecodeAhead.reset();
    }
}

TZADecodeAheadStats TZAEntryPipeline::DecodeAheadStats() const {
    TZADecodeAheadStats stats = FStats;
    if (FDecodeAhead) {
        stats += FDecodeAhead->Stats();
    }
    return stats;
}

void TZAEntryPipeline::ArchiveStreamClosing() {
    EndDecodeAhead();
    // The run goes on without the worker: what it would prepare next comes
    // from another stream.
    FDecodeAheadGone = FRuns > 0;
}

TZAEntryPipeline::TEntryPlace TZAEntryPipeline::PlaceOf(const TDirItem& Item) const {
    TEntryPlace place;
    const TZADirManager& dm = *FHost.DirManager();
    EntryVolumes(dm, Item, place.FirstVolume, place.LastVolume);
    if (FHost.SpanningMode() == smNone) {
        place.DataLimit = dm.CentralDirOffset();
    }
    return place;
}

void TZAEntryPipeline::ExtractEntryToStream(int32_t ItemNo, TStream& Stream, int32_t Count,
                                            int64_t StartPosition, bool outputIsOwnFile) {
    FHost.ForgetFailure();
    TZADirArray& dir = FHost.Dir();
    if (ItemNo < 0 || ItemNo >= dir.Count()) {
        throw EZAException(NativeIndexOutOfBounds, FHost.Component());
    }
    const TDirItem& item = dir.ItemsPtr(ItemNo);
    // An entry decoded from an event handler of another one reads the same
    // archive stream, and leaves the other's position and progress figures
    // as they were.
    TStream* const outerArc = FActiveEntries > 0 ? FHost.ArchiveStream() : nullptr;
    const int64_t outerPosition = outerArc != nullptr ? outerArc->Position() : 0;
    const auto progress = ScopedValue(FProgress, FProgress);
    const auto progressMax = ScopedValue(FProgressMax, FProgressMax);
    // Steps passed silently belong to the entry decoded again, not to one
    // decoded from an event handler meanwhile.
    const auto passSteps = ScopedValue(FPassSteps, int64_t{0});
    ++FActiveEntries;
    const TScopeGuard active([&] {
        --FActiveEntries;
        ReleaseIdleHelpers();
        if (outerArc != nullptr && FHost.ArchiveStream() == outerArc) {
            try {
                outerArc->SetPosition(outerPosition);
            } catch (...) {
            }
        }
    });
    const TEntryPlace place = PlaceOf(item);
    TZAVolumeNumberInfo volume;
    volume.SetLastVolumeNumber(place.LastVolume);
    volume.SetVolumeNumber(place.FirstVolume);
    if (!(FHost.ReadsCallerStream() && FHost.ArchiveStream() != nullptr)) {
        FHost.OpenVolume(volume);
    }
    TStream* arc = FHost.ArchiveStream();
    if (arc == nullptr) {
        throw EZAException(NativeDataCheckFailed, FHost.Component());
    }
    std::unique_ptr<TZAPreparedEntry> prepared;
    const TScopeGuard release([&] {
        if (prepared && FDecodeAhead) {
            FDecodeAhead->Release(std::move(prepared));
        }
    });
    if (FReadAhead && FActiveEntries == 1 && Count == 0 && StartPosition == 0) {
        prepared = DecodeAheadFor(ItemNo, item, place);
    }
    if (FReadAhead) {
        QueueKeyDerivations(ItemNo);
    }
    arc->SetPosition(item.EffectiveRelOffsetLH());
    const auto ownFile = ScopedValue(FOutputIsOwnFile, outputIsOwnFile);
    if (prepared ? PlayPrepared(*prepared, Stream, item, place)
                 : DecompressEntry(*arc, Stream, item, place, Count, StartPosition)) {
        return;
    }
    if (FHost.ProgressCancel() || FSkipFile) {
        FHost.ForgetFailure(); // stopped on request: the data was not found wanting
    } else if (!FHost.ExtractCorruptedFiles()) {
        throw EZAException(NativeDataCheckFailed, FHost.Component());
    }
}

std::unique_ptr<TZAPreparedEntry>
TZAEntryPipeline::DecodeAheadFor(int32_t ItemNo, const TDirItem& Item, const TEntryPlace& Place) {
    // Only a plain archive file is read ahead, through a handle of its own.
    auto* file = dynamic_cast<TFileStream*>(FHost.ArchiveStream());
    if (!FHost.DecodeAhead() || FDecodeAheadGone || file == nullptr || FHost.ReadsCallerStream() ||
        FHost.SpanningMode() != smNone) {
        EndDecodeAhead();
        return nullptr;
    }
    if (!FDecodeAhead) {
        std::unique_ptr<TFileStream> reader = file->OpenReader();
        if (!reader) {
            FDecodeAheadGone = true;
            return nullptr;
        }
        FDecodeAhead = std::make_unique<TZADecodeAhead>(std::move(reader));
        FDecodePassword = FHost.Password();
        FDecodeNext = 0;
        FReadPending = {};
        // The entries the run decodes itself come out of the worker's reads
        // where it got to them first.
        TZADecodeAhead* ahead = FDecodeAhead.get();
        file->SetReadSource([ahead](int64_t offset, uint8_t* to, int64_t count) {
            return ahead->ReadAhead(offset, to, count);
        });
        FReadSourceOf = file;
    }
    TZADecodeAhead& ahead = *FDecodeAhead;
    ahead.Forget(ItemNo);
    // A password changed since the entries were handed over: the encrypted
    // ones not yet under way are handed over again with the new one.
    if (FHost.Password() != FDecodePassword) {
        FDecodePassword = FHost.Password();
        const int32_t lowest = ahead.DropOtherPasswords(FDecodePassword);
        if (lowest >= 0 && lowest < FDecodeNext) {
            FDecodeNext = lowest;
        }
    }
    std::unique_ptr<TZAPreparedEntry> prepared = ahead.Take(ItemNo);
    if (prepared && !prepared->Matches(Item, Place, FHost.Password(), FHost.CompressionMethod())) {
        ++FStats.Dropped;
        ahead.Release(std::move(prepared));
    }
    // Decoding the keys ahead goes with the entries: the worker's transforms
    // take them from the run's key prefetcher.
    if (!FKeyPrefetch && !FHost.Password().empty()) {
        FKeyPrefetch = std::make_unique<TZAKeyPrefetcher>();
    }
    TZADirArray& dir = FHost.Dir();
    // The entries the run decodes itself are read ahead in blocks of
    // neighbours. A block the worker had no room for is kept and offered
    // first at the next entry (each entry is looked at once), unless the run
    // has passed its entries by then.
    if (FReadPending.First >= 0 && FReadPending.Last <= ItemNo) {
        FReadPending.First = -1;
    }
    const auto submitPending = [&] {
        const TReadRange& r = FReadPending;
        if (r.First >= 0 &&
            ahead.SubmitRead(r.First, r.Last, r.From, r.End - r.From) == TZADecodeAhead::sbFull) {
            return false;
        }
        FReadPending.First = -1;
        return true;
    };
    int32_t j = std::max(FDecodeNext, ItemNo + 1);
    if (submitPending()) {
        for (; j < dir.Count(); ++j) {
            const TDirItem& next = dir.ItemsPtr(j);
            if (!next.Tagged) {
                continue;
            }
            if (!TZADecodeAhead::Eligible(next)) {
                int64_t from = 0, end = 0;
                if (!ArchiveBytes(next, from, end) || end - from > TZADecodeAhead::MaxReadAhead) {
                    continue; // read by the run alone
                }
                TReadRange& r = FReadPending;
                if (r.First >= 0 && from >= r.From && from <= r.End &&
                    std::max(end, r.End) - r.From <= TZADecodeAhead::MaxReadAhead) {
                    r.Last = j;
                    r.End = std::max(end, r.End);
                    continue;
                }
                if (!submitPending()) {
                    break; // this entry is looked at later
                }
                r = {.First = j, .Last = j, .From = from, .End = end};
                continue;
            }
            if (!submitPending() ||
                ahead.Submit(j, next, PlaceOf(next), FHost.Password(), FHost.CompressionMethod(),
                             FKeyPrefetch.get()) == TZADecodeAhead::sbFull) {
                break; // the rest is handed over at a later entry
            }
        }
        submitPending();
    }
    FDecodeNext = j;
    if (prepared) {
        ++FStats.Taken;
    }
    return prepared;
}

bool TZAEntryPipeline::PlayPrepared(const TZAPreparedEntry& Job, TStream& Out, const TDirItem& Item,
                                    const TEntryPlace& Place) {
    FProgressMax = Job.ProgressMax;
    FSkipFile = false;
    const uint8_t* data = Job.Data.get();
    int64_t step = 0;
    for (const TZAPreparedEntry::TStep& s : Job.Steps) {
        ++step;
        bool go = true;
        if (s.Write) {
            go = WriteOutputBuffer(Out, data, s.Value);
            data += s.Value;
        } else {
            FProgress = s.Value;
            go = !FProgressEnabled || BlockProgress(Item);
        }
        if (!go) {
            // The run goes another way from here: the entry is decoded
            // again, the steps played so far passed silently up to this
            // one, which gives this answer.
            ++FStats.Redone;
            FPassSteps = step;
            FPassAnswer = false;
            const TScopeGuard passed([&] { FPassSteps = 0; });
            TStream* arc = FHost.ArchiveStream();
            if (arc == nullptr) {
                throw EZAException(NativeDataCheckFailed, FHost.Component());
            }
            arc->SetPosition(Item.EffectiveRelOffsetLH());
            return DecompressEntry(*arc, Out, Item, Place, 0, 0);
        }
    }
    for (const TZAFailureReason& f : Job.Failures) {
        FHost.NoteFailure(f);
    }
    if (TStream* arc = FHost.ArchiveStream()) {
        arc->SetPosition(Job.EndPosition);
    }
    return Job.Result;
}

bool TZAEntryPipeline::DecodeRecorded(TStream& Arc, TStream& Out, const TDirItem& Item,
                                      const TEntryPlace& Place, TZAKeyPrefetcher* Keys,
                                      IStepRecorder& Recorder) {
    const auto recorder = ScopedValue(FRecorder, &Recorder);
    const auto keys = ScopedValue(FRecorderKeys, Keys);
    FHost.ForgetFailure();
    return DecompressEntry(Arc, Out, Item, Place, 0, 0);
}

bool TZAEntryPipeline::PassStep() {
    return --FPassSteps > 0 || FPassAnswer;
}

bool TZAEntryPipeline::ProgressPoint(const TDirItem& Item) {
    if (FRecorder != nullptr) {
        return FRecorder->ProgressPoint(FProgress);
    }
    if (FPassSteps > 0) {
        return PassStep();
    }
    return !FProgressEnabled || BlockProgress(Item);
}

bool TZAEntryPipeline::DecompressEntry(TStream& ArcStream, TStream& OutStream, const TDirItem& Item,
                                       const TEntryPlace& Place, int32_t Count,
                                       int64_t StartPosition) {
    TEntryWork w;
    w.arc = &ArcStream;
    w.out = &OutStream;
    w.item = &Item;
    w.count = Count;
    w.start = StartPosition;
    const TZAZipCentralDir& cd = Item.CentralDir;
    w.encrypted = (cd.genPurposeFlag & gpfEncrypted) != 0;
    w.alg = Item.ZAEncryptionAlgorithm;
    if (UsesAesTransform(Item)) {
        w.aes = std::make_unique<TAESCryptoTransform>(AesKeyStrength(w.alg), 2,
                                                      FHost.CompressionMethod());
        w.aes->Initialize(Decryption, TZACryptoItemInfo{cd.crc32});
        w.aes->SetKeyPrefetcher(FRecorder != nullptr ? FRecorderKeys : FKeyPrefetch.get());
        w.aes->GenerateKey(FHost.Password());
    } else if (cd.extractVersion >= OwnVariantExtractVersion) {
        w.alg = caPkzipClassic;
    }
    w.volume.SetLastVolumeNumber(Place.LastVolume);
    w.volume.SetVolumeNumber(Place.FirstVolume);

    w.lh = SkipLocalHeader(ArcStream);

    w.storedSize = Item.EffectiveCompSize();
    w.expectedSize = Item.EffectiveUncompSize();
    if (FHost.SpanningMode() == smNone) {
        const int64_t pos = ArcStream.Position();
        const int64_t limit = Place.DataLimit;
        if (pos + w.storedSize > limit) {
            w.storedSize = std::max<int64_t>(0, limit - pos);
        }
    }
    FProgressMax = (StartPosition + Count != 0) ? StartPosition + Count : w.expectedSize;
    if (FProgressMax == 0) {
        FProgressMax = 2;
    }
    FSkipFile = false;

    bool result = false;
    switch (Item.CompressionMethod) {
    case cmStored:
    case cmDeflate:
        result = DecodeEntryData(w);
        break;
    case cmDeflate64:
        FHost.NoteFailure({.Kind = fkUnsupportedMethod, .Method = cmDeflate64});
        throw EZAException(NativeDeflate64, nullptr);
    default:
        result = FHost.NoteFailure({.Kind = fkUnsupportedMethod, .Method = Item.CompressionMethod});
        break;
    }
    if (Count == 0 && (w.produced != w.expectedSize || w.overflow)) {
        result = FHost.NoteFailure(
            {.Kind = fkSizeMismatch, .Expected = w.expectedSize, .Actual = w.produced});
    }
    if (!result) {
        return false;
    }
    if (FSkipFile || Count != 0) {
        return true;
    }
    if (cd.extractVersion >= OwnVariantExtractVersion) {
        return true;
    }
    const uint32_t crc = w.crc ^ 0xFFFFFFFF;
    if (w.aes) {
        w.aes->LoadFileStorageEndBlock(*w.arc, 0);
        if (w.aes->IsDirItemCorrupted(TZACryptoItemInfo{cd.crc32}, crc)) {
            return FHost.NoteFailure({.Kind = fkAuthFailed});
        }
        return true;
    }
    if (crc != cd.crc32) {
        return FHost.NoteFailure({.Kind = fkCrcMismatch, .Expected = cd.crc32, .Actual = crc});
    }
    return true;
}

void TZAEntryPipeline::QueueKeyDerivations(int32_t ItemNo) {
    // Only a plain archive file is read ahead: a caller's stream or a
    // spanned set is read only where the extraction itself reads.
    const std::string& password = FHost.Password();
    if (password.empty() || FHost.ReadsCallerStream() || FHost.SpanningMode() != smNone ||
        FHost.ArchiveStream() == nullptr) {
        return;
    }
    if (!FKeyPrefetch) {
        FKeyPrefetch = std::make_unique<TZAKeyPrefetcher>();
    }
    FKeyPrefetch->Forget(ItemNo);
    TZADirArray& dir = FHost.Dir();
    TStream& arc = *FHost.ArchiveStream();
    const int64_t keep = arc.Position();
    int32_t j = std::max(FPrefetchNext, ItemNo + 1);
    try {
        for (; j < dir.Count(); ++j) {
            const TDirItem& next = dir.ItemsPtr(j);
            if (!next.Tagged || !UsesAesTransform(next)) {
                continue;
            }
            const size_t keyBytes =
                static_cast<size_t>(AesKeyStrength(next.ZAEncryptionAlgorithm)) / 8;
            const size_t saltBytes = keyBytes / 2;
            uint8_t salt[16];
            if (saltBytes == 0 || saltBytes > sizeof salt) {
                continue;
            }
            // The salt opens the entry's data, right after its local header.
            arc.SetPosition(next.EffectiveRelOffsetLH());
            SkipLocalHeader(arc);
            if (arc.Read(salt, static_cast<int64_t>(saltBytes)) !=
                static_cast<int64_t>(saltBytes)) {
                continue;
            }
            if (!FKeyPrefetch->Submit(password, salt, saltBytes, 2 * keyBytes + 2,
                                      TAESCryptoTransform::Iterations, j)) {
                break; // full: the rest is looked at for a later entry
            }
        }
    } catch (const Exception&) {
        j = dir.Count(); // an unreadable archive is not read ahead any further
    }
    FPrefetchNext = j;
    arc.SetPosition(keep);
}

bool TZAEntryPipeline::CheckPassword(TEntryWork& w) {
    FSkipFile = false;
    w.storedSize -=
        w.aes ? int64_t{w.aes->GetFileStorageStartBlockSize()} + w.aes->GetFileStorageEndBlockSize()
              : int64_t{ZipCryptHeaderSize};
    const int64_t p = w.arc->Position();
    for (;;) {
        w.arc->SetPosition(p);
        const std::string& password = FHost.Password();
        bool right = false;
        if (!w.aes) {
            right = !password.empty() && ZipCryptCheckHeader(*w.arc, password, w.keys, w.lh.crc32,
                                                             w.lh.lastModTime, w.lh.genPurposeFlag);
        } else {
            w.aes->LoadFileStorageStartBlock(*w.arc, 0);
            right = w.aes->CheckPassword(password, TZACryptoItemInfo{w.item->CentralDir.crc32});
        }
        if (FHost.SuppressPasswordEvent() || right) {
            break;
        }
        FHost.AskPassword(w.item->Name, FSkipFile);
        if (w.aes && !FSkipFile && w.aes->GetPassword() != FHost.Password()) {
            w.aes->GenerateKey(FHost.Password());
        }
        if (FSkipFile) {
            break;
        }
    }
    return !FSkipFile;
}

bool TZAEntryPipeline::DecodeEntryData(TEntryWork& w) {
    if (w.encrypted && !CheckPassword(w)) {
        return false;
    }
    const auto allocate = [] {
        return std::make_unique<uint8_t[]>(static_cast<size_t>(ReadBufferSize));
    };
    // The kept buffers belong to the outermost entry under way.
    const bool nested = FActiveEntries > 1;
    std::unique_ptr<uint8_t[]> ownIn, ownOut;
    std::unique_ptr<TZAInflater> ownInflater;
    if (nested) {
        ownIn = allocate();
        ownOut = allocate();
        ownInflater = std::make_unique<TZAInflater>();
        w.in = ownIn.get();
        w.outBufs[0] = ownOut.get();
        w.z = ownInflater.get();
    } else {
        // The inflater is kept too (its engines' memory is reused), and made
        // again when the default engine changed meanwhile.
        if (!FInflater || FInflater->Engine() != DefaultInflateEngine()) {
            FInflater = std::make_unique<TZAInflater>();
        }
        w.z = FInflater.get();
        if (!FPipeIn) {
            FPipeIn = allocate();
            FPipeOut = allocate();
        }
        w.in = FPipeIn.get();
        w.outBufs[0] = FPipeOut.get();
    }
    if (!w.z->Init()) {
        return FHost.NoteFailure({.Kind = fkDataError, .Detail = u"the inflater could not start"});
    }
    // Overlapping pays for entries of more than one output buffer, and is
    // safe only into the extraction's own file of a plain archive: nothing
    // else touches that stream while a write is in flight.
    w.overlapped = !nested && FOutputIsOwnFile && w.item->CompressionMethod == cmDeflate &&
                   w.count == 0 && w.start == 0 && w.expectedSize > ReadBufferSize &&
                   FHost.SpanningMode() == smNone && !FHost.ReadsCallerStream();
    if (w.overlapped) {
        if (!FOutWriter) {
            FOutWriter = std::make_unique<TZAOutputWriter>();
        }
        if (!FPipeOut2) {
            FPipeOut2 = allocate();
        }
        w.outBufs[1] = FPipeOut2.get();
    }
    // Whatever way this entry ends, no write of it stays in flight.
    const TScopeGuard settle([&] {
        if (w.overlapped && FOutWriter && FOutWriter->Busy()) {
            try {
                FOutWriter->Wait();
            } catch (...) {
            }
        }
    });
    while (w.consumed < w.storedSize) {
        const int64_t chunk = std::min(ReadBufferSize, w.storedSize - w.consumed);
        if (!ReadArchiveChunk(w, w.in, chunk)) {
            if (w.overlapped) {
                SettleOverlappedWrite(w);
            }
            return false;
        }
        int64_t chunkOut = 0;
        if (!DecodeChunk(w, chunk, chunkOut)) {
            return false;
        }
        w.produced += chunkOut;
        w.consumed += chunk;
        if (w.start != 0 || w.count != 0) {
            if (w.produced < w.start) {
                w.out->SetPosition(0);
            } else if (w.produced - chunkOut < w.start || (w.start == 0 && w.rangeOffset < 0)) {
                w.rangeOffset = chunkOut - (w.produced - w.start);
            }
            if (w.count > 0 && w.start + w.count <= w.produced) {
                if (w.start > 0 && w.rangeOffset >= 0) {
                    w.out->SetPosition(w.rangeOffset);
                }
                break;
            }
        }
    }
    if (w.overlapped) {
        // A cancel in the disk-full protocol ends the entry as a direct write would.
        SettleOverlappedWrite(w);
    }
    return true;
}

bool TZAEntryPipeline::AccountOutput(TEntryWork& w, const uint8_t* data, int64_t n,
                                     int64_t chunkOut) {
    // A whole-entry request never writes beyond the declared size: that is
    // damaged (or hostile) data, and it could otherwise fill the disk.
    if (w.count == 0 && w.start == 0 && w.produced + chunkOut + n > w.expectedSize) {
        w.overflow = true;
        return FHost.NoteFailure({.Kind = fkSizeMismatch,
                                  .Expected = w.expectedSize,
                                  .Actual = w.produced + chunkOut + n});
    }
    w.crc = UpdateCrc32(w.crc, data, static_cast<size_t>(n));
    return true;
}

bool TZAEntryPipeline::BlockProgress(const TDirItem& Item) {
    bool& cancel = FHost.ProgressCancel();
    const double file = static_cast<double>(FProgress) / static_cast<double>(FProgressMax);
    FHost.DoFileProgress(Item.Name, file * 100.0, Item.Operation, ppProcess, cancel);
    if (cancel) {
        return false;
    }
    const int32_t count = FHost.ProcessedFileCount();
    const double overall = count > 0 ? (file + FHost.ProcessedFileNo()) / count * 100.0 : 100.0;
    FHost.DoOverallProgress(overall, Item.Operation, ppProcess, cancel);
    return !cancel;
}

bool TZAEntryPipeline::DecodeChunk(TEntryWork& w, int64_t chunk, int64_t& chunkOut) {
    chunkOut = 0;
    if (chunk <= 0) {
        return false;
    }
    uint8_t* buf = w.in;
    if (w.encrypted) {
        if (!w.aes) {
            ZipCryptDecodeBuffer(buf, static_cast<size_t>(chunk), w.keys);
        } else {
            w.aes->DecryptBuffer(buf, 0, static_cast<int32_t>(chunk), buf, 0);
        }
    }

    if (w.item->CompressionMethod == cmStored) {
        // Stored data goes out block by block straight from the input buffer.
        for (int64_t done = 0; done < chunk;) {
            const int64_t n = std::min(StoredCopyBlockSize, chunk - done);
            const uint8_t* block = buf + done;
            if (!AccountOutput(w, block, n, chunkOut)) {
                return false;
            }
            chunkOut += n;
            done += n;
            FProgress = w.consumed + done;
            if (!ProgressPoint(*w.item)) {
                return true;
            }
            if (!WriteOutputBuffer(*w.out, block, n)) {
                return true;
            }
        }
        return true;
    }

    // Deflate: the inflater keeps the rules of a zlib-wrapped stream over
    // the raw data.
    const size_t inLen = static_cast<size_t>(chunk);
    if (w.overlapped) {
        w.z->SetInput(buf, inLen);
        return InflateOverlapped(w, chunkOut);
    }
    uint8_t* const outBuf = w.outBufs[0];
    const size_t outSize = static_cast<size_t>(ReadBufferSize);
    const uint64_t totalBefore = w.z->TotalOut();
    w.z->SetInput(buf, inLen);
    w.z->SetOutput(outBuf, outSize);
    for (;;) {
        FProgress = static_cast<int64_t>(w.z->TotalOut());
        if (!ProgressPoint(*w.item)) {
            break;
        }
        const uint64_t before = w.z->TotalOut();
        const int rc = w.z->Inflate();
        if (rc < 0) {
            if (w.z->AvailIn() == 0 && rc == Z_BUF_ERROR) {
                break;
            }
            return FHost.NoteFailure({.Kind = fkDataError, .Detail = FromUtf8(w.z->Message())});
        }
        const int64_t n = static_cast<int64_t>(w.z->TotalOut() - before);
        if (!AccountOutput(w, outBuf, n, chunkOut)) {
            return false;
        }
        chunkOut += n;
        if (!WriteOutputBuffer(*w.out, outBuf, n)) {
            break;
        }
        if ((w.z->AvailOut() > 0 && w.z->AvailIn() == 0) || rc == Z_STREAM_END) {
            break;
        }
        w.z->SetOutput(outBuf, outSize);
    }
    chunkOut = static_cast<int64_t>(w.z->TotalOut() - totalBefore);
    return true;
}

bool TZAEntryPipeline::SettleOverlappedWrite(TEntryWork& w) {
    if (w.passedWrite) {
        w.passedWrite = false;
        return w.passedAnswer;
    }
    if (!FOutWriter->Busy()) {
        return true;
    }
    if (FOutWriter->Wait() == w.writeCount) {
        return true;
    }
    // The write failed as a direct one would have: the event, then the
    // direct protocol from where the write started.
    if (DiskFullCancels()) {
        return false;
    }
    w.out->SetPosition(w.writePos);
    return WriteOutputBuffer(*w.out, w.writeBuf, w.writeCount);
}

// As the direct loop, with each inflate call made just before its progress
// event instead of just after it, into the buffer that is not being
// written: the previous buffer's write is settled (and its disk-full
// protocol run) before that event, so events and their order stay those of
// the direct loop, and the result of a call is used only once its event
// let it through.
bool TZAEntryPipeline::InflateOverlapped(TEntryWork& w, int64_t& chunkOut) {
    const size_t outSize = static_cast<size_t>(ReadBufferSize);
    for (;;) {
        if (w.cancelledAhead) {
            // A later event may clear the flag; decoding does not resume.
            FProgress = w.cancelledAt;
            if (FProgressEnabled) {
                BlockProgress(*w.item);
            }
            return true;
        }
        uint8_t* const outBuf = w.outBufs[w.outCur];
        const uint64_t before = w.z->TotalOut();
        w.z->SetOutput(outBuf, outSize);
        const int rc = w.z->Inflate();
        const int64_t n = static_cast<int64_t>(w.z->TotalOut() - before);
        if (!SettleOverlappedWrite(w)) {
            return true;
        }
        FProgress = static_cast<int64_t>(before);
        if (!ProgressPoint(*w.item)) {
            // The call's output is dropped, as if it had not been made.
            w.cancelledAhead = true;
            w.cancelledAt = FProgress;
            return true;
        }
        if (rc < 0) {
            if (w.z->AvailIn() == 0 && rc == Z_BUF_ERROR) {
                return true;
            }
            return FHost.NoteFailure({.Kind = fkDataError, .Detail = FromUtf8(w.z->Message())});
        }
        if (!AccountOutput(w, outBuf, n, chunkOut)) {
            return false;
        }
        chunkOut += n;
        if (n > 0 && FPassSteps > 0) {
            w.passedWrite = true; // written when the prepared result was played
            w.passedAnswer = PassStep();
        } else if (n > 0) {
            w.writePos = w.out->Position();
            w.writeBuf = outBuf;
            w.writeCount = n;
            FOutWriter->Start(*w.out, outBuf, n);
            w.outCur ^= 1;
        }
        if ((w.z->AvailOut() > 0 && w.z->AvailIn() == 0) || rc == Z_STREAM_END) {
            return true;
        }
    }
}

bool TZAEntryPipeline::ReadArchiveChunk(TEntryWork& w, uint8_t* buffer, int64_t count) {
    int64_t n = w.arc->Read(buffer, count);
    while (n < count) {
        if (FHost.SpanningMode() == smNone || FHost.ReadsCallerStream()) {
            break; // a single file has nothing after its end
        }
        w.volume.SetVolumeNumber(w.volume.VolumeNumber() + 1);
        FHost.OpenVolume(w.volume);
        w.arc = FHost.ArchiveStream();
        w.arc->SetPosition(0);
        n += std::max<int64_t>(0, w.arc->Read(buffer + n, count - n));
        if (w.arc->Position() == 0) {
            break;
        }
    }
    if (n != count) {
        return FHost.NoteFailure({.Kind = fkShortRead,
                                  .Expected = w.storedSize,
                                  .Actual = w.consumed + std::max<int64_t>(0, n)});
    }
    return true;
}

bool TZAEntryPipeline::DiskFullCancels() {
    bool cancel = false;
    FHost.DoDiskFull(-1, FHost.FileName(), cancel);
    if (cancel) {
        FHost.ProgressCancel() = true;
    }
    return cancel;
}

bool TZAEntryPipeline::WriteOutputBuffer(TStream& Stream, const uint8_t* Buffer, int64_t Count) {
    if (Count <= 0) {
        return true;
    }
    if (FPassSteps > 0) {
        return PassStep(); // written when the prepared result was played
    }
    const int64_t pos = Stream.Position();
    for (;;) {
        if (Stream.Write(Buffer, Count) == Count) {
            return true;
        }
        if (DiskFullCancels()) {
            return false;
        }
        Stream.SetPosition(pos);
    }
}

void TZAEntryPipeline::WriteOutPending(TFileStream& Stream) {
    for (;;) {
        try {
            Stream.WriteOut();
            return;
        } catch (const EWriteError&) {
            if (DiskFullCancels()) {
                return;
            }
        }
    }
}

} // namespace za

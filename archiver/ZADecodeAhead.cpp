/*
 * Decodes ZIP entries ahead of extraction on one background worker thread, and reads archive
 * blocks ahead, holding the results in memory until the extracting thread (the run) takes them.
 * Submit and SubmitRead queue work under FLock, reserve its size in FBytes against
 * MaxBytesInFlight and start the worker on first use. The worker claims queued reads and entries
 * in item order and decodes through its own reader, host and pipeline. Take hands a finished entry
 * to the run, which returns its bytes with Release. Forget and DropOtherPasswords discard work the
 * run has passed or can no longer use, and Stop, called by the destructor, abandons all work,
 * joins the worker and frees both queues.
 */
#include "archiver/ZADecodeAhead.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Exception.h"
#include "zip/ZADirArray.h"

namespace za {

namespace {

// The progress figure the pipeline fires events with; it is not used here.
constexpr int32_t kOneEntry = 1;

// Rough decoding work of an entry, in bytes of inflated output: inflation
// makes about a byte a nanosecond, checking stored data is about four times
// quicker, PKZIP classic decryption about four times slower per byte read.
int64_t DecodeWork(const TDirItem& item) {
    // Worked numbers: a deflated entry of 1,000,000 bytes scores 1,000,000 and a stored one
    // 250,000; PKZIP classic encryption over 1,000,000 compressed bytes adds 4,000,000, and any
    // other encryption adds 1,000,000.
    const int64_t size = item.EffectiveUncompSize();
    int64_t work = item.CompressionMethod == cmDeflate ? size : size / 4;
    if (item.IsEncrypted()) {
        const int64_t read = item.EffectiveCompSize();
        work += item.ZAEncryptionAlgorithm == caPkzipClassic ? 4 * read : read;
    }
    return work;
}

// The threshold Eligible compares DecodeWork against, so entries too cheap to be worth a hand-off
// are decoded by the run; it is atomic because tests may change it while other threads read it.
std::atomic<int64_t> gSmallestWorth{TZADecodeAhead::SmallestWorth};

} // namespace

bool TZAPreparedEntry::Matches(const TDirItem& item, const TZAEntryPipeline::TEntryPlace& place,
                               const std::string& password, uint16_t methodSetting) const {
    // A prepared entry may replace decoding only while the directory record, Zip64 data,
    // encryption, method, place and method setting all match what it was decoded with; the
    // password is compared only for encrypted entries.
    return Usable && item.CentralDir == Item.CentralDir &&
           item.Zip64ExtInfo() == Item.Zip64ExtInfo() &&
           item.ZAEncryptionAlgorithm == Item.ZAEncryptionAlgorithm &&
           item.CompressionMethod == Item.CompressionMethod && place == Place &&
           methodSetting == MethodSetting && (!item.IsEncrypted() || password == Password);
}

struct TZADecodeAhead::TJob {
    // Moves to the run in Take; a null Entry after that means the job was taken.
    std::unique_ptr<TZAPreparedEntry> Entry;
    // Moves from queued to running to done; jobs that are running are skipped by every path that
    // drops jobs, so the thread decoding one may use it unlocked.
    TState State = jsQueued;
    // Atomic because the decoding thread polls it through ProgressPoint without holding FLock,
    // while Forget and Stop set it under the lock.
    std::atomic<bool> Abandoned{false};
};

// A block of the archive read ahead for entries the run decodes itself.
struct TZADecodeAhead::TRead {
    // Keyed in FReads by FirstItem; Forget keeps the block while LastItem is not yet passed.
    int32_t FirstItem = 0;
    int32_t LastItem = 0;
    int64_t From = 0;
    int64_t Length = 0;
    std::unique_ptr<uint8_t[]> Data; // the worker's until done
    int64_t Got = 0;                 // bytes read (fewer at the file's end)
    TState State = jsQueued;
    // Unlike TJob's flag, this is only touched under FLock, as the worker cannot interrupt a read
    // already under way.
    bool Abandoned = false; // passed by the run while being read
};

// The archive object as the worker's pipeline sees it: the worker's stream,
// the password the entry was handed over with, no events. A wrong password
// ends the decoding (the run asks for another one itself); failures are
// kept in order for the run to note.
class TZADecodeAhead::TWorkerHost final : public IZAPipelineHost {
public:
    explicit TWorkerHost(TStream& reader) : FReader(reader) {}
    // Binds the host to one entry per decode; the cancel flag is cleared so a cancel left by an
    // earlier entry does not stop this one.
    void Begin(TZAPreparedEntry& entry, const std::atomic<bool>& abandoned) {
        FEntry = &entry;
        FAbandoned = &abandoned;
        FCancel = false;
    }
    bool Abandoned() const { return FAbandoned->load(std::memory_order_relaxed); }

    const TComponent* Component() const override { return nullptr; }
    // Decoding on the worker must not need the archive directory; any attempt raises, and Decode's
    // catch marks the entry unusable.
    TZADirArray& Dir() const override { throw Exception(u"no directory on the worker"); }
    TZADirManager* DirManager() const override { return nullptr; }
    TStream* ArchiveStream() const override { return &FReader; }
    bool ReadsCallerStream() const override { return false; }
    TZASpanningMode SpanningMode() const override { return smNone; }
    void OpenVolume(const TZAVolumeNumberInfo&) override {}
    const std::string& Password() const override { return FEntry->Password; }
    bool SuppressPasswordEvent() const override { return false; }
    bool ExtractCorruptedFiles() const override { return false; }
    bool DecodeAhead() const override { return false; }
    uint16_t CompressionMethod() const override { return FEntry->MethodSetting; }
    const std::u16string& FileName() const override { return FNoName; }
    void AskPassword(const std::u16string&, bool& SkipFile) override {
        FEntry->Usable = false; // the run asks, and decodes the entry itself
        SkipFile = true;
    }
    bool& ProgressCancel() override { return FCancel; }
    int32_t ProcessedFileNo() const override { return 0; }
    int32_t ProcessedFileCount() const override { return kOneEntry; }
    void DoFileProgress(const std::u16string&, double, TZAProcessOperation, TZAProgressPhase,
                        bool&) override {}
    void DoOverallProgress(double, TZAProcessOperation, TZAProgressPhase, bool&) override {}
    void DoDiskFull(int32_t, const std::u16string&, bool& Cancel) override {
        FEntry->Usable = false; // never met: the output holds the declared size
        Cancel = true;
    }
    // The failure is kept on the entry, in order, for the run to note when it takes the entry.
    bool NoteFailure(TZAFailureReason reason) override {
        FEntry->Failures.push_back(std::move(reason));
        return false;
    }
    void ForgetFailure() override { FEntry->Failures.clear(); }

private:
    TStream& FReader;
    TZAPreparedEntry* FEntry = nullptr;
    const std::atomic<bool>* FAbandoned = nullptr;
    bool FCancel = false;
    std::u16string FNoName;
};

// The output of an entry decoded ahead: its memory, each write recorded as
// a step between the progress points.
class TZADecodeAhead::TOutput final : public TStream, public TZAEntryPipeline::IStepRecorder {
public:
    // The entry's Data buffer must already hold Capacity bytes, as Decode allocates it first.
    TOutput(TZAPreparedEntry& entry, const TWorkerHost& host) : FEntry(entry), FHost(host) {}

    bool ProgressPoint(int64_t progress) override {
        FEntry.Steps.push_back({.Value = progress, .Write = false});
        // Returning false once the job is abandoned lets Forget and Stop cut a decode short
        // between progress points.
        return !FHost.Abandoned();
    }
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        if (count <= 0) {
            return 0;
        }
        // Capacity is the declared uncompressed size, so output larger than declared is refused
        // rather than written past the buffer.
        if (count > FEntry.Capacity - FEntry.Size) {
            return 0; // beyond the declared size: the pipeline never asks that
        }
        std::memcpy(FEntry.Data.get() + FEntry.Size, buffer, static_cast<size_t>(count));
        FEntry.Size += count;
        FEntry.Steps.push_back({.Value = count, .Write = true});
        return count;
    }
    // The output only grows by appending, so every seek reports the current end.
    int64_t Seek(int64_t, TSeekOrigin) override { return FEntry.Size; }
    void SetSize(int64_t) override {}

private:
    TZAPreparedEntry& FEntry;
    const TWorkerHost& FHost;
};

// Host refers to Reader and Pipeline to Host, so each must outlive the next; the worker and the
// run each own a separate decoder.
TZADecodeAhead::TDecoder::TDecoder(std::unique_ptr<TFileStream> reader)
    : Reader(std::move(reader)), Host(std::make_unique<TWorkerHost>(*Reader)),
      Pipeline(std::make_unique<TZAEntryPipeline>(*Host)) {}

TZADecodeAhead::TDecoder::~TDecoder() = default;

TZADecodeAhead::TZADecodeAhead(std::unique_ptr<TFileStream> reader)
    : FWorkerDecoder(std::make_unique<TDecoder>(std::move(reader))),
      // Opened before the worker starts: the worker's reader is the worker's
      // alone from then on.
      FCallerReader(FWorkerDecoder->Reader->OpenReader()) {}

// Stop joins the worker, so no thread touches the members after destruction begins.
TZADecodeAhead::~TZADecodeAhead() {
    Stop();
}

void TZADecodeAhead::Stop() {
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Setting FStop makes later Submit and SubmitRead calls return sbFull and ends the
        // worker's loop.
        FStop = true;
        for (auto& [itemNo, job] : FJobs) {
            // Marking every job abandoned stops a decode in progress at its next progress point,
            // so the join below need not wait for a whole entry.
            job->Abandoned = true;
        }
    }
    FWake.notify_all();
    if (FWorker.joinable()) {
        FWorker.join();
    }
    // After the join nothing else runs jobs, so every remaining job and block can be dropped and
    // its bytes returned.
    std::lock_guard<std::mutex> guard(FLock);
    while (!FJobs.empty()) {
        Drop(FJobs.begin());
    }
    while (!FReads.empty()) {
        DropRead(FReads.begin());
    }
}

bool TZADecodeAhead::Eligible(const TDirItem& item) {
    const int64_t size = item.EffectiveUncompSize();
    // Only stored or deflated files with content that fits the memory budget on its own, and whose
    // DecodeWork reaches the threshold, are decoded ahead.
    return (item.CompressionMethod == cmStored || item.CompressionMethod == cmDeflate) &&
           !item.IsFolder() && size > 0 && size <= MaxBytesInFlight &&
           DecodeWork(item) >= gSmallestWorth.load(std::memory_order_relaxed);
}

void TZADecodeAhead::SetSmallestWorthForTesting(int64_t work) {
    gSmallestWorth.store(work, std::memory_order_relaxed);
}

TZADecodeAhead::TSubmit TZADecodeAhead::Submit(int32_t itemNo, const TDirItem& item,
                                               const TZAEntryPipeline::TEntryPlace& place,
                                               const std::string& password, uint16_t methodSetting,
                                               TZAKeyPrefetcher* keys) {
    // Reserved in full before decoding starts, so the budget check below holds however far
    // decoding gets.
    const int64_t size = item.EffectiveUncompSize();
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FStop) {
            return sbFull;
        }
        // A second submit of the same item leaves the queued job alone, and its password or place
        // is not updated.
        if (FJobs.count(itemNo) != 0) {
            return sbPresent;
        }
        // Example: with 10 MB in flight and a 64 MB budget, a 60 MB entry is refused as sbFull and
        // the run decodes it itself.
        if (FJobs.size() >= MaxEntries || FBytes + size > MaxBytesInFlight) {
            return sbFull;
        }
        auto job = std::make_unique<TJob>();
        job->Entry = std::make_unique<TZAPreparedEntry>();
        TZAPreparedEntry& e = *job->Entry;
        e.ItemNo = itemNo;
        e.Item = item;
        e.Place = place;
        e.Password = password;
        e.MethodSetting = methodSetting;
        e.Keys = keys;
        e.Capacity = size;
        FBytes += size;
        FJobs.emplace(itemNo, std::move(job));
        EnsureWorker();
    }
    // Notified after the lock is released, so the worker can take FLock straight away when it
    // wakes.
    FWake.notify_one();
    return sbQueued;
}

void TZADecodeAhead::EnsureWorker() {
    if (!FWorker.joinable()) {
        FWorker = std::thread([this] { Work(); });
    }
}

TZADecodeAhead::TSubmit TZADecodeAhead::SubmitRead(int32_t firstItem, int32_t lastItem,
                                                   int64_t from, int64_t length) {
    // A bad range or a block longer than MaxReadAhead is reported as sbFull, the same as a full
    // budget, so the caller reads that range itself.
    if (from < 0 || length <= 0 || length > MaxReadAhead) {
        return sbFull;
    }
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FStop || FBytes + length > MaxBytesInFlight) {
            return sbFull;
        }
        // Blocks are keyed by their first item, so a second block starting at the same item is
        // refused.
        if (FReads.count(firstItem) != 0) {
            return sbPresent;
        }
        auto read = std::make_unique<TRead>();
        read->FirstItem = firstItem;
        read->LastItem = lastItem;
        read->From = from;
        read->Length = length;
        FBytes += length;
        FReads.emplace(firstItem, std::move(read));
        EnsureWorker();
    }
    FWake.notify_one();
    return sbQueued;
}

// Returns the bytes copied from a finished block that holds offset; otherwise returns zero or a
// negative value whose size is the distance to the nearest block starting later. Example: nothing
// holds offset 400 and a block starts at 1,000, so the result is -600.
int64_t TZADecodeAhead::ReadAhead(int64_t offset, uint8_t* to, int64_t count) {
    const TRead* found = nullptr;
    int64_t next = 0; // the next block's distance
    int64_t n = 0;
    {
        std::lock_guard<std::mutex> guard(FLock);
        for (const auto& [first, read] : FReads) {
            // A block whose read failed has Got 0 and so matches no offset.
            if (read->State == jsDone && offset >= read->From && offset < read->From + read->Got) {
                found = read.get();
                break;
            }
            if (read->From > offset && (next == 0 || read->From - offset < next)) {
                next = read->From - offset;
            }
        }
        if (found == nullptr || count <= 0) {
            return -next;
        }
        // The copy stops at the block's end even when count asks for more; the caller reads on
        // from there.
        n = std::min(count, found->From + found->Got - offset);
        FReadAheadTaken += n;
    }
    // A finished block is only ever removed by the run (this thread), so it
    // is copied without the lock.
    std::memcpy(to, found->Data.get() + (offset - found->From), static_cast<size_t>(n));
    return n;
}

TZADecodeAheadStats TZADecodeAhead::Stats() const {
    std::lock_guard<std::mutex> guard(FLock);
    TZADecodeAheadStats stats;
    stats.Prepared = FPrepared;
    stats.Dropped = FDropped;
    stats.ReadAheadDone = FReadAheadDone;
    stats.ReadAhead = FReadAheadTaken;
    return stats;
}

TZADecodeAhead::TReads::iterator TZADecodeAhead::DropRead(TReads::iterator it) {
    FBytes -= it->second->Length;
    return FReads.erase(it);
}

void TZADecodeAhead::Drop(std::map<int32_t, std::unique_ptr<TJob>>::iterator it) {
    // FDropped counts only finished, usable decodes that are thrown away, not queued or failed
    // ones.
    if (it->second->State == jsDone && it->second->Entry->Usable) {
        ++FDropped;
    }
    FBytes -= it->second->Entry->Capacity;
    FJobs.erase(it);
}

// Returns the decoded entry, or null when the run must decode the item itself. A returned entry
// keeps its bytes reserved until it is passed to Release.
std::unique_ptr<TZAPreparedEntry> TZADecodeAhead::Take(int32_t itemNo) {
    std::unique_lock<std::mutex> guard(FLock);
    auto it = FJobs.find(itemNo);
    if (it == FJobs.end()) {
        return nullptr;
    }
    if (it->second->State == jsQueued) {
        Drop(it); // decoding it here is as quick as waiting for it
        return nullptr;
    }
    // While the worker is on it, the next entry nobody has started is
    // decoded here: the wait becomes work the run needs anyway.
    for (;;) {
        // Looked up again each round because FLock was released while waiting or decoding, and an
        // abandoned job may have been dropped in that time.
        it = FJobs.find(itemNo);
        if (it == FJobs.end() || it->second->State == jsDone) {
            break;
        }
        // The run helps only once it has a reader: FCallerReader until its first use, then
        // FCallerDecoder.
        TJob* other = FCallerReader || FCallerDecoder ? Claim() : nullptr;
        if (other == nullptr) {
            FDone.wait(guard);
            continue;
        }
        if (!FCallerDecoder) {
            FCallerDecoder = std::make_unique<TDecoder>(std::move(FCallerReader));
        }
        // Run releases FLock while decoding and takes it again before returning, so the loop
        // resumes under the lock.
        Run(*other, *FCallerDecoder, guard);
    }
    if (it == FJobs.end()) {
        return nullptr;
    }
    std::unique_ptr<TZAPreparedEntry> entry = std::move(it->second->Entry);
    // Erased directly rather than through Drop, so a taken entry is not counted in FDropped and
    // its bytes stay reserved.
    FJobs.erase(it);
    if (!entry->Usable) {
        // An unusable result has no caller to release it, so its reservation is returned here.
        FBytes -= entry->Capacity;
        return nullptr;
    }
    return entry;
}

void TZADecodeAhead::Release(std::unique_ptr<TZAPreparedEntry> entry) {
    if (entry) {
        std::lock_guard<std::mutex> guard(FLock);
        FBytes -= entry->Capacity;
    }
    entry.reset();
    FWake.notify_one(); // room for the next entry
}

void TZADecodeAhead::Forget(int32_t itemNo) {
    std::lock_guard<std::mutex> guard(FLock);
    // FJobs is ordered by item number, so the scan stops at the first item the run has not passed.
    for (auto it = FJobs.begin(); it != FJobs.end() && it->first < itemNo;) {
        if (it->second->State == jsRunning) {
            it->second->Abandoned = true; // the worker drops it when it stops
            ++it;
        } else {
            Drop(it++);
        }
    }
    for (auto it = FReads.begin(); it != FReads.end() && it->first < itemNo;) {
        TRead& read = *it->second;
        // A block that still covers items from itemNo on is kept, since the run may still read
        // from it.
        if (read.LastItem >= itemNo) {
            ++it;
        } else if (read.State == jsRunning) {
            read.Abandoned = true; // the worker drops it when it is read
            ++it;
        } else {
            it = DropRead(it);
        }
    }
}

int32_t TZADecodeAhead::DropOtherPasswords(const std::string& password) {
    std::lock_guard<std::mutex> guard(FLock);
    // The lowest dropped item number lets the caller queue again from there with the new password;
    // -1 means nothing was dropped.
    int32_t lowest = -1;
    for (auto it = FJobs.begin(); it != FJobs.end();) {
        const TZAPreparedEntry* e = it->second->Entry.get();
        // A job that is running is left to finish with the password it was submitted with; Matches
        // rejects it later when the password differs.
        if (it->second->State != jsRunning && e->Item.IsEncrypted() && e->Password != password) {
            if (lowest < 0) {
                lowest = it->first;
            }
            Drop(it++);
        } else {
            ++it;
        }
    }
    return lowest;
}

TZADecodeAhead::TJob* TZADecodeAhead::Claim() {
    // The map is ordered, so the lowest queued item number is claimed first.
    for (auto& [itemNo, job] : FJobs) {
        if (job->State == jsQueued) {
            job->State = jsRunning;
            return job.get();
        }
    }
    return nullptr;
}

void TZADecodeAhead::Run(TJob& job, TDecoder& decoder, std::unique_lock<std::mutex>& guard) {
    // Kept before unlocking so the job can be found again in FJobs once the lock is taken back.
    const int32_t itemNo = job.Entry->ItemNo;
    guard.unlock();
    Decode(job, decoder);
    guard.lock();
    job.State = jsDone;
    if (job.Entry->Usable) {
        ++FPrepared;
    }
    if (job.Abandoned) {
        // Forget and Stop only flag running jobs, so dropping them is left to the thread that
        // finishes them.
        Drop(FJobs.find(itemNo));
    }
    // Wakes a Take waiting for this or any other job.
    FDone.notify_all();
}

TZADecodeAhead::TRead* TZADecodeAhead::ClaimRead() {
    for (auto& [first, read] : FReads) {
        if (read->State != jsQueued) {
            continue;
        }
        for (const auto& [itemNo, job] : FJobs) {
            if (job->State == jsQueued) {
                // Example: entry 3 is queued and the block starts at item 5, so no block is
                // claimed and Work claims entry 3 first.
                if (itemNo < first) {
                    return nullptr; // that entry comes first
                }
                break;
            }
        }
        read->State = jsRunning;
        return read.get();
    }
    return nullptr;
}

void TZADecodeAhead::Run(TRead& read, std::unique_lock<std::mutex>& guard) {
    guard.unlock();
    int64_t got = 0;
    // A failed allocation or read leaves Got at 0; the block still counts as done so Take and
    // Forget can drop it, and ReadAhead never matches it.
    read.Data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(read.Length)]);
    if (read.Data) {
        try {
            // The worker's reader is only used on the worker thread, so it is moved without the
            // lock.
            TStream& reader = *FWorkerDecoder->Reader;
            reader.SetPosition(read.From);
            got = std::max<int64_t>(0, reader.Read(read.Data.get(), read.Length));
        } catch (...) {
            got = 0; // the run reads it itself
        }
    }
    guard.lock();
    read.Got = got;
    read.State = jsDone;
    FReadAheadDone += got;
    if (read.Abandoned) {
        DropRead(FReads.find(read.FirstItem));
    }
}

void TZADecodeAhead::Work() {
    std::unique_lock<std::mutex> guard(FLock);
    for (;;) {
        TJob* job = nullptr;
        TRead* read = nullptr;
        // FStop is checked first, then reads, then entries, so a stop is seen before any new work
        // is claimed.
        FWake.wait(guard, [&] {
            return FStop || (read = ClaimRead()) != nullptr || (job = Claim()) != nullptr;
        });
        if (FStop) {
            return;
        }
        if (read != nullptr) {
            Run(*read, guard);
        } else {
            Run(*job, *FWorkerDecoder, guard);
        }
    }
}

void TZADecodeAhead::Decode(TJob& job, TDecoder& decoder) {
    TZAPreparedEntry& e = *job.Entry;
    // Set false first, so returning after a failed allocation leaves the entry unusable.
    e.Usable = false;
    try {
        e.Data.reset(new (std::nothrow) uint8_t[static_cast<size_t>(e.Capacity)]);
        if (!e.Data) {
            return;
        }
        decoder.Host->Begin(e, job.Abandoned);
        e.Usable = true; // until the password is refused or something raises
        TOutput out(e, *decoder.Host);
        // Decoding starts at the entry's local header, as the reader is shared with earlier blocks
        // and entries.
        decoder.Reader->SetPosition(e.Item.EffectiveRelOffsetLH());
        e.Result =
            decoder.Pipeline->DecodeRecorded(*decoder.Reader, out, e.Item, e.Place, e.Keys, out);
        e.ProgressMax = decoder.Pipeline->ProgressMax();
        // The stream position after decoding is kept so the run can carry on from where the entry
        // ended.
        e.EndPosition = decoder.Reader->Position();
        if (job.Abandoned) {
            e.Usable = false;
        }
    } catch (...) {
        e.Usable = false; // the run meets the same failure itself
    }
    if (!e.Usable) {
        // An unusable entry frees its buffer and record at once; only Capacity stays, for Drop or
        // Take to return to the budget.
        e.Data.reset();
        e.Steps = {};
        e.Failures = {};
    }
}

} // namespace za

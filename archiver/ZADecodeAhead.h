// Entries decoded ahead on a second core. In a run over tagged entries the
// pipeline hands the entries after the current one to a worker thread, which
// reads them through a stream of its own (the caller's archive position is
// never moved), checks the password, decrypts, inflates and checks the CRC-32
// into memory, without any event, and records the progress points and
// writes the pipeline would make. The calling thread still fires every event
// and writes every file: it plays a prepared entry only when the entry, its
// place, the password and the archive are exactly the ones the result was
// decoded from, and decodes the entry itself otherwise.
//
// While the run waits for an entry the worker is on, it decodes the next
// entry nobody has started itself, into memory like the worker: both cores
// decode, whatever the sizes and the order of the entries. Entries too small
// to pay for the hand-over (a few microseconds) are not handed over.
//
// The entries the run decodes itself are read ahead by the worker too, as
// plain bytes of the archive in blocks of up to MaxReadAhead: the run's
// archive stream takes them from memory (ReadAhead) instead of the system.
//
// Memory stays bounded: only entries of at most MaxBytesInFlight declared
// bytes are prepared, and the declared sizes of all results held (queued,
// under way, ready or being played) never add up to more than that; a
// larger entry is decoded by the run itself (its writes overlap its
// inflation there). The worker thread goes with this object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archiver/ZAEntryPipeline.h"
#include "platform/Stream.h"
#include "zip/ZADirItem.h"

namespace za {

// One entry decoded ahead, and what its decoding depended on.
struct TZAPreparedEntry {
    // One step of the decoding, in order: a progress point (Value is the
    // pipeline's byte count then) or a write of Value bytes (the next ones
    // of Data).
    struct TStep {
        int64_t Value = 0;
        bool Write = false;
    };

    int32_t ItemNo = 0;
    TDirItem Item; // the entry as it was when it was handed over
    TZAEntryPipeline::TEntryPlace Place;
    std::string Password;       // the archive object's password then
    uint16_t MethodSetting = 0; // the archive object's compression method then
    TZAKeyPrefetcher* Keys = nullptr;

    // The result (the worker's until Done).
    std::unique_ptr<uint8_t[]> Data;
    int64_t Capacity = 0; // the declared size: what the data can grow to
    int64_t Size = 0;
    std::vector<TStep> Steps;
    std::vector<TZAFailureReason> Failures; // in the order they were noted
    bool Result = false;                    // what the decoding returned
    bool Usable = false; // decoded as the run would (no password question, no exception)
    int64_t ProgressMax = 0;
    int64_t EndPosition = 0; // where the decoding left the archive stream

    // Whether the result was decoded from exactly these.
    bool Matches(const TDirItem& item, const TZAEntryPipeline::TEntryPlace& place,
                 const std::string& password, uint16_t methodSetting) const;
};

class TZADecodeAhead {
public:
    // The declared bytes of all prepared results held at once.
    static constexpr int64_t MaxBytesInFlight = 24 * 1024 * 1024;
    // Entries handed over and not yet taken, at most.
    static constexpr size_t MaxEntries = 256;
    // The largest block of the archive read ahead for the run at once.
    static constexpr int64_t MaxReadAhead = 1024 * 1024;

    enum TSubmit : uint8_t { sbQueued, sbPresent, sbFull };

    // reader: the worker's own stream of the archive file.
    explicit TZADecodeAhead(std::unique_ptr<TFileStream> reader);
    ~TZADecodeAhead();
    TZADecodeAhead(const TZADecodeAhead&) = delete;
    TZADecodeAhead& operator=(const TZADecodeAhead&) = delete;

    // Whether an entry is worth handing over at all (stored or Deflate, a
    // file with data, no larger than the memory bound, and enough work to
    // pay for the hand-over).
    static bool Eligible(const TDirItem& item);
    // The least work an entry must take to be handed over, in bytes of
    // inflated output (about 16 microseconds); tests set 0 to hand over
    // every entry.
    static constexpr int64_t SmallestWorth = 16 * 1024;
    static void SetSmallestWorthForTesting(int64_t work);

    // Hands an entry over: sbPresent when it already was, sbFull when the
    // memory bound or the entry count leaves no room.
    TSubmit Submit(int32_t itemNo, const TDirItem& item, const TZAEntryPipeline::TEntryPlace& place,
                   const std::string& password, uint16_t methodSetting, TZAKeyPrefetcher* keys);
    // The entry's result, decoding other entries while the worker is on it;
    // null when it was never handed over, had not started (it is withdrawn) or could not
    // be decoded as the run would. The caller checks Matches and gives it
    // back with Release when done.
    std::unique_ptr<TZAPreparedEntry> Take(int32_t itemNo);
    void Release(std::unique_ptr<TZAPreparedEntry> entry);
    // Drops what is held for the entries below itemNo (passed by the run).
    void Forget(int32_t itemNo);
    // Has the archive's bytes [from, from + length) read ahead for the
    // entries firstItem to lastItem, which the run decodes itself (length at
    // most MaxReadAhead); sbFull when the memory bound leaves no room.
    TSubmit SubmitRead(int32_t firstItem, int32_t lastItem, int64_t from, int64_t length);
    // Copies up to count bytes of the archive from offset on out of what was
    // read ahead; how many. When nothing read ahead holds that offset: minus
    // the distance to the next block read ahead, or 0 when there is none.
    int64_t ReadAhead(int64_t offset, uint8_t* to, int64_t count);
    // Drops the encrypted entries not yet under way that were handed over
    // with another password than this one; the lowest entry dropped, or -1.
    int32_t DropOtherPasswords(const std::string& password);
    // Ends the worker thread; what it had not finished is dropped, and so
    // is every result not taken.
    void Stop();
    // What it did so far: results the worker finished (Prepared) and of
    // those, results dropped unused (Dropped); bytes read ahead for the run
    // (ReadAheadDone) and bytes the run took from them (ReadAhead).
    TZADecodeAheadStats Stats() const;

private:
    enum TState : uint8_t { jsQueued, jsRunning, jsDone };
    struct TJob;
    struct TRead;
    class TWorkerHost;
    class TOutput;
    // A stream of the archive file and a pipeline over it: one for the
    // worker, one for the run while it waits.
    struct TDecoder {
        explicit TDecoder(std::unique_ptr<TFileStream> reader);
        ~TDecoder();
        std::unique_ptr<TFileStream> Reader;
        std::unique_ptr<TWorkerHost> Host;
        std::unique_ptr<TZAEntryPipeline> Pipeline;
    };
    void Work();
    // Starts the worker when the first job or read is queued (under the lock).
    void EnsureWorker();
    // The first job nobody has started, marked as started (under the lock).
    TJob* Claim();
    // The first read nobody has started, when it comes before the first job
    // (by entry), marked as started (under the lock).
    TRead* ClaimRead();
    // Reads a claimed block with the lock released, and marks it done.
    void Run(TRead& read, std::unique_lock<std::mutex>& guard);
    // Decodes a claimed job with the lock released, and marks it done.
    void Run(TJob& job, TDecoder& decoder, std::unique_lock<std::mutex>& guard);
    static void Decode(TJob& job, TDecoder& decoder);
    using TReads = std::map<int32_t, std::unique_ptr<TRead>>;
    // Removes a read (under the lock) and gives back its memory; the next one.
    TReads::iterator DropRead(TReads::iterator it);
    // Removes a job (under the lock) and gives back its memory.
    void Drop(std::map<int32_t, std::unique_ptr<TJob>>::iterator it);

    std::unique_ptr<TDecoder> FWorkerDecoder;
    std::unique_ptr<TFileStream> FCallerReader; // null when the file could not be opened again
    std::unique_ptr<TDecoder> FCallerDecoder;   // made from it when the run first waits

    mutable std::mutex FLock;
    std::condition_variable FWake; // the worker waits for entries
    std::condition_variable FDone; // the caller waits for a result
    std::map<int32_t, std::unique_ptr<TJob>> FJobs;
    TReads FReads;      // by their first entry
    int64_t FBytes = 0; // declared bytes of everything handed over and not released
    int64_t FReadAheadDone = 0;
    int64_t FReadAheadTaken = 0;
    int32_t FPrepared = 0;
    int32_t FDropped = 0;
    bool FStop = false;
    std::thread FWorker;
};

} // namespace za

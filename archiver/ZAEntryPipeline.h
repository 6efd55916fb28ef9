// The entry data pipeline: from an entry's stored bytes to its plain bytes in
// a caller's stream, through the password check, decryption, inflation, the
// CRC-32 and the final checks. One pipeline serves one archive object, which
// it reaches through IZAPipelineHost; its buffers, output writer and key
// prefetcher are kept for the object's life (the helper threads for one run),
// so that entries after the first cost no allocation or page faults.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archiver/ZAPipelineHost.h"
#include "platform/Stream.h"

namespace za {

class TZADecodeAhead;
class TZAInflater;
class TZAKeyPrefetcher;
class TZAOutputWriter;
struct TDirItem;
struct TZAPreparedEntry;

class TZAEntryPipeline {
public:
    // Largest chunk of stored data read at once; also the size of an
    // inflate output buffer.
    static constexpr int64_t ReadBufferSize = 0x100000;
    // Copy block of stored data.
    static constexpr int64_t StoredCopyBlockSize = 0xFFFF;

    // Where an entry's data lies: the volume it starts on, the last volume
    // of the archive, and (in a single file) the offset the data must stay
    // below (the central directory's), or -1.
    struct TEntryPlace {
        int32_t FirstVolume = 0;
        int32_t LastVolume = 0;
        int64_t DataLimit = -1;
        friend bool operator==(const TEntryPlace&, const TEntryPlace&) = default;
    };

    // What a decoding run without events tells: each progress point with
    // its byte count, in order with the writes of the output stream; false
    // stops the decoding as a cancel would.
    class IStepRecorder {
    public:
        virtual ~IStepRecorder() = default;
        virtual bool ProgressPoint(int64_t progress) = 0;
    };

    explicit TZAEntryPipeline(IZAPipelineHost& host);
    ~TZAEntryPipeline();
    TZAEntryPipeline(const TZAEntryPipeline&) = delete;
    TZAEntryPipeline& operator=(const TZAEntryPipeline&) = delete;

    // What a run started from an event handler of another one hands back.
    struct TRunState {
        bool ReadAhead = false;
        int32_t PrefetchNext = 0;
    };
    // A multi-entry run starts: with readAhead, the keys of the AES entries
    // that follow an entry are derived while it is decoded. Returns the
    // state of the run it is nested in, for EndRun.
    TRunState BeginRun(bool readAhead);
    // The run ended; the run it was nested in goes on. When nothing runs any
    // more, the helper threads and what they hold go.
    void EndRun(const TRunState& outer);
    // Whether decoding raises progress events.
    void SetProgressEnabled(bool v) { FProgressEnabled = v; }
    // The last entry was skipped at the password request.
    bool SkipFile() const { return FSkipFile; }

    // Extracts entry ItemNo into Stream: the whole entry with all checks for
    // Count 0 and StartPosition 0, else the Count bytes from StartPosition.
    // outputIsOwnFile: Stream is the extraction's own temporary file, which
    // nothing else touches while the entry is decoded. Raises native error 16
    // for a bad index, 8 for an entry found wanting (unless cancelled,
    // skipped or ExtractCorruptedFiles), 55 for Deflate64.
    void ExtractEntryToStream(int32_t ItemNo, TStream& Stream, int32_t Count, int64_t StartPosition,
                              bool outputIsOwnFile = false);
    // Writes out what an output file still buffers; a failed write goes
    // through the disk-full protocol like the writes of the pipeline.
    void WriteOutPending(TFileStream& Stream);
    // The archive stream is about to go (the archive closes): nothing
    // prepared from it is used any more.
    void ArchiveStreamClosing();
    // What the decode-ahead worker did in the current or last run.
    TZADecodeAheadStats DecodeAheadStats() const;

    // The decode-ahead worker's side: decodes a whole entry from Arc (at the
    // entry's local header) into Out without events, telling Recorder each
    // progress point. Returns what the pipeline's own decoding would; the
    // failures go to the host.
    bool DecodeRecorded(TStream& Arc, TStream& Out, const TDirItem& Item, const TEntryPlace& Place,
                        TZAKeyPrefetcher* Keys, IStepRecorder& Recorder);
    int64_t ProgressMax() const { return FProgressMax; }

private:
    struct TEntryWork;

    // The steps of one entry; each returns false to make the entry fail.
    bool DecompressEntry(TStream& ArcStream, TStream& OutStream, const TDirItem& Item,
                         const TEntryPlace& Place, int32_t Count, int64_t StartPosition);
    TEntryPlace PlaceOf(const TDirItem& Item) const;
    // A run's outermost entry: forgets what the worker holds for earlier
    // entries, takes this entry's prepared result when it was decoded from
    // exactly what this run uses now, and hands the worker the entries after
    // it. Null when the entry is decoded here.
    std::unique_ptr<TZAPreparedEntry> DecodeAheadFor(int32_t ItemNo, const TDirItem& Item,
                                                     const TEntryPlace& Place);
    // Plays a prepared entry: its progress points and writes in order, then
    // its failures. When a handler's answer differs from the one the worker
    // went on with (a cancel, a write given up), the entry is decoded here
    // from its start, passing the steps already played silently.
    bool PlayPrepared(const TZAPreparedEntry& Job, TStream& Out, const TDirItem& Item,
                      const TEntryPlace& Place);
    // A progress point of the decoding loops: its events (when enabled),
    // or the recorder's answer, or a silently passed step; false to stop.
    bool ProgressPoint(const TDirItem& Item);
    // A silently passed step of an entry decoded again after its prepared
    // result was played up to a handler's different answer: true while
    // steps are left to pass, then that answer.
    bool PassStep();
    // Ends the decode-ahead worker, keeping its figures.
    void EndDecodeAhead();
    // The password step of an encrypted entry; false when it was skipped.
    bool CheckPassword(TEntryWork& w);
    bool DecodeEntryData(TEntryWork& w);
    bool DecodeChunk(TEntryWork& w, int64_t chunk, int64_t& chunkOut);
    bool ReadArchiveChunk(TEntryWork& w, uint8_t* buffer, int64_t count);
    bool WriteOutputBuffer(TStream& Stream, const uint8_t* Buffer, int64_t Count);
    // A write came up short: the disk-full event; true when it cancelled
    // (the run is then cancelled too), false to write again.
    bool DiskFullCancels();
    // The one place every output byte passes: n more bytes of this chunk
    // (chunkOut of it went before) must keep a whole-entry request within
    // the declared size (else the overflow is recorded and the entry fails),
    // and go into the running CRC-32.
    bool AccountOutput(TEntryWork& w, const uint8_t* data, int64_t n, int64_t chunkOut);
    // The progress events of a block; false when they cancelled.
    bool BlockProgress(const TDirItem& Item);
    // The Deflate loop of DecodeChunk with the write of each output buffer
    // overlapping the next inflate call.
    bool InflateOverlapped(TEntryWork& w, int64_t& chunkOut);
    // Settles the write in flight: its result goes through the disk-full
    // protocol as a direct write would; false when that cancelled.
    bool SettleOverlappedWrite(TEntryWork& w);
    // Submits the key derivations of the AES entries that follow ItemNo in
    // a run, so that they are done while this entry is decoded.
    void QueueKeyDerivations(int32_t ItemNo);
    // Lets the helper threads go once no run and no entry is under way.
    void ReleaseIdleHelpers();

    IZAPipelineHost& FHost;
    std::unique_ptr<TZAInflater> FInflater; // the outermost entry's
    std::unique_ptr<uint8_t[]> FPipeIn;
    std::unique_ptr<uint8_t[]> FPipeOut;
    // A large entry going to its own output file is written on a second
    // thread while its next buffer is inflated (two output buffers then).
    std::unique_ptr<uint8_t[]> FPipeOut2;
    std::unique_ptr<TZAOutputWriter> FOutWriter;
    std::unique_ptr<TZAKeyPrefetcher> FKeyPrefetch;
    // Decodes the tagged entries ahead of the current one on a worker.
    std::unique_ptr<TZADecodeAhead> FDecodeAhead;
    int32_t FDecodeNext = 0;       // first entry not yet looked at for the worker
    std::string FDecodePassword;   // the password the worker was given
    bool FDecodeAheadGone = false; // the archive stream went during this run
    // The archive stream that reads through the worker's reads ahead.
    TFileStream* FReadSourceOf = nullptr;
    // Neighbouring entries the run decodes itself, to be read ahead together
    // (First < 0: none).
    struct TReadRange {
        int32_t First = -1, Last = -1;
        int64_t From = 0, End = 0;
    };
    TReadRange FReadPending;
    TZADecodeAheadStats FStats;
    IStepRecorder* FRecorder = nullptr;        // decoding for the worker
    TZAKeyPrefetcher* FRecorderKeys = nullptr; // the run's key prefetcher, then
    int64_t FPassSteps = 0;                    // steps still passed silently
    bool FPassAnswer = false;                  // the answer of the last one
    bool FReadAhead = false;                   // a run over all tagged entries
    int32_t FRuns = 0;                         // runs under way (one inside another's event)
    // Entries under way: an entry decoded from an event handler of another
    // one gets buffers of its own and no overlapped writing.
    int32_t FActiveEntries = 0;
    int32_t FPrefetchNext = 0; // first entry not yet looked at for prefetching
    bool FOutputIsOwnFile = false;
    bool FProgressEnabled = false;
    bool FSkipFile = false;
    int64_t FProgress = 0;
    int64_t FProgressMax = 0;
};

} // namespace za

// The entry data pipeline: from an entry's stored bytes to its plain bytes in
// a caller's stream, through the password check, decryption, inflation, the
// CRC-32 and the final checks. One pipeline serves one archive object, which
// it reaches through IZAPipelineHost; its buffers, output writer and key
// prefetcher are kept for the object's life (the helper threads for one run),
// so that entries after the first cost no allocation or page faults.
#pragma once

#include <cstdint>
#include <memory>

#include "archiver/ZAPipelineHost.h"
#include "platform/Stream.h"

namespace za {

class TZAKeyPrefetcher;
class TZAOutputWriter;
struct TDirItem;

class TZAEntryPipeline {
public:
    // Largest chunk of stored data read at once; also the size of an
    // inflate output buffer.
    static constexpr int64_t ReadBufferSize = 0x100000;
    // Copy block of stored data.
    static constexpr int64_t StoredCopyBlockSize = 0xFFFF;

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

private:
    struct TEntryWork;

    // The steps of one entry; each returns false to make the entry fail.
    bool DecompressEntry(TStream& ArcStream, TStream& OutStream, const TDirItem& Item,
                         int32_t Count, int64_t StartPosition);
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
    std::unique_ptr<uint8_t[]> FPipeIn;
    std::unique_ptr<uint8_t[]> FPipeOut;
    // A large entry going to its own output file is written on a second
    // thread while its next buffer is inflated (two output buffers then).
    std::unique_ptr<uint8_t[]> FPipeOut2;
    std::unique_ptr<TZAOutputWriter> FOutWriter;
    std::unique_ptr<TZAKeyPrefetcher> FKeyPrefetch;
    bool FReadAhead = false; // a run over all tagged entries
    int32_t FRuns = 0;       // runs under way (one inside another's event)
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

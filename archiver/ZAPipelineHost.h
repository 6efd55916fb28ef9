// What the entry pipeline needs of the archive object that runs it. The
// archive object implements this interface; the pipeline never sees the
// archive object itself.
#pragma once

#include <cstdint>
#include <string>

#include "archiver/ZAFailure.h"
#include "core/ZATypes.h"
#include "platform/Component.h"
#include "platform/Stream.h"
#include "zip/ZAVolume.h"

namespace za {

class TZADirArray;
class TZADirManager;

// What the decode-ahead worker did in the last run over tagged entries.
struct TZADecodeAheadStats {
    int32_t Prepared = 0;      // entries the worker decoded ahead
    int32_t Taken = 0;         // prepared entries whose result the run used
    int32_t Redone = 0;        // of those, entries a handler's answer made the run decode again
    int32_t Dropped = 0;       // prepared entries whose result went unused
    int64_t ReadAheadDone = 0; // archive bytes the worker read ahead for the run
    int64_t ReadAhead = 0;     // of those, bytes the run took

    TZADecodeAheadStats& operator+=(const TZADecodeAheadStats& other) {
        Prepared += other.Prepared;
        Taken += other.Taken;
        Redone += other.Redone;
        Dropped += other.Dropped;
        ReadAheadDone += other.ReadAheadDone;
        ReadAhead += other.ReadAhead;
        return *this;
    }
};

class IZAPipelineHost {
public:
    virtual ~IZAPipelineHost() = default;

    // --- the archive being read -------------------------------------------------
    // The component named in EZAException messages.
    virtual const TComponent* Component() const = 0;
    // The directory of the open archive (native error 13 when none is open).
    virtual TZADirArray& Dir() const = 0;
    // The directory manager of the open archive (nullptr while closed).
    virtual TZADirManager* DirManager() const = 0;
    // The stream of the volume open now (nullptr when none is).
    virtual TStream* ArchiveStream() const = 0;
    // The archive is a caller's stream: it is never reopened nor read ahead.
    virtual bool ReadsCallerStream() const = 0;
    virtual TZASpanningMode SpanningMode() const = 0;
    // Makes the described volume's stream the archive stream.
    virtual void OpenVolume(const TZAVolumeNumberInfo& volume) = 0;

    // --- settings ---------------------------------------------------------------
    virtual const std::string& Password() const = 0;
    // Tests a password without asking for another one.
    virtual bool SuppressPasswordEvent() const = 0;
    virtual bool ExtractCorruptedFiles() const = 0;
    // The archive object's compression method setting (the AES transform keeps it).
    virtual uint16_t CompressionMethod() const = 0;
    // The archive's file name, as the disk-full event names it.
    virtual const std::u16string& FileName() const = 0;
    // Whether a run over tagged entries decodes the entries ahead of the
    // current one on a worker thread.
    virtual bool DecodeAhead() const = 0;

    // --- events and the run's state ---------------------------------------------
    // Fires the password event for the entry's stored name with the archive's
    // password, which takes the value the handler leaves; an entry skipped
    // there is counted among the run's skipped entries.
    virtual void AskPassword(const std::u16string& storedName, bool& SkipFile) = 0;
    // The run's cancel flag, which the progress and disk-full events set.
    virtual bool& ProgressCancel() = 0;
    virtual int32_t ProcessedFileNo() const = 0;
    virtual int32_t ProcessedFileCount() const = 0;
    virtual void DoFileProgress(const std::u16string& FileName, double Progress,
                                TZAProcessOperation Operation, TZAProgressPhase ProgressPhase,
                                bool& Cancel) = 0;
    virtual void DoOverallProgress(double Progress, TZAProcessOperation Operation,
                                   TZAProgressPhase ProgressPhase, bool& Cancel) = 0;
    virtual void DoDiskFull(int32_t VolumeNumber, const std::u16string& VolumeFileName,
                            bool& Cancel) = 0;
    // Records why the entry fails unless a cause was recorded already (the
    // first cause found is the reason); returns false for the caller to pass on.
    virtual bool NoteFailure(TZAFailureReason reason) = 0;
    // Forgets the recorded cause: the entry starts, or stopped on request.
    virtual void ForgetFailure() = 0;
};

} // namespace za

// Thin binding of the inflater for the entry data pipeline: one inflate
// stream per entry over an entry's raw Deflate data. The stream is ended on
// every way out by the destructor. Totals are kept in 64 bits here, whatever
// the width of the engines' own counters.
//
// The pipeline's rules are those of a zlib-wrapped stream (the two header
// bytes 0x78 0x01 in front of the raw data, then the 4-byte Adler-32 trailer
// after it): 1 to 3 bytes after the Deflate data leave the stream waiting
// for its trailer, and 4 bytes that are not the Adler-32 of the output are a
// data error. Inflate() keeps exactly those results and return codes while
// the engine runs in raw mode; the Adler-32 is computed here with a vector
// kernel, which is several times faster than zlib's own.
//
// Two engines give the same answers. zlib decodes the stream by itself.
// With ISA-L (where the build has it), ISA-L decodes whole Deflate blocks
// that lie inside one call's input and output room, one block at a time
// (each taken as the last block, so that ISA-L stops at its end), and zlib
// confirms each such block's header; a block that reaches the end of the
// call's input or output, or that ISA-L or that check refuses, is decoded
// by zlib from its start, restarted there with the window and the bits left
// of the byte. Every call's result therefore comes from zlib wherever zlib
// and ISA-L could differ: what a call takes and makes at the end of its
// input or output room, and every error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <zlib.h>

namespace za {

// The two bytes that turn raw Deflate data into a zlib stream: Deflate with a
// 32 KiB window, no preset dictionary, fastest-compression hint.
constexpr uint8_t ZlibHeader[2] = {0x78, 0x01};

// The decoder that does the work.
enum TZAInflateEngine : uint8_t { ieZlib, ieIsal };

// Whether this build has the engine (zlib always; ISA-L where the build found
// it and ZA_INFLATE_ENGINE did not ask for zlib).
bool InflateEngineAvailable(TZAInflateEngine Engine);
// The engine of inflaters made without one: ISA-L where the build has it.
TZAInflateEngine DefaultInflateEngine();
// For tests and benchmarks: the engine of inflaters made from now on without
// one (an engine the build lacks means zlib).
void SetDefaultInflateEngine(TZAInflateEngine Engine);

// With ISA-L, a call given less input than this at a block boundary is
// decoded by zlib alone: its blocks make little output, and starting ISA-L
// and the header check for them costs more than zlib's decoding.
constexpr uint32_t IsalSmallInput = 2048;
// For tests and fuzzing: the limit above from now on (0: ISA-L takes every
// block it can, however small the call).
void SetIsalSmallInputForTesting(uint32_t Bytes);

class TZAInflater {
public:
    TZAInflater();
    // An inflater on the given engine (zlib when the build lacks it).
    explicit TZAInflater(TZAInflateEngine Engine);
    ~TZAInflater();
    TZAInflater(const TZAInflater&) = delete;
    TZAInflater& operator=(const TZAInflater&) = delete;

    // Starts a stream (32 KiB window); false on failure.
    bool Init();
    // Ends the stream; harmless when not initialised.
    void End();
    bool Initialized() const { return FInit; }
    TZAInflateEngine Engine() const { return FEngine; }

    // Raw Deflate data, without the zlib header. It stays readable and
    // unchanged until the next SetInput (ISA-L may read on from where it
    // stopped, behind what the last call took).
    void SetInput(const uint8_t* data, size_t len);
    void SetOutput(uint8_t* data, size_t len);
    size_t AvailIn() const { return FStream.avail_in; }
    size_t AvailOut() const { return FStream.avail_out; }

    // One inflate call with Z_NO_FLUSH; returns what zlib returns for the
    // zlib-wrapped stream. The bytes produced by this call are added to
    // TotalOut().
    int Inflate();
    uint64_t TotalOut() const { return FTotalOut; }
    // What was wrong with the data after a Z_DATA_ERROR, in zlib's words
    // ("invalid block type", ...); never null.
    const char* Message() const;
    uint64_t TotalIn() const { return FTotalIn; }

private:
    enum TState : uint8_t { sBody, sTrailer, sDone, sBad, sBadTrailer };
    struct TIsal;
    // Takes trailer bytes from the input; the return code of the call.
    int Trailer(bool progressed);
    // One call over the raw Deflate data, answered as zlib in raw mode would.
    int Raw();
    // The ISA-L engine's call (builds with ISA-L only).
    int RawIsal();
    // Decodes the block at the current boundary with ISA-L; false (nothing
    // taken) unless it lies inside this call's input and output room and
    // ISA-L and zlib's header check both accept it.
    bool IsalBlock();
    bool HeaderAccepted();
    // Lets ISA-L finish the block it ran out of room in during the last
    // call (zlib answered that call); false (nothing taken) unless it ends
    // inside this call's input and output room.
    bool IsalFinish(bool Final);
    // Takes the block ISA-L has just finished: the input up to its end and
    // its output. Always true.
    bool Took(bool Final);
    // Restarts zlib at the current boundary.
    bool ZlibAtBoundary();
    // The last 32 KiB (or fewer) of output: the window at the boundary.
    const uint8_t* Window(size_t& len);
    // Keeps the window and the last input byte taken for the next call.
    void EndCall();

    // zlib's stream record; its input and output fields are the caller's
    // view of the call, whichever engine decoded.
    z_stream FStream{};
    TZAInflateEngine FEngine = ieZlib;
    std::unique_ptr<TIsal> FIsal;
    bool FInit = false;
    bool FFirstCall = true;
    TState FState = sBody;
    uint32_t FAdler = 1;
    uint32_t FTrailer = 0;
    int FTrailerHave = 0;
    uint64_t FTotalOut = 0;
    uint64_t FTotalIn = 0;
};

} // namespace za

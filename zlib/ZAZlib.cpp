#include "zlib/ZAZlib.h"

#include "zlib/ZAAdler32.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#ifdef ZA_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace za {

namespace {

#ifdef ZA_HAVE_ISAL
constexpr bool HaveIsal = true;
#else
constexpr bool HaveIsal = false;
#endif

std::atomic<uint8_t> GDefaultEngine{HaveIsal ? ieIsal : ieZlib};
std::atomic<uint32_t> GSmallInput{IsalSmallInput};

} // namespace

bool InflateEngineAvailable(TZAInflateEngine Engine) {
    return Engine == ieZlib || (Engine == ieIsal && HaveIsal);
}

TZAInflateEngine DefaultInflateEngine() {
    return static_cast<TZAInflateEngine>(GDefaultEngine.load(std::memory_order_relaxed));
}

void SetDefaultInflateEngine(TZAInflateEngine Engine) {
    GDefaultEngine.store(InflateEngineAvailable(Engine) ? Engine : ieZlib,
                         std::memory_order_relaxed);
}

void SetIsalSmallInputForTesting(uint32_t Bytes) {
    GSmallInput.store(Bytes, std::memory_order_relaxed);
}

#ifdef ZA_HAVE_ISAL
namespace {
constexpr size_t WindowSize = 32768;
// Blocks that make less output than this are left to zlib together with the
// blocks after them (until zlib ends a larger one): restarting an engine
// costs about a window's copy, too much for a stream of tiny blocks.
constexpr uint64_t SmallBlock = 4096;
} // namespace

struct TZAInflater::TIsal {
    inflate_state st;
    // A second zlib stream that reads the header of each block ISA-L took.
    z_stream check{};
    bool checkInit = false;
    // The boundary the next block starts at: the bits left of the last byte
    // taken (low bits first), then the input.
    uint32_t bits = 0;
    int bitCount = 0;
    // zlib is inside a block (or runs on through small blocks).
    bool zlibInBlock = false;
    bool final = false;
    bool zlibNext = false;   // the last block was small: zlib takes the next
    uint64_t blockStart = 0; // TotalOut() where zlib's block began
    // ISA-L ran out of room inside the block zlib then took: its state can
    // finish that block in the next call if the input is still the same.
    bool ahead = false;
    bool aheadFinal = false;
    uint32_t aheadInput = 0;
    uint32_t input = 0; // counts SetInput calls
    // The caller's input buffer and the last byte taken before it.
    const uint8_t* inStart = nullptr;
    uint8_t lastByte = 0;
    uint8_t* callOut = nullptr; // where this call's output began
    // The last output before this call, and a window put together.
    size_t winLen = 0;
    uint8_t win[WindowSize];
    uint8_t dict[WindowSize];
};
#else
struct TZAInflater::TIsal {};
#endif

TZAInflater::TZAInflater() : TZAInflater(DefaultInflateEngine()) {}

TZAInflater::TZAInflater(TZAInflateEngine Engine)
    : FEngine(InflateEngineAvailable(Engine) ? Engine : ieZlib) {}

TZAInflater::~TZAInflater() {
    End();
}

bool TZAInflater::Init() {
    // An inflater used before keeps its engines' memory (zlib's state and
    // window, ISA-L's state): the streams are reset, not built again, which
    // matters for archives of many small entries.
    FTotalOut = 0;
    FTotalIn = 0;
    FFirstCall = true;
    FState = sBody;
    FAdler = 1;
    FTrailer = 0;
    FTrailerHave = 0;
    if (!(FInit && inflateReset2(&FStream, -MAX_WBITS) == Z_OK)) {
        End();
        FStream = z_stream{};
        FInit = inflateInit2_(&FStream, -MAX_WBITS, ZLIB_VERSION,
                              static_cast<int>(sizeof(z_stream))) == Z_OK;
    }
#ifdef ZA_HAVE_ISAL
    if (FInit && FEngine == ieIsal) {
        if (!FIsal) {
            FIsal.reset(new TIsal); // the buffers need no zeroing
            isal_inflate_init(&FIsal->st);
        }
        TIsal& s = *FIsal;
        // ISA-L's state and the check stream are reset before each block
        // they read, so an inflater used before only needs them to exist.
        if (!s.checkInit) {
            s.check = z_stream{};
            s.checkInit = inflateInit2_(&s.check, -MAX_WBITS, ZLIB_VERSION,
                                        static_cast<int>(sizeof(z_stream))) == Z_OK;
        }
        s.bits = 0;
        s.bitCount = 0;
        s.zlibInBlock = false;
        s.final = false;
        s.zlibNext = false;
        s.blockStart = 0;
        s.ahead = false;
        s.aheadFinal = false;
        s.aheadInput = 0;
        s.input = 0;
        s.inStart = nullptr;
        s.lastByte = 0;
        s.callOut = nullptr;
        s.winLen = 0;
        if (!s.checkInit) {
            End();
        }
    }
#endif
    return FInit;
}

void TZAInflater::End() {
    if (FInit) {
        inflateEnd(&FStream);
        FInit = false;
    }
#ifdef ZA_HAVE_ISAL
    if (FIsal && FIsal->checkInit) {
        inflateEnd(&FIsal->check);
        FIsal->checkInit = false;
    }
#endif
}

void TZAInflater::SetInput(const uint8_t* data, size_t len) {
    // zlib's counters are 32-bit; the pipeline never hands over more than a chunk.
    FStream.next_in = const_cast<Bytef*>(data);
    FStream.avail_in = static_cast<uInt>(len > UINT_MAX ? UINT_MAX : len);
#ifdef ZA_HAVE_ISAL
    if (FIsal) {
        FIsal->inStart = data;
        ++FIsal->input;
    }
#endif
}

void TZAInflater::SetOutput(uint8_t* data, size_t len) {
    FStream.next_out = data;
    FStream.avail_out = static_cast<uInt>(len > UINT_MAX ? UINT_MAX : len);
}

int TZAInflater::Trailer(bool progressed) {
    while (FTrailerHave < 4 && FStream.avail_in > 0) {
        FTrailer = (FTrailer << 8) | *FStream.next_in++;
        --FStream.avail_in;
        ++FTotalIn;
        ++FTrailerHave;
        progressed = true;
    }
    if (FTrailerHave < 4) {
        // zlib leaves the call waiting for more input; without any progress
        // that is a buffer error.
        return progressed ? Z_OK : Z_BUF_ERROR;
    }
    FState = FTrailer == FAdler ? sDone : sBadTrailer;
    return FState == sDone ? Z_STREAM_END : Z_DATA_ERROR;
}

int TZAInflater::Raw() {
#ifdef ZA_HAVE_ISAL
    if (FEngine == ieIsal) {
        return RawIsal();
    }
#endif
    return inflate(&FStream, Z_NO_FLUSH);
}

int TZAInflater::Inflate() {
    switch (FState) {
    case sDone:
        return Z_STREAM_END;
    case sBad:
    case sBadTrailer:
        return Z_DATA_ERROR;
    case sTrailer:
        return Trailer(false);
    case sBody:
        break;
    }
    // The header bytes a wrapped stream starts with count as progress of
    // the first call.
    const bool header = FFirstCall;
    FFirstCall = false;
    const uInt inBefore = FStream.avail_in;
    const uInt outBefore = FStream.avail_out;
    uint8_t* const out = FStream.next_out;
    const int rc = Raw();
    const uInt consumed = inBefore - FStream.avail_in;
    const uInt produced = outBefore - FStream.avail_out;
    FTotalIn += consumed;
    FTotalOut += produced;
    if (produced > 0)
        FAdler = UpdateAdler32(FAdler, out, produced);
    if (rc == Z_STREAM_END) {
        FState = sTrailer;
        return Trailer(header || consumed > 0 || produced > 0);
    }
    if (rc == Z_BUF_ERROR && header)
        return Z_OK;
    if (rc == Z_DATA_ERROR || rc == Z_MEM_ERROR)
        FState = sBad;
    return rc;
}

const char* TZAInflater::Message() const {
    if (FState == sBadTrailer) {
        return "unexpected bytes after the end of the Deflate data";
    }
    return FStream.msg != nullptr ? FStream.msg : "corrupt data";
}

#ifdef ZA_HAVE_ISAL

int TZAInflater::RawIsal() {
    TIsal& s = *FIsal;
    const uInt in0 = FStream.avail_in;
    const uInt out0 = FStream.avail_out;
    s.callOut = FStream.next_out;
    int rc = Z_OK;
    // Calls with little input (most entries of a few hundred bytes) are
    // zlib's from the start; see IsalSmallInput.
    const uInt smallInput = GSmallInput.load(std::memory_order_relaxed);
    for (;;) {
        if (s.ahead) {
            s.ahead = false;
            if (s.aheadInput == s.input && IsalFinish(s.aheadFinal)) {
                if (s.final) {
                    rc = Z_STREAM_END;
                    break;
                }
                continue;
            }
        }
        if (!s.zlibInBlock) {
            if (!s.zlibNext && FStream.avail_in >= smallInput && IsalBlock()) {
                if (s.final) {
                    rc = Z_STREAM_END;
                    break;
                }
                continue;
            }
            if (!ZlibAtBoundary()) {
                rc = Z_MEM_ERROR;
                break;
            }
        }
        rc = inflate(&FStream, Z_BLOCK);
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            s.ahead = false;
            break;
        }
        if ((FStream.data_type & 128) == 0) {
            // Inside a block: the input or the output room is used up. ISA-L
            // may finish the block next time if zlib filled the room too.
            s.ahead = s.ahead && FStream.avail_out == 0;
            s.aheadInput = s.input;
            break;
        }
        s.ahead = false;
        if (FStream.data_type & 64) {
            rc = inflate(&FStream, Z_NO_FLUSH); // the last block ended: the stream ends
            break;
        }
        // A block ended. zlib keeps the bits left of the last byte it took.
        const uint64_t now = FTotalOut + static_cast<uint64_t>(FStream.next_out - s.callOut);
        if (now - s.blockStart < SmallBlock) {
            s.blockStart = now; // zlib goes on with the next block
            continue;
        }
        s.zlibInBlock = false;
        s.bitCount = FStream.data_type & 7;
        const uint8_t last = FStream.next_in > s.inStart ? FStream.next_in[-1] : s.lastByte;
        s.bits = s.bitCount > 0 ? static_cast<uint32_t>(last) >> (8 - s.bitCount) : 0;
    }
    EndCall();
    const bool progress = FStream.avail_in != in0 || FStream.avail_out != out0;
    if (rc == Z_OK && !progress) {
        rc = Z_BUF_ERROR;
    } else if (rc == Z_BUF_ERROR && progress) {
        rc = Z_OK;
    }
    return rc;
}

bool TZAInflater::IsalBlock() {
    TIsal& s = *FIsal;
    uint64_t bits = s.bits;
    int count = s.bitCount;
    const uint8_t* in = FStream.next_in;
    uInt avail = FStream.avail_in;
    if (count == 0) {
        if (avail == 0) {
            return false;
        }
        bits = *in++;
        --avail;
        count = 8;
    }
    inflate_state& st = s.st;
    isal_inflate_reset(&st);
    size_t len = 0;
    const uint8_t* window = Window(len);
    if (len > 0 && isal_inflate_set_dict(&st, const_cast<uint8_t*>(window),
                                         static_cast<uint32_t>(len)) != COMP_OK) {
        return false;
    }
    // The block's first bit says whether it is the last; set, ISA-L stops at
    // the block's end instead of going on with the next header.
    st.read_in = bits | 1u;
    st.read_in_length = count;
    st.next_in = const_cast<uint8_t*>(in);
    st.avail_in = avail;
    st.next_out = FStream.next_out;
    st.avail_out = FStream.avail_out;
    const int ret = isal_inflate(&st);
    if (ret == ISAL_DECOMP_OK && st.block_state == ISAL_BLOCK_FINISH && HeaderAccepted()) {
        return Took((bits & 1u) != 0);
    }
    s.ahead = ret == ISAL_DECOMP_OK && st.avail_out == 0;
    s.aheadFinal = (bits & 1u) != 0;
    return false;
}

bool TZAInflater::IsalFinish(bool Final) {
    TIsal& s = *FIsal;
    inflate_state& st = s.st;
    const uint8_t* const inEnd = FStream.next_in + FStream.avail_in;
    if (st.next_in < s.inStart || st.next_in > inEnd) {
        return false;
    }
    st.avail_in = static_cast<uint32_t>(inEnd - st.next_in);
    st.next_out = FStream.next_out;
    st.avail_out = FStream.avail_out;
    if (isal_inflate(&st) != ISAL_DECOMP_OK || st.block_state != ISAL_BLOCK_FINISH ||
        st.next_in - st.read_in_length / 8 < FStream.next_in) {
        return false;
    }
    s.zlibInBlock = false;
    return Took(Final);
}

bool TZAInflater::Took(bool Final) {
    TIsal& s = *FIsal;
    inflate_state& st = s.st;
    // Where the block ended: whole bytes ISA-L holds unread go back.
    const int left = st.read_in_length % 8;
    const uint8_t* end = st.next_in - st.read_in_length / 8;
    const size_t produced = static_cast<size_t>(st.next_out - FStream.next_out);
    s.final = Final;
    s.bitCount = left;
    s.bits = static_cast<uint32_t>(st.read_in & ((1u << left) - 1u));
    FStream.avail_in -= static_cast<uInt>(end - FStream.next_in);
    FStream.next_in = const_cast<Bytef*>(end);
    FStream.next_out += produced;
    FStream.avail_out -= static_cast<uInt>(produced);
    // Small blocks come in runs: zlib takes the next ones.
    s.zlibNext = produced < SmallBlock;
    return true;
}

bool TZAInflater::HeaderAccepted() {
    TIsal& s = *FIsal;
    inflateReset(&s.check);
    if (s.bitCount > 0 && inflatePrime(&s.check, s.bitCount, static_cast<int>(s.bits)) != Z_OK) {
        return false;
    }
    uint8_t none = 0;
    s.check.next_in = FStream.next_in;
    s.check.avail_in = FStream.avail_in;
    s.check.next_out = &none;
    s.check.avail_out = 0;
    // Z_TREES stops right after the header (the code tables built).
    const int rc = inflate(&s.check, Z_TREES);
    return rc == Z_OK || rc == Z_BUF_ERROR;
}

bool TZAInflater::ZlibAtBoundary() {
    TIsal& s = *FIsal;
    s.zlibInBlock = true;
    s.zlibNext = false;
    s.blockStart = FTotalOut + static_cast<uint64_t>(FStream.next_out - s.callOut);
    if (inflateReset(&FStream) != Z_OK) {
        return false;
    }
    size_t len = 0;
    const uint8_t* window = Window(len);
    if (len > 0 && inflateSetDictionary(&FStream, window, static_cast<uInt>(len)) != Z_OK) {
        return false;
    }
    return s.bitCount == 0 || inflatePrime(&FStream, s.bitCount, static_cast<int>(s.bits)) == Z_OK;
}

const uint8_t* TZAInflater::Window(size_t& len) {
    TIsal& s = *FIsal;
    const size_t made = static_cast<size_t>(FStream.next_out - s.callOut);
    if (made >= WindowSize) {
        len = WindowSize;
        return FStream.next_out - WindowSize;
    }
    if (made == 0) {
        len = s.winLen;
        return s.win;
    }
    const size_t keep = std::min(s.winLen, WindowSize - made);
    std::memcpy(s.dict, s.win + s.winLen - keep, keep);
    std::memcpy(s.dict + keep, s.callOut, made);
    len = keep + made;
    return s.dict;
}

void TZAInflater::EndCall() {
    TIsal& s = *FIsal;
    if (FStream.next_in > s.inStart) {
        s.lastByte = FStream.next_in[-1];
    }
    const size_t made = static_cast<size_t>(FStream.next_out - s.callOut);
    if (made >= WindowSize) {
        std::memcpy(s.win, FStream.next_out - WindowSize, WindowSize);
        s.winLen = WindowSize;
    } else if (made > 0) {
        const size_t keep = std::min(s.winLen, WindowSize - made);
        std::memmove(s.win, s.win + s.winLen - keep, keep);
        std::memcpy(s.win + keep, s.callOut, made);
        s.winLen = keep + made;
    }
}

#endif

} // namespace za

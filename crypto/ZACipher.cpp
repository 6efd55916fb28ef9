/*
 * Implements the hash and block-cipher layers of a protection chain: two digests (MD4, and a
 * 256-bit RIPEMD variant that reuses MD4's buffering and padding) and a generic TCipher that runs
 * any block algorithm in CTS, CBC, CFB, OFB, CTR, ECB and three MAC-only modes, with
 * TCipher_Rijndael supplying the AES blocks. A cipher is keyed through Init or InitKey, which run
 * BeginKeySetup, then the algorithm's key schedule, then EndKeySetup to install the IV. Every mode
 * advances FFeedback as it codes, and Done rewinds it to FVector. CTR mode keeps its own nonce,
 * keystream block and read position across calls. The Code* overrides hook both hashes and ciphers
 * into TProtection's init, buffer and done sequence.
 */
#include "crypto/ZACipher.h"

#include "crypto/ZAAesCore.h"
#include "crypto/ZASecureZero.h"

#include "platform/Stream.h"

#include <algorithm>
#include <cstring>

namespace za {

// ---------------------------------------------------------------- hashes

namespace {

// Rotates left by n; n must lie in 1..31, because n = 0 would shift by 32, and every caller in
// this file passes a fixed amount of 3 or more.
inline uint32_t Rol(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Reads four bytes as a little-endian word whatever the host byte order; both transforms load
// their 16 message words this way.
inline uint32_t LoadLE(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void StoreLE(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The factory stored in each THashClassInfo, so a hash can be created from its class descriptor
// alone.
template <class T> std::unique_ptr<THash> MakeHash() {
    return std::make_unique<T>();
}

} // namespace

// Each descriptor pairs the class name with a digest size in bytes (16 for MD4, 32 for RipeMD256)
// and the factory that creates it.
const THashClassInfo THash_MD4::Class = {u"THash_MD4", 16, &MakeHash<THash_MD4>};
const THashClassInfo THash_RipeMD256::Class = {u"THash_RipeMD256", 32, &MakeHash<THash_RipeMD256>};

// Takes the first DigestKeySize() bytes of FDigest as a binary string; a null Format returns them
// raw, otherwise Format converts them.
std::string THash::DigestStr(const TStringFormat* Format) const {
    std::string raw(reinterpret_cast<const char*>(FDigest.data()),
                    static_cast<size_t>(DigestKeySize()));
    return Format ? Format->ToStr(raw) : raw;
}

// A one-shot digest on a fresh instance, so it shares no state with other hashes of the same
// class.
std::string THash::CalcBuffer(THashClass cls, const void* Buffer, int32_t BufferSize,
                              const TStringFormat* Format) {
    auto h = cls->Create();
    h->Init();
    h->Calc(Buffer, BufferSize);
    h->Done();
    return h->DigestStr(Format);
}

// A negative StreamSize means everything from the current position to the end. Data is read in 64
// KiB chunks, and a read returning 0 or less ends the loop, so a stream shorter than promised
// yields the digest of the bytes actually read, not an error.
std::string THash::CalcStream(THashClass cls, TStream& Stream, int64_t StreamSize,
                              const TStringFormat* Format) {
    if (StreamSize < 0)
        StreamSize = Stream.Size() - Stream.Position();
    auto h = cls->Create();
    h->Init();
    std::vector<uint8_t> buf(64 * 1024);
    while (StreamSize > 0) {
        const int64_t n = Stream.Read(
            buf.data(), std::min<int64_t>(StreamSize, static_cast<int64_t>(buf.size())));
        if (n <= 0)
            break;
        h->Calc(buf.data(), static_cast<int32_t>(n));
        StreamSize -= n;
    }
    h->Done();
    return h->DigestStr(Format);
}

std::string THash::CalcString(THashClass cls, const std::string& Data,
                              const TStringFormat* Format) {
    return CalcBuffer(cls, Data.data(), static_cast<int32_t>(Data.size()), Format);
}

std::string THash::CalcFile(THashClass cls, const std::u16string& FileName,
                            const TStringFormat* Format) {
    // The file is opened read-only while other handles stay allowed, and the -1 size hashes it to
    // its end.
    TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
    return CalcStream(cls, f, -1, Format);
}

// The digest is reset before the base class runs its own init and finished after it, so it covers
// exactly the buffers passed through CodeBuf; the hash takes part only when paCalc is among
// FActions.
void THash::CodeInit(TPAction Action) {
    if (Action == paCalc && (FActions & PActionBit(paCalc)))
        Init();
    TProtection::CodeInit(Action);
}

void THash::CodeDone(TPAction Action) {
    TProtection::CodeDone(Action);
    if (Action == paCalc && (FActions & PActionBit(paCalc)))
        Done();
}

// The base layer processes the buffer first, so the hash sees the bytes as they leave that layer.
void THash::CodeBuf(void* Buffer, int32_t BufferSize, TPAction Action) {
    TProtection::CodeBuf(Buffer, BufferSize, Action);
    if (Action == paCalc && (FActions & PActionBit(paCalc)))
        Calc(Buffer, BufferSize);
}

// Loads the four MD4 starting words and clears the byte count and the partial-block buffer.
void THash_MD4::Init() {
    static constexpr uint32_t iv[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    std::memset(FState, 0, sizeof FState);
    std::memcpy(FState, iv, sizeof iv);
    FCount = 0;
    std::memset(FBuf, 0, sizeof FBuf);
}

// FCount is the running byte total, so FCount % 64 is the number of bytes already waiting in FBuf.
// Example: with 60 buffered and 10 new bytes, 4 complete the block and trigger Transform, 6 start
// the next one, and FCount becomes 70. Sizes of zero or less are ignored.
void THash_MD4::Calc(const void* Data, int32_t DataSize) {
    if (DataSize <= 0)
        return;
    const auto* p = static_cast<const uint8_t*>(Data);
    size_t n = static_cast<size_t>(DataSize);
    size_t idx = static_cast<size_t>(FCount % 64);
    FCount += n;
    while (n > 0) {
        const size_t take = std::min(n, 64 - idx);
        std::memcpy(FBuf + idx, p, take);
        idx += take;
        p += take;
        n -= take;
        if (idx == 64) {
            Transform(FBuf);
            idx = 0;
        }
    }
}

void THash_MD4::Done() {
    // The bit length is captured before padding, because the Calc calls below advance FCount.
    const uint64_t bits = FCount * 8;
    uint8_t pad[72] = {0x80};
    const size_t idx = static_cast<size_t>(FCount % 64);
    // Pads with 0x80 and zeros until 8 bytes remain before a block boundary. Example: 20 buffered
    // bytes take 36 bytes of padding; 60 take 60, spilling into a second block that the 8-byte
    // length completes. The largest case, 64 bytes at idx 56, still fits in pad.
    const size_t padLen = idx < 56 ? 56 - idx : 120 - idx;
    uint8_t len[8];
    // The message length in bits is appended as a 64-bit little-endian value.
    for (int i = 0; i < 8; ++i)
        len[i] = static_cast<uint8_t>(bits >> (8 * i));
    Calc(pad, static_cast<int32_t>(padLen));
    Calc(len, 8);
    FDigest.fill(0);
    // The digest is the first DigestKeySize()/4 chaining words, each little-endian, so this code
    // serves both the 4-word and the 8-word state.
    const int words = DigestKeySize() / 4;
    for (int i = 0; i < words; ++i)
        StoreLE(FDigest.data() + 4 * i, FState[i]);
    // The last padded block held message bytes; clearing it keeps them out of the object once the
    // digest is out.
    std::memset(FBuf, 0, sizeof FBuf);
}

// Three rounds of 16 steps. Each step replaces one working word with a rotated sum of a round
// function, a message word and the round constant. The round index selects the function, the
// message-word order and the set of rotations.
void THash_MD4::Transform(const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE(block + 4 * i);
    uint32_t v[4] = {FState[0], FState[1], FState[2], FState[3]};
    static constexpr int k2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static constexpr int k3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    static constexpr int s1[4] = {3, 7, 11, 19}, s2[4] = {3, 5, 9, 13}, s3[4] = {3, 9, 11, 15};
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < 16; ++i) {
            // The word being replaced walks a, d, c, b.
            const int ia = (4 - i % 4) % 4;
            uint32_t& a = v[ia];
            // The other three words follow cyclically from the target: for i % 4 == 1 the target
            // is v[3], and b, c and d are v[0], v[1] and v[2].
            const uint32_t b = v[(ia + 1) % 4], c = v[(ia + 2) % 4], d = v[(ia + 3) % 4];
            uint32_t f, k;
            int s, w;
            if (r == 0) {
                f = (b & c) | (~b & d);
                k = 0;
                s = s1[i % 4];
                w = i;
            } else if (r == 1) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x5A827999u;
                s = s2[i % 4];
                w = k2[i];
            } else {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
                s = s3[i % 4];
                w = k3[i];
            }
            a = Rol(a + f + x[w] + k, s);
        }
    }
    // Feed-forward: the block's result is added into the chaining state.
    for (int i = 0; i < 4; ++i)
        FState[i] += v[i];
    SecureZero(x, sizeof x);
}

// Eight chaining words: the MD4 values followed by a second set for the right-hand line.
void THash_RipeMD256::Init() {
    static constexpr uint32_t iv[8] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                       0x76543210u, 0xFEDCBA98u, 0x89ABCDEFu, 0x01234567u};
    std::memcpy(FState, iv, sizeof iv);
    FCount = 0;
    std::memset(FBuf, 0, sizeof FBuf);
}

// Shares MD4's padding and length encoding; with a 32-byte DigestKeySize all eight words are
// written out.
void THash_RipeMD256::Done() {
    THash_MD4::Done();
}

// Two parallel lines of 64 steps run over the same message block, each with its own word order
// (rl/rr), rotations (sl/sr) and constants. The right line takes the round functions in reverse
// order, f(3 - round).
void THash_RipeMD256::Transform(const uint8_t block[64]) {
    static constexpr int rl[64] = {0, 1,  2,  3,  4,  5,  6,  7, 8,  9, 10, 11, 12, 13, 14, 15,
                                   7, 4,  13, 1,  10, 6,  15, 3, 12, 0, 9,  5,  2,  14, 11, 8,
                                   3, 10, 14, 4,  9,  15, 8,  1, 2,  7, 0,  6,  13, 11, 5,  12,
                                   1, 9,  11, 10, 0,  8,  12, 4, 13, 3, 7,  15, 14, 5,  6,  2};
    static constexpr int rr[64] = {5,  14, 7, 0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,
                                   6,  11, 3, 7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,
                                   15, 5,  1, 3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,
                                   8,  6,  4, 1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};
    static constexpr int sl[64] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
                                   7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
                                   11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
                                   11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
    static constexpr int sr[64] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
                                   9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
                                   9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
                                   15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
    static constexpr uint32_t kl[4] = {0, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu};
    static constexpr uint32_t kr[4] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0};
    auto f = [](int j, uint32_t x, uint32_t y, uint32_t z) -> uint32_t {
        switch (j) {
        case 0:
            return x ^ y ^ z;
        case 1:
            return (x & y) | (~x & z);
        case 2:
            return (x | ~y) ^ z;
        default:
            return (x & z) | (y & ~z);
        }
    };
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE(block + 4 * i);
    uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];
    uint32_t a2 = FState[4], b2 = FState[5], c2 = FState[6], d2 = FState[7];
    for (int round = 0; round < 4; ++round) {
        for (int i = 16 * round; i < 16 * round + 16; ++i) {
            uint32_t t = Rol(a + f(round, b, c, d) + x[rl[i]] + kl[round], sl[i]);
            a = d;
            d = c;
            c = b;
            b = t;
            t = Rol(a2 + f(3 - round, b2, c2, d2) + x[rr[i]] + kr[round], sr[i]);
            a2 = d2;
            d2 = c2;
            c2 = b2;
            b2 = t;
        }
        // After each 16-step round one register is swapped between the lines: a after round 0,
        // then b, c and finally d after round 3. This mixes the two halves before they are added
        // back.
        switch (round) {
        case 0:
            std::swap(a, a2);
            break;
        case 1:
            std::swap(b, b2);
            break;
        case 2:
            std::swap(c, c2);
            break;
        default:
            std::swap(d, d2);
            break;
        }
    }
    // Each line is added into its own half of the state.
    FState[0] += a;
    FState[1] += b;
    FState[2] += c;
    FState[3] += d;
    FState[4] += a2;
    FState[5] += b2;
    FState[6] += c2;
    FState[7] += d2;
    SecureZero(x, sizeof x);
}

// ---------------------------------------------------------------- cipher

TCipher::TCipher(TCipherSizes sizes, std::shared_ptr<TProtection> AProtection)
    : TProtection(std::move(AProtection)), FKeySize(sizes.KeySize), FBufSize(sizes.BufSize),
      FUserSize(sizes.UserSize) {
    // Every chaining buffer and CTR buffer is one block long; FUser's size comes separately from
    // the algorithm's sizes.
    const auto bs = static_cast<size_t>(FBufSize);
    FVector.resize(bs);
    FFeedback.resize(bs);
    FBuffer.resize(bs);
    FUser.resize(static_cast<size_t>(FUserSize));
    ctrMode_EncryptionBlock.resize(bs);
    ctrMode_Nonce.resize(bs);
    // Called by name, so this class's version runs during construction.
    TCipher::Protect();
    // A position equal to the block size marks the CTR keystream block as used up, so the first
    // CTR byte generates a fresh block.
    ctrMode_Position = FBufSize;
}

// Protect zeroes FUser, where the key material is kept; the CTR keystream block is wiped
// separately.
TCipher::~TCipher() {
    TCipher::Protect();
    SecureZero(ctrMode_EncryptionBlock.data(), ctrMode_EncryptionBlock.size());
}

// Bit 0 is set once InitKey installs a key and bit 1 when EndKeySetup completes; Protect clears
// both.
void TCipher::SetCipherFlag(int bit, bool on) {
    if (on)
        FFlags |= (1u << bit);
    else
        FFlags &= ~(1u << bit);
}

// Resets all per-key state: FVector and FFeedback end up filled with 0xFF, FBuffer and FUser are
// zeroed, and the CTR nonce is zeroed so its counter restarts.
void TCipher::Protect() {
    SetCipherFlag(0, false);
    SetCipherFlag(1, false);
    for (auto* v : {&FVector, &FFeedback, &FBuffer, &FUser}) {
        std::fill(v->begin(), v->end(), uint8_t{0xAA});
        std::fill(v->begin(), v->end(), uint8_t{0x55});
    }
    std::fill(FVector.begin(), FVector.end(), uint8_t{0xFF});
    std::fill(FFeedback.begin(), FFeedback.end(), uint8_t{0xFF});
    SecureZero(FBuffer.data(), FBuffer.size());
    SecureZero(FUser.data(), FUser.size());
    std::fill(ctrMode_Nonce.begin(), ctrMode_Nonce.end(), uint8_t{0});
}

// Clamps the requested key size to 0..FKeySize and returns it; Init builds its key schedule from
// the clamped value.
int32_t TCipher::BeginKeySetup(int32_t Size) {
    SetCipherFlag(1, false);
    Protect();
    // A new key never continues the keystream block of the previous one.
    ctrMode_Position = FBufSize;
    SecureZero(ctrMode_EncryptionBlock.data(), ctrMode_EncryptionBlock.size());
    if (Size < 0)
        Size = 0;
    if (Size > FKeySize)
        Size = FKeySize;
    return Size;
}

// Without an IV, the all-0xFF vector left by Protect is encrypted under the new key, so the IV
// depends on the key. FFeedback starts as a copy of it, and bit 1 is set only after both are in
// place.
void TCipher::EndKeySetup(const void* IVector) {
    if (IVector)
        std::memcpy(FVector.data(), IVector, FVector.size());
    else
        EncodeBlock(FVector.data());
    FFeedback = FVector;
    SetCipherFlag(1, true);
}

// Keys the cipher with Key zero-padded or truncated to KeyLength bytes, of which at most FKeySize
// reach Init. It then encrypts that padded key under itself in the current mode and returns the
// ciphertext in Key, wiping the caller's original bytes first. Done then rewinds the chain, so
// later data starts again from the IV.
void TCipher::InitKey(std::vector<uint8_t>& Key, uint16_t KeyLength, const void* IVector) {
    std::vector<uint8_t> plain(KeyLength, 0);
    if (!Key.empty() && KeyLength > 0)
        std::memcpy(plain.data(), Key.data(), std::min<size_t>(Key.size(), KeyLength));
    Init(plain.data(), std::min<int32_t>(FKeySize, KeyLength), IVector);
    std::vector<uint8_t> coded(KeyLength);
    if (KeyLength > 0)
        EncodeBuffer(plain.data(), coded.data(), KeyLength);
    SecureZero(plain.data(), plain.size());
    SecureZero(Key.data(), Key.size());
    Key = std::move(coded);
    Done();
    SetCipherFlag(0, true);
}

// Derives the key from the digest of the password, using at most FKeySize of its bytes; when no
// hash class is set, RipeMD256 is used.
void TCipher::InitKey(const std::string& Key, const void* IVector) {
    THash& h = Hash();
    h.Init();
    h.Calc(Key.data(), static_cast<int32_t>(Key.size()));
    h.Done();
    Init(h.DigestKey(), std::min<int32_t>(FKeySize, h.DigestKeySize()), IVector);
    h.Init(); // drop the digest of the password
    SetCipherFlag(0, true);
}

// Rewinds the chain to the IV; when the chaining value has moved, it is kept in FBuffer.
void TCipher::Done() {
    if (FFeedback != FVector) {
        FBuffer = FFeedback;
        FFeedback = FVector;
    }
}

// Created lazily from FHashClass, or RipeMD256 when none is set, and reused on later calls.
THash& TCipher::Hash() {
    if (!FHash)
        FHash = (FHashClass ? FHashClass : &THash_RipeMD256::Class)->Create();
    return *FHash;
}

// Null selects RipeMD256. A different class drops the cached instance, so the next Hash() builds
// one of the new class; setting the same class keeps the existing one.
void TCipher::SetHashClass(THashClass value) {
    if (!value)
        value = &THash_RipeMD256::Class;
    if (value != FHashClass) {
        FHash.reset();
        FHashClass = value;
    }
}

void TCipher::SelfTest() const {
    throw Exception(u"Not implemented 14");
}
void TCipher::TestVector() const {
    throw Exception(u"Not implemented 20");
}

void TCipher::CheckInitialized() const {
    if (!Initialized())
        throw ECipherException(ClassName() +
                                   u" is not initialized call Init() or InitKey() before.",
                               errNotInitialized);
}

// A final partial block of n bytes in the block modes: K = E(F),
// out = in ^ K, F = K ^ F.
void TCipher::PartialBlock(const uint8_t* s, uint8_t* d, int32_t n) {
    // The keystream comes from encrypting the register in both directions, and the register update
    // uses only K, so encoder and decoder stay in step whatever the data is.
    std::vector<uint8_t> k = FFeedback;
    EncodeBlock(k.data());
    for (int32_t i = 0; i < n; ++i)
        d[i] = s[i] ^ k[static_cast<size_t>(i)];
    for (size_t i = 0; i < k.size(); ++i)
        FFeedback[i] ^= k[i];
    SecureZero(k.data(), k.size());
}

// Whole blocks are coded as C = E(P ^ F), then F ^= C. With chainOnly only F advances and d is
// never written, which the MAC modes rely on.
void TCipher::EncodeCTS(const uint8_t* s, uint8_t* d, int32_t n, bool chainOnly) {
    const int32_t bs = FBufSize;
    std::vector<uint8_t> blk(static_cast<size_t>(bs));
    int32_t i = 0;
    for (; i + bs <= n; i += bs) {
        for (int32_t j = 0; j < bs; ++j)
            blk[j] = s[i + j] ^ FFeedback[j];
        EncodeBlock(blk.data());
        for (int32_t j = 0; j < bs; ++j)
            FFeedback[j] ^= blk[j];
        if (!chainOnly)
            std::memcpy(d + i, blk.data(), blk.size());
    }
    if (i < n) {
        std::vector<uint8_t> tail(static_cast<size_t>(n - i));
        PartialBlock(s + i, tail.data(), n - i);
        if (!chainOnly)
            std::memcpy(d + i, tail.data(), tail.size());
    }
}

// CBC works in the register itself: F = E(F ^ P) is also the ciphertext block.
void TCipher::EncodeCBC(const uint8_t* s, uint8_t* d, int32_t n, bool chainOnly) {
    const int32_t bs = FBufSize;
    int32_t i = 0;
    for (; i + bs <= n; i += bs) {
        for (int32_t j = 0; j < bs; ++j)
            FFeedback[j] ^= s[i + j];
        EncodeBlock(FFeedback.data());
        if (!chainOnly)
            std::memcpy(d + i, FFeedback.data(), FFeedback.size());
    }
    if (i < n) {
        std::vector<uint8_t> tail(static_cast<size_t>(n - i));
        PartialBlock(s + i, tail.data(), n - i);
        if (!chainOnly)
            std::memcpy(d + i, tail.data(), tail.size());
    }
}

// 8-bit CFB: each byte costs a full block encryption, uses the first keystream byte, and the
// resulting ciphertext byte is shifted into the end of the register.
void TCipher::EncodeCFB(const uint8_t* s, uint8_t* d, int32_t n, bool chainOnly) {
    std::vector<uint8_t> k(FFeedback.size());
    for (int32_t i = 0; i < n; ++i) {
        k = FFeedback;
        EncodeBlock(k.data());
        const uint8_t c = s[i] ^ k[0];
        std::memmove(FFeedback.data(), FFeedback.data() + 1, FFeedback.size() - 1);
        FFeedback.back() = c;
        if (!chainOnly)
            d[i] = c;
    }
    SecureZero(k.data(), k.size());
}

// The inverse of EncodeCTS: P = D(C) ^ F, then F ^= C. The ciphertext is copied first, so in-place
// decoding still updates F with it.
void TCipher::DecodeCTS(const uint8_t* s, uint8_t* d, int32_t n) {
    const int32_t bs = FBufSize;
    std::vector<uint8_t> c(static_cast<size_t>(bs)), blk(static_cast<size_t>(bs));
    int32_t i = 0;
    for (; i + bs <= n; i += bs) {
        std::memcpy(c.data(), s + i, c.size());
        blk = c;
        DecodeBlock(blk.data());
        for (int32_t j = 0; j < bs; ++j) {
            d[i + j] = blk[j] ^ FFeedback[j];
            FFeedback[j] ^= c[j];
        }
    }
    if (i < n)
        PartialBlock(s + i, d + i, n - i);
}

// The ciphertext block is saved before d is written, so s and d may be the same buffer.
void TCipher::DecodeCBC(const uint8_t* s, uint8_t* d, int32_t n) {
    const int32_t bs = FBufSize;
    std::vector<uint8_t> c(static_cast<size_t>(bs));
    int32_t i = 0;
    for (; i + bs <= n; i += bs) {
        std::memcpy(c.data(), s + i, c.size());
        std::vector<uint8_t> blk = c;
        DecodeBlock(blk.data());
        for (int32_t j = 0; j < bs; ++j)
            d[i + j] = blk[j] ^ FFeedback[j];
        FFeedback = c;
    }
    if (i < n)
        PartialBlock(s + i, d + i, n - i);
}

// Shifts in the ciphertext byte just as the encoder does, and so needs only EncodeBlock.
void TCipher::DecodeCFB(const uint8_t* s, uint8_t* d, int32_t n) {
    std::vector<uint8_t> k(FFeedback.size());
    for (int32_t i = 0; i < n; ++i) {
        k = FFeedback;
        EncodeBlock(k.data());
        const uint8_t c = s[i];
        d[i] = c ^ k[0];
        std::memmove(FFeedback.data(), FFeedback.data() + 1, FFeedback.size() - 1);
        FFeedback.back() = c;
    }
    SecureZero(k.data(), k.size());
}

// The keystream feeds back into itself, independent of the data, so one routine serves both
// directions.
void TCipher::CodeOFB(const uint8_t* s, uint8_t* d, int32_t n) {
    std::vector<uint8_t> k(FFeedback.size());
    for (int32_t i = 0; i < n; ++i) {
        k = FFeedback;
        EncodeBlock(k.data());
        d[i] = s[i] ^ k[0];
        std::memmove(FFeedback.data(), FFeedback.data() + 1, FFeedback.size() - 1);
        FFeedback.back() = k[0];
    }
    SecureZero(k.data(), k.size());
}

// Whole blocks alone; a final partial block through the keystream of the
// chaining register, as in the chained modes, so no byte is left uncoded.
void TCipher::CodeECB(const uint8_t* s, uint8_t* d, int32_t n, bool decode) {
    const int32_t bs = FBufSize;
    std::vector<uint8_t> blk(static_cast<size_t>(bs));
    int32_t i = 0;
    for (; i + bs <= n; i += bs) {
        std::memcpy(blk.data(), s + i, blk.size());
        if (decode)
            DecodeBlock(blk.data());
        else
            EncodeBlock(blk.data());
        std::memcpy(d + i, blk.data(), blk.size());
    }
    if (i < n)
        PartialBlock(s + i, d + i, n - i);
}

// The data is first moved into d and then xored in place; memmove keeps overlapping buffers
// correct.
void TCipher::CodeCTR(const uint8_t* s, uint8_t* d, int32_t n) {
    if (s != d)
        std::memmove(d, s, static_cast<size_t>(n));
    int32_t i = 0;
    const int32_t bs = FBufSize;
    // First uses whatever is left of the keystream block from the previous call.
    while (i < n && ctrMode_Position < bs)
        d[i++] ^= ctrMode_EncryptionBlock[static_cast<size_t>(ctrMode_Position++)];
    if (i >= n)
        return;
    // Whole blocks through the algorithm's bulk pass, when it has one.
    const size_t whole = static_cast<size_t>(n - i) / static_cast<size_t>(bs);
    // Example: with 16-byte blocks, 4 unused keystream bytes and n = 40, the first loop codes 4
    // bytes, the bulk pass codes 32, and the last 4 come from a fresh block, leaving
    // ctrMode_Position at 4. When CtrBlocks returns false, the loop below codes everything byte by
    // byte.
    if (whole && CtrBlocks(d + i, whole)) {
        i += static_cast<int32_t>(whole * static_cast<size_t>(bs));
        // The bulk pass consumes whole blocks, so its last keystream block is fully used.
        ctrMode_Position = bs;
    }
    while (i < n) {
        if (ctrMode_Position >= bs) {
            // Increments bytes 0..7 as a little-endian counter with carry before encrypting, so a
            // nonce just zeroed by Protect gives counter 1 for the first block. The j < bs bound
            // keeps blocks shorter than 8 bytes in range.
            for (int32_t j = 0; j < 8 && j < bs; ++j)
                if (++ctrMode_Nonce[static_cast<size_t>(j)] != 0)
                    break;
            ctrMode_EncryptionBlock = ctrMode_Nonce;
            EncodeBlock(ctrMode_EncryptionBlock.data());
            ctrMode_Position = 0;
        }
        d[i++] ^= ctrMode_EncryptionBlock[static_cast<size_t>(ctrMode_Position++)];
    }
}

// CheckInitialized throws before the size check, so even an empty call on an unkeyed cipher fails.
// The MAC modes leave Dest untouched and only advance FFeedback.
void TCipher::EncodeBuffer(const void* Source, void* Dest, int32_t DataSize) {
    CheckInitialized();
    if (DataSize <= 0)
        return;
    const auto* s = static_cast<const uint8_t*>(Source);
    auto* d = static_cast<uint8_t*>(Dest);
    switch (FMode) {
    case cmCTS:
        EncodeCTS(s, d, DataSize, false);
        break;
    case cmCBC:
        EncodeCBC(s, d, DataSize, false);
        break;
    case cmCFB:
        EncodeCFB(s, d, DataSize, false);
        break;
    case cmOFB:
        CodeOFB(s, d, DataSize);
        break;
    case cmCTR:
        CodeCTR(s, d, DataSize);
        break;
    case cmECB:
        CodeECB(s, d, DataSize, false);
        break;
    case cmCTSMAC:
        EncodeCTS(s, d, DataSize, true);
        break;
    case cmCBCMAC:
        EncodeCBC(s, d, DataSize, true);
        break;
    case cmCFBMAC:
        EncodeCFB(s, d, DataSize, true);
        break;
    }
}

// The MAC modes decode by encoding, so both directions compute the same chaining value; OFB and
// CTR share one routine each way.
void TCipher::DecodeBuffer(const void* Source, void* Dest, int32_t DataSize) {
    CheckInitialized();
    if (DataSize <= 0)
        return;
    const auto* s = static_cast<const uint8_t*>(Source);
    auto* d = static_cast<uint8_t*>(Dest);
    switch (FMode) {
    case cmCTS:
        DecodeCTS(s, d, DataSize);
        break;
    case cmCBC:
        DecodeCBC(s, d, DataSize);
        break;
    case cmCFB:
        DecodeCFB(s, d, DataSize);
        break;
    case cmOFB:
        CodeOFB(s, d, DataSize);
        break;
    case cmCTR:
        CodeCTR(s, d, DataSize);
        break;
    case cmECB:
        CodeECB(s, d, DataSize, true);
        break;
    case cmCTSMAC:
    case cmCBCMAC:
    case cmCFBMAC:
        EncodeBuffer(Source, Dest, DataSize);
        break;
    }
}

// Wiping is rejected. For every action other than paCalc the cipher must be keyed, and its chain
// restarts from the IV.
void TCipher::CodeInit(TPAction Action) {
    if (Action == paWipe)
        throw Exception(u"Not implemented 12");
    if (Action != paCalc) {
        CheckInitialized();
        Done();
    }
    TProtection::CodeInit(Action);
}

void TCipher::CodeDone(TPAction Action) {
    TProtection::CodeDone(Action);
    if (Action != paCalc)
        Done();
}

// Decoding removes this layer before the base layer sees the data, and encoding applies it
// afterwards, so the layers unwind in reverse order.
void TCipher::CodeBuf(void* Buffer, int32_t BufferSize, TPAction Action) {
    const bool mine = (FActions & PActionBit(Action)) != 0;
    if (Action == paDecode) {
        if (mine)
            DecodeBuffer(Buffer, Buffer, BufferSize);
        TProtection::CodeBuf(Buffer, BufferSize, Action);
    } else {
        TProtection::CodeBuf(Buffer, BufferSize, Action);
        if (mine)
            EncodeBuffer(Buffer, Buffer, BufferSize);
    }
}

// ---------------------------------------------------------------- AES

TCipher_Rijndael::TCipher_Rijndael() : TCipher(QueryCipherSizes()) {}

TCipher_Rijndael::TCipher_Rijndael(std::vector<uint8_t>& key, uint16_t keyLength)
    : TCipher(QueryCipherSizes()) {
    if (!key.empty())
        InitKey(key, keyLength, nullptr);
}

TCipher_Rijndael::TCipher_Rijndael(const std::string& Password,
                                   std::shared_ptr<TProtection> AProtection)
    : TCipher(QueryCipherSizes(), std::move(AProtection)) {
    InitKey(Password, nullptr);
}

// Keys of up to 16 bytes get 10 rounds, 17..24 bytes get 12 and longer ones 14. Example: 20 bytes
// give 12 rounds, and the key schedule reads 24 bytes, the last 4 being the zero padding of k.
// FUser holds the encryption round keys in its first 240 bytes and the inverse cipher's in the
// next 240.
void TCipher_Rijndael::Init(const void* Key, int32_t Size, const void* IVector) {
    Size = BeginKeySetup(Size);
    FRounds = Size <= 16 ? 10 : Size > 24 ? 14 : 12;
    uint8_t k[32] = {};
    if (Key && Size > 0)
        std::memcpy(k, Key, static_cast<size_t>(Size));
    aes_detail::ExpandKey(k, FRounds, FUser.data(), FUser.data() + aes_detail::RoundKeyBytes);
    SecureZero(k, sizeof k);
    EndKeySetup(IVector);
}

// Codes in place, advancing ctrMode_Nonce and leaving the last keystream block in
// ctrMode_EncryptionBlock, the same state CodeCTR's byte loop keeps. It always reports that it did
// the work.
bool TCipher_Rijndael::CtrBlocks(uint8_t* data, size_t blocks) {
    aes_detail::CtrBlocks(FUser.data(), FRounds, ctrMode_Nonce.data(), data, data, blocks,
                          ctrMode_EncryptionBlock.data());
    return true;
}

void TCipher_Rijndael::EncodeBlock(uint8_t* Block) {
    aes_detail::EncryptBlock(FUser.data(), FRounds, Block, Block);
}

// Uses the inverse cipher's round keys from the second half of FUser.
void TCipher_Rijndael::DecodeBlock(uint8_t* Block) {
    aes_detail::DecryptBlock(FUser.data() + aes_detail::RoundKeyBytes, FRounds, Block, Block);
}

// The registry of cipher classes by name, built once on the first call.
const std::vector<TCipherClassInfo>& CipherClasses() {
    static const std::vector<TCipherClassInfo> list = {
        {u"TCipher_Rijndael",
         []() -> std::unique_ptr<TCipher> { return std::make_unique<TCipher_Rijndael>(); }}};
    return list;
}

} // namespace za

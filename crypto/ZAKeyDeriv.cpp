/*
 * Derives PBKDF2 keys with HMAC over a hash descriptor. DerivePBKDF2 and DerivePBKDF2Sized wrap
 * one request into DerivePBKDF2Batch. The batch checks the descriptor, builds the HMAC key block
 * once and hands the requests to DeriveSha1 or DeriveGeneric. DeriveSha1 packs the output blocks
 * of every request into lanes of the multi-lane kernel, while DeriveGeneric handles one request at
 * a time from precomputed inner and outer pad states. DerivePBKDF2Reference restarts the HMAC in
 * every iteration and serves as the test reference.
 */
#include "crypto/ZAKeyDeriv.h"

#include "crypto/ZASecureZero.h"
#include "crypto/ZAhmac.h"
#include "crypto/ZAsha1.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace za {

namespace {

using kdf_detail::TPBKDF2Request;

// Big-endian 32-bit block counter with carry, for example 00 00 00 FF becomes 00 00 01 00. It is
// bumped before each block, so the first block is numbered 1.
void IncBlockIndex(uint8_t index[4]) {
    for (int i = 3; i >= 0; --i)
        if (++index[i] != 0)
            break;
}

// Descriptors whose block or digest would not fit the buffer types are refused here, and
// DerivePBKDF2Batch then zero-fills the keys instead of deriving.
bool Usable(PHashDesc d) {
    return d->HBlockLen > 0 && d->HBlockLen <= sizeof(THashBuffer) &&
           d->HDigestlen <= sizeof(THashDigest);
}

// Only the exact SHA-1 functions and sizes qualify, because DeriveSha1 bypasses the descriptor and
// works on raw SHA-1 state.
bool IsSha1(PHashDesc d) {
    return d->HInit == SHA1Start && d->HFinal == SHA1Finish && d->HUpdateXL == SHA1AddData &&
           d->HBlockLen == 64 && d->HDigestlen == 20;
}

// Feeds a buffer of any size through the 32-bit length of the descriptor.
void Feed(PHashDesc d, THashContext& c, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        // 2147483584 is the largest multiple of 64 that fits the int32_t length, so every chunk
        // but the last is a whole number of 64-byte blocks.
        const size_t take = std::min<size_t>(n, INT32_MAX & ~size_t{63});
        d->HUpdateXL(c, p, static_cast<int32_t>(take));
        p += take;
        n -= take;
    }
}

// The HMAC key block: the password, or its digest when it is longer than
// the block, zero-padded to the block length.
void KeyBlock(PHashDesc d, const void* password, size_t passwordLength, uint8_t block[128]) {
    // Zero-filling all 128 bytes supplies the padding for any block length up to 128; an empty
    // password leaves the block all zeros.
    std::memset(block, 0, 128);
    // For example, a 100-byte password with SHA-1's 64-byte block is replaced by its 20-byte
    // digest.
    if (passwordLength > d->HBlockLen) {
        THashContext c;
        THashDigest dig;
        d->HInit(c);
        Feed(d, c, password, passwordLength);
        d->HFinal(c, dig);
        std::memcpy(block, dig.data(), d->HDigestlen);
        SecureZero(dig.data(), dig.size());
    } else if (passwordLength > 0) {
        std::memcpy(block, password, passwordLength);
    }
}

void DeriveGeneric(PHashDesc d, const uint8_t kblock[128], const void* salt, size_t saltLength,
                   int32_t iterations, uint8_t* out, size_t keyLength) {
    const size_t b = d->HBlockLen, h = d->HDigestlen;
    uint8_t pad[128];
    THashContext ictx, octx, c;
    for (size_t i = 0; i < b; ++i)
        pad[i] = kblock[i] ^ 0x36;
    // The inner and outer pads are absorbed once; each HMAC below copies ictx or octx, sparing two
    // block compressions per HMAC compared with the reference.
    d->HInit(ictx);
    d->HUpdateXL(ictx, pad, static_cast<int32_t>(b));
    for (size_t i = 0; i < b; ++i)
        pad[i] = kblock[i] ^ 0x5C;
    d->HInit(octx);
    d->HUpdateXL(octx, pad, static_cast<int32_t>(b));
    uint8_t index[4] = {0, 0, 0, 0};
    THashDigest u, t;
    // Each pass yields one h-byte block. With keyLength 32 and h 20, two blocks are written, 20
    // bytes and then 12.
    for (size_t done = 0; done < keyLength; done += h) {
        IncBlockIndex(index);
        // U1 is HMAC over salt followed by the block index.
        c = ictx;
        Feed(d, c, salt, saltLength);
        d->HUpdateXL(c, index, 4);
        d->HFinal(c, u);
        c = octx;
        d->HUpdateXL(c, u.data(), static_cast<int32_t>(h));
        d->HFinal(c, u);
        t = u;
        // With iterations 1 the loop is skipped and the block is U1 alone; otherwise t collects
        // the XOR of U1 through Uc.
        for (int32_t j = 2; j <= iterations; ++j) {
            c = ictx;
            d->HUpdateXL(c, u.data(), static_cast<int32_t>(h));
            d->HFinal(c, u);
            c = octx;
            d->HUpdateXL(c, u.data(), static_cast<int32_t>(h));
            d->HFinal(c, u);
            for (size_t i = 0; i < h; ++i)
                t[i] ^= u[i];
        }
        std::memcpy(out + done, t.data(), std::min(h, keyLength - done));
    }
    SecureZero(pad, sizeof pad);
    SecureZero(&ictx, sizeof ictx);
    SecureZero(&octx, sizeof octx);
    SecureZero(&c, sizeof c);
    SecureZero(u.data(), u.size());
    SecureZero(t.data(), t.size());
}

// SHA-1: the first iteration of every block goes through the plain hash
// (it covers the salt); all later ones run in the multi-lane kernel. The
// output blocks of all requests are lanes of the same kernel calls, up to
// Pbkdf2MaxLanes at a time.
void DeriveSha1(const uint8_t kblock[128], int32_t iterations,
                std::span<const TPBKDF2Request> requests, sha1_detail::TPbkdf2LaneFn kernel) {
    uint8_t pad[64];
    uint32_t istate[5], ostate[5];
    // istate and ostate are raw SHA-1 states after compressing the inner and outer pad, the same
    // point the HMAC contexts in DeriveGeneric start from.
    std::memcpy(istate, sha1_detail::IV, sizeof istate);
    std::memcpy(ostate, sha1_detail::IV, sizeof ostate);
    for (int i = 0; i < 64; ++i)
        pad[i] = kblock[i] ^ 0x36;
    sha1_detail::CompressBlocks(istate, pad, 1);
    for (int i = 0; i < 64; ++i)
        pad[i] = kblock[i] ^ 0x5C;
    sha1_detail::CompressBlocks(ostate, pad, 1);
    SecureZero(pad, sizeof pad);

    // Resumes a context from a state that has already absorbed one 64-byte block; recording 512
    // bits makes the final padding count that pad block.
    auto startFrom = [](THashContext& c, const uint32_t s[5]) {
        std::memset(&c, 0, sizeof c);
        std::memcpy(c.Hash, s, 20);
        const uint64_t bits = 512;
        std::memcpy(c.MLen, &bits, 8);
    };
    constexpr int kMaxLanes = sha1_detail::Pbkdf2MaxLanes;
    uint32_t u[kMaxLanes][5], t[kMaxLanes][5];
    uint8_t* to[kMaxLanes];
    size_t toLength[kMaxLanes];
    int lanes = 0;
    auto runLanes = [&] {
        // The kernel runs the remaining iterations-1 HMAC rounds on each lane's u and folds them
        // into t.
        kernel(istate, ostate, u, t, lanes, iterations - 1);
        for (int l = 0; l < lanes; ++l) {
            uint8_t bytes[20];
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 4; ++j)
                    bytes[4 * i + j] = static_cast<uint8_t>(t[l][i] >> (24 - 8 * j));
            std::memcpy(to[l], bytes, toLength[l]);
            SecureZero(bytes, sizeof bytes);
        }
        lanes = 0;
    };
    // Blocks from successive requests share lanes: a kernel call runs as soon as kMaxLanes are
    // filled, and any leftover lanes run after the loop.
    for (const TPBKDF2Request& r : requests) {
        uint8_t index[4] = {0, 0, 0, 0};
        for (size_t done = 0; done < r.KeyLength; done += 20) {
            IncBlockIndex(index);
            THashContext c;
            THashDigest dig;
            startFrom(c, istate);
            Feed(&SHA1Desc(), c, r.Salt, r.SaltLength);
            SHA1AddData(c, index, 4);
            SHA1Finish(c, dig);
            startFrom(c, ostate);
            SHA1AddData(c, dig.data(), 20);
            SHA1Finish(c, dig);
            // Both u and t start as U1, read as five big-endian words.
            for (int i = 0; i < 5; ++i)
                u[lanes][i] = t[lanes][i] = (uint32_t{dig[4 * i]} << 24) |
                                            (uint32_t{dig[4 * i + 1]} << 16) |
                                            (uint32_t{dig[4 * i + 2]} << 8) | dig[4 * i + 3];
            SecureZero(dig.data(), dig.size());
            to[lanes] = static_cast<uint8_t*>(r.Key) + done;
            // Only the final block of a key is shorter than 20 bytes.
            toLength[lanes] = std::min<size_t>(20, r.KeyLength - done);
            if (++lanes == kMaxLanes)
                runLanes();
        }
    }
    if (lanes > 0)
        runLanes();
    SecureZero(u, sizeof u);
    SecureZero(t, sizeof t);
    SecureZero(istate, sizeof istate);
    SecureZero(ostate, sizeof ostate);
}

} // namespace

namespace kdf_detail {

int32_t DerivePBKDF2Batch(PHashDesc desc, const void* password, size_t passwordLength,
                          int32_t iterations, std::span<const TPBKDF2Request> requests,
                          sha1_detail::TPbkdf2LaneFn kernel) {
    if (!desc)
        return kdf_err_nil_pointer;
    if (desc->HDigestlen == 0)
        return kdf_err_digestlen;
    // Non-positive iterations or an unusable descriptor count as success with all-zero keys,
    // matching the header's promise.
    if (iterations <= 0 || !Usable(desc)) {
        for (const TPBKDF2Request& r : requests)
            if (r.KeyLength > 0)
                std::memset(r.Key, 0, r.KeyLength);
        return 0;
    }
    uint8_t kblock[128];
    KeyBlock(desc, password, passwordLength, kblock);
    if (IsSha1(desc)) {
        DeriveSha1(kblock, iterations, requests, kernel);
    } else {
        for (const TPBKDF2Request& r : requests)
            DeriveGeneric(desc, kblock, r.Salt, r.SaltLength, iterations,
                          static_cast<uint8_t*>(r.Key), r.KeyLength);
    }
    SecureZero(kblock, sizeof kblock);
    return 0;
}

int32_t DerivePBKDF2Sized(PHashDesc desc, const void* password, size_t passwordLength,
                          const void* salt, size_t saltLength, int32_t iterations, void* key,
                          size_t keyLength) {
    const TPBKDF2Request request{
        .Salt = salt, .SaltLength = saltLength, .Key = key, .KeyLength = keyLength};
    // Goes through the batch with a single request and the default lane kernel.
    return DerivePBKDF2Batch(desc, password, passwordLength, iterations, {&request, 1});
}

int32_t DerivePBKDF2Reference(PHashDesc desc, const void* password, uint16_t passwordLength,
                              const void* salt, uint16_t saltLength, int32_t iterations, void* key,
                              uint16_t keyLength) {
    if (!desc)
        return kdf_err_nil_pointer;
    const size_t h = desc->HDigestlen;
    if (h == 0)
        return kdf_err_digestlen;
    auto* out = static_cast<uint8_t*>(key);
    uint8_t index[4] = {0, 0, 0, 0};
    THMAC_Context ctx;
    THashDigest u{}, t{};
    for (size_t done = 0; done < keyLength; done += h) {
        IncBlockIndex(index);
        // With iterations 0 or less the inner loop never runs, so t stays zero and the output is
        // zeros, as in the batch path.
        t.fill(0);
        for (int32_t j = 1; j <= iterations; ++j) {
            // The password is re-keyed on every iteration, which costs the pad compressions each
            // time.
            HMACStart(ctx, desc, password, passwordLength);
            if (j == 1) {
                HMACAddData(ctx, salt, saltLength);
                HMACAddData(ctx, index, 4);
            } else {
                HMACAddData(ctx, u.data(), static_cast<int32_t>(h));
            }
            HMACFinish(ctx, u);
            for (size_t i = 0; i < h; ++i)
                t[i] ^= u[i];
        }
        std::memcpy(out + done, t.data(), std::min<size_t>(h, keyLength - done));
    }
    return 0;
}

} // namespace kdf_detail

int32_t DerivePBKDF2(PHashDesc desc, const void* password, uint16_t passwordLength,
                     const void* salt, uint16_t saltLength, int32_t iterations, void* key,
                     uint16_t keyLength) {
    // The 16-bit lengths simply widen to size_t.
    return kdf_detail::DerivePBKDF2Sized(desc, password, passwordLength, salt, saltLength,
                                         iterations, key, keyLength);
}

} // namespace za

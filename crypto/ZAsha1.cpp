/*
 * Provides the SHA-1 compression function, the start, add and finish calls of the hash descriptor,
 * and the inner loop of PBKDF2-HMAC-SHA1 run over many independent derivations ("lanes") at once.
 * Block compression picks SHA-NI or portable code once per process. The PBKDF2 loop picks for each
 * chunk of lanes among portable code, SHA-NI with up to four lanes interleaved, and AVX-512
 * kernels that place 4, 8 or 16 lanes in one register per state word. Every PBKDF2 kernel takes
 * the precomputed inner and outer key pad states plus per-lane arrays of the running U and the
 * accumulated T, and updates both in place for the given number of iterations. On targets other
 * than x86-64 the accelerated entry points forward to the portable code and report themselves
 * unavailable.
 */
#include "crypto/ZAsha1.h"

#include "crypto/ZACpuFeatures.h"
#include "crypto/ZASecureZero.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
// ZA_SHA_X86 gates every intrinsic kernel; on other targets the same names are defined further
// down as forwards to portable code, so callers use one set of functions everywhere.
#define ZA_SHA_X86 1
#endif

namespace za {

namespace sha1_detail {

namespace {

// Called here only with counts 1, 5 and 30, so neither shift reaches 32.
inline uint32_t Rol(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// SHA-1 reads message words big-endian: bytes 01 02 03 04 give 0x01020304.
inline uint32_t LoadBE(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// One compression over the 16 message words w (destroyed).
void CompressWords(uint32_t s[5], uint32_t w[16]) {
    // Works on copies of the state and adds them back at the end (the feed-forward), so repeated
    // calls chain the state over consecutive blocks.
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t wi;
        if (i < 16) {
            wi = w[i];
        } else {
            // w is a ring of 16 words: (i+13)&15, (i+8)&15, (i+2)&15 and i&15 are the slots of
            // words i-3, i-8, i-14 and i-16, so each new word overwrites the oldest.
            wi = Rol(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
            w[i & 15] = wi;
        }
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t tmp = Rol(a, 5) + f + e + k + wi;
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = tmp;
    }
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
}

// Message words of a block that holds one 20-byte digest as the whole of a
// 84-byte message (64 bytes of key pad before it): PBKDF2 iterations.
inline void DigestBlockWords(const uint32_t h[5], uint32_t w[16]) {
    // The state words go in unchanged because they already are the big-endian words of the digest
    // bytes; word 5 starts the padding, words 6..14 (including the upper length word) stay zero,
    // and word 15 is the bit length 672 of the 84-byte message.
    for (int i = 0; i < 5; ++i)
        w[i] = h[i];
    w[5] = 0x80000000u;
    for (int i = 6; i < 15; ++i)
        w[i] = 0;
    w[15] = (64 + 20) * 8;
}

#if ZA_SHA_X86
// Gives single functions SHA-NI code generation without raising the target of the whole file; they
// may run only after ShaNiAvailable has returned true.
#define ZA_TARGET_SHA __attribute__((target("sha,sse4.1,ssse3")))
#define ZA_SHA_INLINE __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline

// One group of four rounds (G = 0..19) for N interleaved lanes. MSG[l][G%4]
// holds the words 4G..4G+3 of lane l; the message schedule for the later
// groups is advanced alongside.
template <int N, int G>
ZA_SHA_INLINE void Group(__m128i (&abcd)[N], __m128i (&e0)[N], __m128i (&e1)[N],
                         __m128i (&msg)[N][4]) {
#pragma GCC unroll 4
    // The lane loop inside each group places the instructions of N independent lanes side by side.
    for (int l = 0; l < N; ++l) {
        // The E inputs of consecutive groups alternate between e0 and e1: eoth saves this group's
        // incoming abcd, from which sha1nexte in the next group derives its E as rotated A plus
        // message words.
        __m128i& ecur = (G % 2) ? e1[l] : e0[l];
        __m128i& eoth = (G % 2) ? e0[l] : e1[l];
        // Group 0 has no previous A to rotate, so the first message words are added to the state's
        // E directly.
        if constexpr (G == 0)
            ecur = _mm_add_epi32(ecur, msg[l][0]);
        else
            ecur = _mm_sha1nexte_epu32(ecur, msg[l][G % 4]);
        eoth = abcd[l];
        // The schedule works ahead in the four-register ring: msg1 starts the words of group G+3,
        // the xor adds the next term for group G+2, msg2 finishes group G+1; each range stops
        // where no later group needs it.
        if constexpr (G >= 3 && G <= 18)
            msg[l][(G + 1) % 4] = _mm_sha1msg2_epu32(msg[l][(G + 1) % 4], msg[l][G % 4]);
        // G / 5 selects function and constant: groups 0..4, 5..9, 10..14 and 15..19 are rounds
        // 0-19, 20-39, 40-59 and 60-79.
        abcd[l] = _mm_sha1rnds4_epu32(abcd[l], ecur, G / 5);
        if constexpr (G >= 1 && G <= 16)
            msg[l][(G - 1) % 4] = _mm_sha1msg1_epu32(msg[l][(G - 1) % 4], msg[l][G % 4]);
        if constexpr (G >= 2 && G <= 17)
            msg[l][(G - 2) % 4] = _mm_xor_si128(msg[l][(G - 2) % 4], msg[l][G % 4]);
    }
}

template <int N, int... G>
ZA_SHA_INLINE void AllGroups(__m128i (&abcd)[N], __m128i (&e0)[N], __m128i (&e1)[N],
                             __m128i (&msg)[N][4], std::integer_sequence<int, G...>) {
    (Group<N, G>(abcd, e0, e1, msg), ...);
}

// Compresses one block per lane: abcd / e hold the state (A in the top
// dword; E in the top dword of e with zeros below) and are updated.
template <int N>
ZA_SHA_INLINE void Rounds(__m128i (&abcd)[N], __m128i (&e)[N], __m128i (&msg)[N][4]) {
    // saveAbcd keeps the chaining value for the feed-forward; after group 19, e0 holds the abcd
    // from before it, so the final sha1nexte yields rotated A plus the incoming E, completing E's
    // feed-forward.
    __m128i saveAbcd[N], e1[N];
#pragma GCC unroll 4
    for (int l = 0; l < N; ++l) {
        saveAbcd[l] = abcd[l];
        e1[l] = _mm_setzero_si128();
    }
    __m128i e0[N];
#pragma GCC unroll 4
    for (int l = 0; l < N; ++l)
        e0[l] = e[l];
    AllGroups<N>(abcd, e0, e1, msg, std::make_integer_sequence<int, 20>{});
#pragma GCC unroll 4
    for (int l = 0; l < N; ++l) {
        e[l] = _mm_sha1nexte_epu32(e0[l], e[l]);
        abcd[l] = _mm_add_epi32(abcd[l], saveAbcd[l]);
    }
}

// A sits in dword 3 and D in dword 0, the order sha1rnds4 uses; StateE places E in dword 3 with
// zeros below, the form sha1nexte adds into.
ZA_TARGET_SHA inline __m128i StateAbcd(const uint32_t s[5]) {
    return _mm_set_epi32(static_cast<int>(s[0]), static_cast<int>(s[1]), static_cast<int>(s[2]),
                         static_cast<int>(s[3]));
}
ZA_TARGET_SHA inline __m128i StateE(const uint32_t s[5]) {
    return _mm_set_epi32(static_cast<int>(s[4]), 0, 0, 0);
}
ZA_TARGET_SHA inline void StoreState(uint32_t s[5], __m128i abcd, __m128i e) {
    // Reverses StateAbcd and StateE: dword 3 is A, dword 0 is D, E comes from dword 3 of e.
    s[0] = static_cast<uint32_t>(_mm_extract_epi32(abcd, 3));
    s[1] = static_cast<uint32_t>(_mm_extract_epi32(abcd, 2));
    s[2] = static_cast<uint32_t>(_mm_extract_epi32(abcd, 1));
    s[3] = static_cast<uint32_t>(_mm_extract_epi32(abcd, 0));
    s[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

template <int N>
ZA_TARGET_SHA void IterateShaNiN(const uint32_t istate[5], const uint32_t ostate[5],
                                 uint32_t (*u)[5], uint32_t (*t)[5], int32_t rounds) {
    // istate and ostate are the states after HMAC's inner and outer 64-byte key pad, so each
    // iteration needs one block per hash over the 20-byte message alone.
    const __m128i iAbcd = StateAbcd(istate), iE = StateE(istate);
    const __m128i oAbcd = StateAbcd(ostate), oE = StateE(ostate);
    // With _mm_set_epi32 listing the top dword first, pad puts 0x80000000 in word 5 beside E as
    // word 4, len puts 672 in word 15, and words 8..14 are zero: the block DigestBlockWords
    // builds.
    const __m128i pad = _mm_set_epi32(0, static_cast<int>(0x80000000u), 0, 0);
    const __m128i len = _mm_set_epi32(0, 0, 0, (64 + 20) * 8);
    __m128i uAbcd[N], uE[N], tAbcd[N], tE[N];
#pragma GCC unroll 4
    for (int l = 0; l < N; ++l) {
        uAbcd[l] = StateAbcd(u[l]);
        uE[l] = StateE(u[l]);
        tAbcd[l] = StateAbcd(t[l]);
        tE[l] = StateE(t[l]);
    }
    // One pass is one PBKDF2 iteration: U becomes HMAC of the previous U through two compressions,
    // then T ^= U.
    for (int32_t r = 0; r < rounds; ++r) {
        __m128i abcd[N], e[N], msg[N][4];
// Inner hash: key pad state, then the previous U as the message.
#pragma GCC unroll 4
        for (int l = 0; l < N; ++l) {
            msg[l][0] = uAbcd[l];
            msg[l][1] = _mm_or_si128(uE[l], pad);
            msg[l][2] = _mm_setzero_si128();
            msg[l][3] = len;
            abcd[l] = iAbcd;
            e[l] = iE;
        }
        Rounds<N>(abcd, e, msg);
// Outer hash over the inner digest.
#pragma GCC unroll 4
        for (int l = 0; l < N; ++l) {
            // Rounds leaves the inner digest in the layout a message needs (A in the top dword as
            // word 0, E on top of e as word 4), so the outer hash takes it without shuffles.
            msg[l][0] = abcd[l];
            msg[l][1] = _mm_or_si128(e[l], pad);
            msg[l][2] = _mm_setzero_si128();
            msg[l][3] = len;
            abcd[l] = oAbcd;
            e[l] = oE;
        }
        Rounds<N>(abcd, e, msg);
#pragma GCC unroll 4
        for (int l = 0; l < N; ++l) {
            uAbcd[l] = abcd[l];
            uE[l] = e[l];
            tAbcd[l] = _mm_xor_si128(tAbcd[l], abcd[l]);
            tE[l] = _mm_xor_si128(tE[l], e[l]);
        }
    }
#pragma GCC unroll 4
    // The last U goes back to u and the accumulated T to t, so both stay valid input for a further
    // call.
    for (int l = 0; l < N; ++l) {
        StoreState(u[l], uAbcd[l], uE[l]);
        StoreState(t[l], tAbcd[l], tE[l]);
    }
}

// PBKDF2 lanes in the vector ALU: word i of 4, 8 or 16 lanes shares one
// xmm, ymm or zmm register; rotates and the round functions are single
// AVX-512 instructions. The message of every compression is a 20-byte
// digest followed by constant padding, so most schedule words fold to
// constants. The rounds are written once over the register type V; the
// helpers below give the few operations they need for each width.
#define ZA_TARGET_AVX512 __attribute__((target("avx512f,avx512vl")))
#define ZA_AVX512_INLINE __attribute__((target("avx512f,avx512vl"), always_inline)) inline

// 4 for __m128i, 8 for __m256i, 16 for __m512i.
template <class V> constexpr int kVecLanes = static_cast<int>(sizeof(V) / sizeof(uint32_t));

// Each helper chooses its instruction by register size at compile time; all need AVX-512F with VL,
// so they may run only after Avx512Available has returned true.
template <int N, class V> ZA_AVX512_INLINE V VRol(V x) {
    if constexpr (sizeof(V) == 16)
        return _mm_rol_epi32(x, N);
    else if constexpr (sizeof(V) == 32)
        return _mm256_rol_epi32(x, N);
    else // (the unmasked form trips GCC 12's uninitialized-use warning)
        return _mm512_maskz_rol_epi32(static_cast<__mmask16>(0xFFFF), x, N);
}
template <class V> ZA_AVX512_INLINE V VAdd(V a, V b) {
    if constexpr (sizeof(V) == 16)
        return _mm_add_epi32(a, b);
    else if constexpr (sizeof(V) == 32)
        return _mm256_add_epi32(a, b);
    else
        return _mm512_add_epi32(a, b);
}
template <class V> ZA_AVX512_INLINE V VSet(uint32_t v) {
    const int i = static_cast<int>(v);
    if constexpr (sizeof(V) == 16)
        return _mm_set1_epi32(i);
    else if constexpr (sizeof(V) == 32)
        return _mm256_set1_epi32(i);
    else
        return _mm512_set1_epi32(i);
}
// The bitwise function of three inputs whose truth table is F.
template <int F, class V> ZA_AVX512_INLINE V VTernary(V a, V b, V c) {
    // The tables used below, 0xCA, 0x96 and 0xE8, give bit for bit the choose, parity and majority
    // functions of CompressWords.
    if constexpr (sizeof(V) == 16)
        return _mm_ternarylogic_epi32(a, b, c, F);
    else if constexpr (sizeof(V) == 32)
        return _mm256_ternarylogic_epi32(a, b, c, F);
    else
        return _mm512_ternarylogic_epi32(a, b, c, F);
}

// One compression of the block (h[0..4], 0x80000000, 0 x 9, 672) into
// the state iv; result in out.
template <class V>
ZA_AVX512_INLINE void VCompressDigestBlock(const V iv[5], const V h[5], V out[5]) {
    V w[16];
    for (int i = 0; i < 5; ++i)
        w[i] = h[i];
    w[5] = VSet<V>(0x80000000u);
    for (int i = 6; i < 15; ++i)
        w[i] = VSet<V>(0);
    w[15] = VSet<V>((64 + 20) * 8);
    V a = iv[0], b = iv[1], c = iv[2], d = iv[3], e = iv[4];
#pragma GCC unroll 80
    for (int i = 0; i < 80; ++i) {
        V wi;
        if (i < 16) {
            wi = w[i];
        } else {
            // Plain xors, so that the zero and constant words fold away.
            wi = VRol<1>(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15]);
            w[i & 15] = wi;
        }
        V f;
        uint32_t k;
        if (i < 20) {
            f = VTernary<0xCA>(b, c, d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = VTernary<0x96>(b, c, d);
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = VTernary<0xE8>(b, c, d);
            k = 0x8F1BBCDCu;
        } else {
            f = VTernary<0x96>(b, c, d);
            k = 0xCA62C1D6u;
        }
        const V t = VAdd(VAdd(VAdd(e, VAdd(wi, VSet<V>(k))), f), VRol<5>(a));
        e = d;
        d = c;
        c = VRol<30>(b);
        b = a;
        a = t;
    }
    out[0] = VAdd(iv[0], a);
    out[1] = VAdd(iv[1], b);
    out[2] = VAdd(iv[2], c);
    out[3] = VAdd(iv[3], d);
    out[4] = VAdd(iv[4], e);
}

// Up to kVecLanes<V> lanes in one register each word; unused lanes run on
// zeros and are dropped.
template <class V>
ZA_TARGET_AVX512 void IterateVectorGroup(const uint32_t istate[5], const uint32_t ostate[5],
                                         uint32_t (*u)[5], uint32_t (*t)[5], int lanes,
                                         int32_t rounds) {
    // Loading transposes: word i of lane l becomes element l of register i. Lanes beyond `lanes`
    // start from zeros, are computed alongside, and are never written back.
    constexpr int W = kVecLanes<V>;
    uint32_t lane[W];
    V is[5], os[5], uv[5], tv[5];
    for (int i = 0; i < 5; ++i) {
        is[i] = VSet<V>(istate[i]);
        os[i] = VSet<V>(ostate[i]);
        for (int l = 0; l < W; ++l)
            lane[l] = l < lanes ? u[l][i] : 0;
        std::memcpy(&uv[i], lane, sizeof lane);
        for (int l = 0; l < W; ++l)
            lane[l] = l < lanes ? t[l][i] : 0;
        std::memcpy(&tv[i], lane, sizeof lane);
    }
    for (int32_t r = 0; r < rounds; ++r) {
        V inner[5];
        VCompressDigestBlock(is, uv, inner);
        VCompressDigestBlock(os, inner, uv);
        for (int i = 0; i < 5; ++i)
            tv[i] ^= uv[i];
    }
    for (int i = 0; i < 5; ++i) {
        std::memcpy(lane, &uv[i], sizeof lane);
        for (int l = 0; l < lanes; ++l)
            u[l][i] = lane[l];
        std::memcpy(lane, &tv[i], sizeof lane);
        for (int l = 0; l < lanes; ++l)
            t[l][i] = lane[l];
    }
    // lane last held words of T, derived key material, so it is wiped before the frame is
    // released.
    SecureZero(lane, sizeof lane);
}

template <class V>
void IterateVector(const uint32_t istate[5], const uint32_t ostate[5], uint32_t (*u)[5],
                   uint32_t (*t)[5], int lanes, int32_t rounds) {
    // Splits the lanes into register-width groups: 10 lanes with __m128i run as 4, 4 and 2, the
    // last group with two zero lanes.
    while (lanes > 0) {
        const int n = lanes >= kVecLanes<V> ? kVecLanes<V> : lanes;
        IterateVectorGroup<V>(istate, ostate, u, t, n, rounds);
        u += n;
        t += n;
        lanes -= n;
    }
}
#endif

} // namespace

void CompressPortable(uint32_t state[5], const uint8_t* blocks, size_t n) {
    // Each 64-byte block is loaded as 16 big-endian words and compressed into state, in order.
    for (size_t b = 0; b < n; ++b, blocks += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = LoadBE(blocks + 4 * i);
        CompressWords(state, w);
    }
}

void Pbkdf2IteratePortable(const uint32_t istate[5], const uint32_t ostate[5], uint32_t (*u)[5],
                           uint32_t (*t)[5], int lanes, int32_t rounds) {
    // Lanes run one after another; each iteration costs two compressions, the inner from istate
    // over the previous U, the outer from ostate over the inner digest.
    for (int l = 0; l < lanes; ++l) {
        for (int32_t r = 0; r < rounds; ++r) {
            uint32_t w[16], s[5];
            std::memcpy(s, istate, sizeof s);
            DigestBlockWords(u[l], w);
            CompressWords(s, w);
            DigestBlockWords(s, w);
            // u[l] takes the outer state and is compressed in place into the new U; w was just
            // rebuilt from the inner digest s.
            std::memcpy(u[l], ostate, sizeof s);
            CompressWords(u[l], w);
            for (int i = 0; i < 5; ++i)
                t[l][i] ^= u[l][i];
        }
    }
}

#if ZA_SHA_X86
ZA_TARGET_SHA void CompressShaNi(uint32_t state[5], const uint8_t* blocks, size_t n) {
    // The mask reverses all 16 bytes, so bytes 0..3 of a block land big-endian in the top dword,
    // the word order Rounds expects.
    const __m128i mask = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
    __m128i abcd[1] = {StateAbcd(state)}, e[1] = {StateE(state)};
    for (size_t b = 0; b < n; ++b, blocks += 64) {
        __m128i msg[1][4];
        for (int i = 0; i < 4; ++i)
            msg[0][i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), mask);
        Rounds<1>(abcd, e, msg);
    }
    StoreState(state, abcd[0], e[0]);
}

void Pbkdf2IterateShaNi(const uint32_t istate[5], const uint32_t ostate[5], uint32_t (*u)[5],
                        uint32_t (*t)[5], int lanes, int32_t rounds) {
    while (lanes > 0) {
        // Four lanes is the widest interleave instantiated: 6 lanes run as 4 then 2.
        const int n = lanes >= 4 ? 4 : lanes;
        switch (n) {
        case 4:
            IterateShaNiN<4>(istate, ostate, u, t, rounds);
            break;
        case 3:
            IterateShaNiN<3>(istate, ostate, u, t, rounds);
            break;
        case 2:
            IterateShaNiN<2>(istate, ostate, u, t, rounds);
            break;
        default:
            IterateShaNiN<1>(istate, ostate, u, t, rounds);
            break;
        }
        u += n;
        t += n;
        lanes -= n;
    }
}

// The SHA-NI code also uses SSE4.1 extracts and SSSE3 byte shuffles, so all three features must be
// present.
bool ShaNiAvailable() {
    const auto& f = CpuFeatures();
    return f.SHA && f.SSE41 && f.SSSE3;
}

void Pbkdf2IterateAvx512(const uint32_t istate[5], const uint32_t ostate[5], uint32_t (*u)[5],
                         uint32_t (*t)[5], int lanes, int32_t rounds) {
    IterateVector<__m128i>(istate, ostate, u, t, lanes, rounds);
}

void Pbkdf2IterateAvx512x8(const uint32_t istate[5], const uint32_t ostate[5], uint32_t (*u)[5],
                           uint32_t (*t)[5], int lanes, int32_t rounds) {
    IterateVector<__m256i>(istate, ostate, u, t, lanes, rounds);
}

void Pbkdf2IterateAvx512x16(const uint32_t istate[5], const uint32_t ostate[5], uint32_t (*u)[5],
                            uint32_t (*t)[5], int lanes, int32_t rounds) {
    IterateVector<__m512i>(istate, ostate, u, t, lanes, rounds);
}

bool Avx512Available() {
    return CpuFeatures().AVX512;
}
#else
// Without x86-64 every accelerated entry point runs portable code and both availability checks
// return false, so dispatch always ends in the portable path.
void Pbkdf2IterateAvx512(const uint32_t istate[5], const uint32_t ostate[5], uint32_t (*u)[5],
                         uint32_t (*t)[5], int lanes, int32_t rounds) {
    Pbkdf2IteratePortable(istate, ostate, u, t, lanes, rounds);
}
void Pbkdf2IterateAvx512x8(const uint32_t istate[5], const uint32_t ostate[5], uint32_t (*u)[5],
                           uint32_t (*t)[5], int lanes, int32_t rounds) {
    Pbkdf2IteratePortable(istate, ostate, u, t, lanes, rounds);
}
void Pbkdf2IterateAvx512x16(const uint32_t istate[5], const uint32_t ostate[5], uint32_t (*u)[5],
                            uint32_t (*t)[5], int lanes, int32_t rounds) {
    Pbkdf2IteratePortable(istate, ostate, u, t, lanes, rounds);
}
bool Avx512Available() {
    return false;
}
void CompressShaNi(uint32_t state[5], const uint8_t* blocks, size_t n) {
    CompressPortable(state, blocks, n);
}
void Pbkdf2IterateShaNi(const uint32_t istate[5], const uint32_t ostate[5], uint32_t (*u)[5],
                        uint32_t (*t)[5], int lanes, int32_t rounds) {
    Pbkdf2IteratePortable(istate, ostate, u, t, lanes, rounds);
}
bool ShaNiAvailable() {
    return false;
}
#endif

void CompressBlocks(uint32_t state[5], const uint8_t* blocks, size_t n) {
    // The CPU check runs once, on the first call; a function-local static is initialised once even
    // under concurrent first calls.
    static const bool ni = ShaNiAvailable();
    if (ni)
        CompressShaNi(state, blocks, n);
    else
        CompressPortable(state, blocks, n);
}

// SHA-NI costs the same per lane however many there are; a vector kernel
// call costs about the same for one lane as for a full register. Measured
// on a Xeon with both (1000 iterations): SHA-NI ~70 us per lane, one xmm
// (4 lanes), ymm (8) or zmm (16) call ~200, ~210 and ~240 us. So up to
// three lanes go through SHA-NI, more through the narrowest register that
// holds them; without SHA-NI the vector kernels take every lane count.
void Pbkdf2IterateLanes(const uint32_t istate[5], const uint32_t ostate[5], uint32_t (*u)[5],
                        uint32_t (*t)[5], int lanes, int32_t rounds) {
    // For a chunk of n lanes with both features: n=3 goes to SHA-NI, n=4 to the xmm kernel, n=5 to
    // ymm, n=9 to zmm; with AVX-512 alone even n=1 takes the xmm kernel; with neither, portable
    // code.
    static const bool ni = ShaNiAvailable(), avx512 = Avx512Available();
    while (lanes > 0) {
        const int n = lanes >= Pbkdf2MaxLanes ? Pbkdf2MaxLanes : lanes;
        TPbkdf2LaneFn kernel = Pbkdf2IteratePortable;
        if (avx512 && !(ni && n <= 3))
            kernel = n <= 4   ? Pbkdf2IterateAvx512
                     : n <= 8 ? Pbkdf2IterateAvx512x8
                              : Pbkdf2IterateAvx512x16;
        else if (ni)
            kernel = Pbkdf2IterateShaNi;
        kernel(istate, ostate, u, t, n, rounds);
        u += n;
        t += n;
        lanes -= n;
    }
}

} // namespace sha1_detail

namespace {

// MLen holds the message length in bits as a 64-bit value in host byte order, read and written
// only through memcpy.
uint64_t BitCount(const THashContext& c) {
    uint64_t v;
    std::memcpy(&v, c.MLen, 8);
    return v;
}

// SHA-1's object identifier 1.3.14.3.2.26; the -1 entries fill the fixed array and HLenOID counts
// the six real arcs.
const TOID_Vec kSha1Oid = {1, 3, 14, 3, 2, 26, -1, -1, -1};

const THashDesc kSha1Desc = [] {
    THashDesc d{};
    d.HSig = HashDescSignature;
    d.HDSize = HashDescRecordSize;
    d.HDVersion = HashDescVersion;
    d.HBlockLen = 64;
    d.HDigestlen = 20;
    d.HInit = SHA1Start;
    d.HFinal = SHA1Finish;
    d.HUpdateXL = SHA1AddData;
    d.HAlgNum = SHA1HashId;
    d.HName.Length = 4;
    std::memcpy(d.HName.Chars, "SHA1", 4);
    d.HPtrOID = &kSha1Oid;
    d.HLenOID = 6;
    return d;
}();

} // namespace

const THashDesc& SHA1Desc() {
    return kSha1Desc;
}

void SHA1Start(THashContext& context) {
    // Zeroes buffer, index and bit count before loading the initial state, so a reused context
    // starts clean.
    std::memset(&context, 0, sizeof context);
    std::memcpy(context.Hash, sha1_detail::IV, sizeof sha1_detail::IV);
}

// Non-positive lengths change nothing. Example: with Index 60 and 10 bytes, 4 bytes complete the
// buffer, it is compressed, and the other 6 are stored with Index 6.
void SHA1AddData(THashContext& context, const void* data, int32_t length) {
    if (length <= 0)
        return;
    // The bit count is kept in 64 bits, so totals beyond 4 GiB of input do not wrap.
    const uint64_t bits = BitCount(context) + 8 * static_cast<uint64_t>(length);
    std::memcpy(context.MLen, &bits, 8);
    const auto* p = static_cast<const uint8_t*>(data);
    size_t n = static_cast<size_t>(length);
    // An Index outside 0..63 is taken as 0.
    size_t idx = context.Index >= 0 && context.Index < 64 ? static_cast<size_t>(context.Index) : 0;
    if (idx > 0) {
        const size_t take = n < 64 - idx ? n : 64 - idx;
        std::memcpy(context.Buffer + idx, p, take);
        idx += take;
        p += take;
        n -= take;
        if (idx < 64) {
            context.Index = static_cast<int32_t>(idx);
            return;
        }
        sha1_detail::CompressBlocks(context.Hash, context.Buffer, 1);
        idx = 0;
    }
    // Whole blocks are compressed straight from the caller's data without passing through the
    // buffer.
    if (n >= 64) {
        sha1_detail::CompressBlocks(context.Hash, p, n / 64);
        p += n / 64 * 64;
        n %= 64;
    }
    std::memcpy(context.Buffer, p, n);
    context.Index = static_cast<int32_t>(n);
}

void SHA1Finish(THashContext& context, THashDigest& digest) {
    size_t idx = context.Index >= 0 && context.Index < 64 ? static_cast<size_t>(context.Index) : 0;
    context.Buffer[idx++] = 0x80;
    // Index 55 puts 0x80 at 55 and the length at 56..63, one compression; Index 56 puts 0x80 at
    // 56, leaving no room, so this block is zero-filled and compressed and the length goes into a
    // second block.
    if (idx > 56) {
        std::memset(context.Buffer + idx, 0, 64 - idx);
        sha1_detail::CompressBlocks(context.Hash, context.Buffer, 1);
        idx = 0;
    }
    std::memset(context.Buffer + idx, 0, 56 - idx);
    const uint64_t bits = BitCount(context);
    // The bit count is written big-endian, most significant byte first.
    for (int i = 0; i < 8; ++i)
        context.Buffer[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    sha1_detail::CompressBlocks(context.Hash, context.Buffer, 1);
    // Clearing first leaves any bytes of THashDigest after the 20 written here at zero.
    digest.fill(0);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<uint8_t>(context.Hash[i] >> (24 - 8 * j));
    // The context is wiped because state and buffer derive from the message; with its state zeroed
    // it needs SHA1Start again before reuse.
    std::memset(&context, 0, sizeof context);
}

} // namespace za

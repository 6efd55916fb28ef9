/*
 * Exercises the hash layer: the descriptor registry, SHA-1 with its accelerated compression and
 * PBKDF2 lane kernels, HMAC-SHA1, PBKDF2-HMAC-SHA1 in its single, reference, batch and
 * generic-descriptor forms, and the TPBKDF2 class. Sha1Hex, HmacHex and Pbkdf2Hex wrap the start,
 * add and finish calls into one hex string, so most tests compare against published vectors or
 * against a slower reference routine. LaneKernelsHere lists only the kernels the processor
 * supports, and the lane and batch tests run each of them. Registry tests add descriptors to
 * shared slots and keep them in static storage.
 */
#include "crypto/ZAHash.h"
#include "crypto/ZAKeyDeriv.h"
#include "crypto/ZAPBKDF_2.h"
#include "crypto/ZAhmac.h"
#include "crypto/ZApb_kdf.h"
#include "crypto/ZAsha1.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace za {
namespace {

using test::Bytes;
using test::FromHex;
using test::RandomBytes;
using test::ToHex;

// Looks SHA-1 up by identifier rather than calling SHA1Desc() directly, so every digest check also
// goes through the registry; only the first 20 bytes of the digest buffer are printed.
std::string Sha1Hex(const void* data, size_t n) {
    THashDigest d;
    HashOfBuffer(FindHashDescById(SHA1HashId), d, data, static_cast<int32_t>(n));
    return ToHex(d.data(), 20);
}

// outLen truncates the printed MAC, as the 12-byte RFC 2202 case needs; the key length is cast to
// 16 bits, so keys must stay below 65536 bytes.
std::string HmacHex(const std::vector<uint8_t>& key, const std::vector<uint8_t>& msg,
                    size_t outLen = 20) {
    THMAC_Context c;
    HMACStart(c, FindHashDescByName("SHA1"), key.data(), static_cast<uint16_t>(key.size()));
    HMACAddData(c, msg.data(), static_cast<int32_t>(msg.size()));
    THashDigest mac;
    HMACFinish(c, mac);
    return ToHex(mac.data(), outLen);
}

// ---------------------------------------------------------------- registry

THashDesc CopyOfSha1(uint32_t algNum, const char* name) {
    // Returns a full SHA-1 descriptor with only the algorithm number and name changed; callers
    // break one further field on the copy, so a refusal can be tied to that field. The name is
    // copied without a terminator, its length kept in HName.Length.
    THashDesc d = SHA1Desc();
    d.HAlgNum = algNum;
    d.HName.Length = static_cast<uint8_t>(std::strlen(name));
    std::memcpy(d.HName.Chars, name, d.HName.Length);
    return d;
}

TEST(HashRegistry, Sha1IsRegisteredUnderThreeAndByName) {
    PHashDesc d = FindHashDescById(SHA1HashId);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d, &SHA1Desc());
    EXPECT_EQ(d->HSig, 0x3D7A);
    EXPECT_EQ(d->HDSize, HashDescRecordSize);
    EXPECT_EQ(d->HDVersion, 0x00010003u);
    EXPECT_EQ(d->HBlockLen, 64);
    EXPECT_EQ(d->HDigestlen, 20);
    EXPECT_EQ(d->HLenOID, 6);
    EXPECT_EQ((*d->HPtrOID)[5], 26);
    EXPECT_EQ((*d->HPtrOID)[6], -1);
    // Name lookup ignores case but not punctuation: "sha1" and "Sha1" find the descriptor, "SHA-1"
    // does not.
    EXPECT_EQ(FindHashDescByName("sha1"), d);
    EXPECT_EQ(FindHashDescByName("Sha1"), d);
    EXPECT_EQ(FindHashDescByName("SHA-1"), nullptr);
    // Identifiers without a registered descriptor, negative and zero included, give nullptr.
    for (int32_t id : {-1, 0, 2, 4, 8, 9})
        EXPECT_EQ(FindHashDescById(id), nullptr) << id;
}

TEST(HashRegistry, RefusedDescriptorsLeaveTheSlotAsItWas) {
    // Static because the registry keeps the pointer it is given, as the &longName check below
    // shows, so these must outlive the test.
    static THashDesc wrongAlg = CopyOfSha1(7, "WRONGALG");
    static THashDesc wrongVersion = CopyOfSha1(7, "WRONGVER");
    wrongVersion.HDVersion = 0x00010002;
    static THashDesc wrongSize = CopyOfSha1(7, "WRONGSIZE");
    wrongSize.HDSize = 80;
    static THashDesc wrongSig = CopyOfSha1(7, "WRONGSIG");
    wrongSig.HSig = 0x1234;
    // Refused because identifier 8 does not match the descriptor's own HAlgNum of 7; the next
    // three differ from SHA-1 only in version, record size and signature, and nullptr is refused
    // too.
    RegisterHashDesc(8, &wrongAlg); // HAlgNum 7 under identifier 8
    RegisterHashDesc(7, &wrongVersion);
    RegisterHashDesc(7, &wrongSize);
    RegisterHashDesc(7, &wrongSig);
    RegisterHashDesc(7, nullptr);
    EXPECT_EQ(FindHashDescById(7), nullptr);
    EXPECT_EQ(FindHashDescById(8), nullptr);
    static THashDesc overSha1 = CopyOfSha1(3, "OTHER");
    overSha1.HDVersion = 0;
    // A faulty descriptor cannot displace a good one either: slot 3 still holds SHA-1 afterwards.
    RegisterHashDesc(3, &overSha1);
    EXPECT_EQ(FindHashDescById(3), &SHA1Desc());
}

TEST(HashRegistry, NameLookupComparesTheFirstNineteenCharacters) {
    static THashDesc longName = CopyOfSha1(6, "ABCDEFGHIJKLMNOPQRS"); // 19 characters
    RegisterHashDesc(6, &longName);
    ASSERT_EQ(FindHashDescById(6), &longName);
    // Only the first 19 characters count and case is ignored, so a longer query that matches them
    // finds the descriptor, while an 18-character query does not.
    EXPECT_EQ(FindHashDescByName("abcdefghijklmnopqrsTUVWXYZ"), &longName);
    EXPECT_EQ(FindHashDescByName("abcdefghijklmnopqr"), nullptr);
}

// ---------------------------------------------------------------- SHA-1

TEST(Sha1, Fips180Vectors) {
    struct Case {
        std::string msg;
        const char* digest;
    };
    const Case cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopqrsmnopqrstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sha1Hex(c.msg.data(), c.msg.size()), c.digest) << c.msg;
}

TEST(Sha1, MillionAAndPiecewiseFeeding) {
    const std::string a(1000000, 'a');
    EXPECT_EQ(Sha1Hex(a.data(), a.size()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // Piece sizes sit around the 64-byte block: 55 is the most bytes that still leave room for
    // padding and length in one block, 63 and 65 straddle it, and 1 feeds a byte at a time.
    for (size_t piece : {1, 55, 63, 64, 65, 1000}) {
        THashContext c;
        SHA1Start(c);
        for (size_t at = 0; at < a.size(); at += piece)
            SHA1AddData(c, a.data() + at, static_cast<int32_t>(std::min(piece, a.size() - at)));
        THashDigest d;
        SHA1Finish(c, d);
        EXPECT_EQ(ToHex(d.data(), 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f") << piece;
        // THashDigest is longer than a SHA-1 digest, and the bytes past the 20th must hold zero
        // after SHA1Finish.
        for (size_t i = 20; i < d.size(); ++i)
            ASSERT_EQ(d[i], 0);
    }
}

TEST(Sha1, AcceleratedKernelsEqualPortable) {
    if (!sha1_detail::ShaNiAvailable())
        GTEST_SKIP() << "no SHA extensions here";
    // 37 blocks of 64 bytes; both kernels start from the same five-word IV and must end in the
    // same state.
    const auto data = RandomBytes(64 * 37, 11);
    uint32_t a[5], b[5];
    std::memcpy(a, sha1_detail::IV, 20);
    std::memcpy(b, sha1_detail::IV, 20);
    sha1_detail::CompressPortable(a, data.data(), 37);
    sha1_detail::CompressShaNi(b, data.data(), 37);
    EXPECT_EQ(0, std::memcmp(a, b, 20));
}

// The PBKDF2 lane kernels of this processor, each of which must give what
// the portable loop gives for any lane count (the vector ones for partly
// filled registers and for more lanes than one register holds).
struct TLaneKernel {
    const char* name;
    sha1_detail::TPbkdf2LaneFn fn;
};
// The portable loop and the run-time pick are always listed; SHA-NI and the three AVX-512 widths
// are listed only when the processor reports them.
std::vector<TLaneKernel> LaneKernelsHere() {
    std::vector<TLaneKernel> k = {{"portable", sha1_detail::Pbkdf2IteratePortable},
                                  {"picked", sha1_detail::Pbkdf2IterateLanes}};
    if (sha1_detail::ShaNiAvailable())
        k.push_back({"SHA-NI", sha1_detail::Pbkdf2IterateShaNi});
    if (sha1_detail::Avx512Available()) {
        k.push_back({"AVX-512 xmm", sha1_detail::Pbkdf2IterateAvx512});
        k.push_back({"AVX-512 ymm", sha1_detail::Pbkdf2IterateAvx512x8});
        k.push_back({"AVX-512 zmm", sha1_detail::Pbkdf2IterateAvx512x16});
    }
    return k;
}

TEST(Sha1, LaneKernelsEqualPortableForEveryLaneCount) {
    // Three more than twice Pbkdf2MaxLanes, so the counts cover partly filled groups, exact
    // multiples and a spill past two full groups.
    constexpr int kLanes = 2 * sha1_detail::Pbkdf2MaxLanes + 3;
    const auto seed = RandomBytes(40 + kLanes * 20, 12);
    uint32_t is[5], os[5], u0[kLanes][5];
    std::memcpy(is, seed.data(), 20);
    std::memcpy(os, seed.data() + 20, 20);
    std::memcpy(u0, seed.data() + 40, sizeof u0);
    // Each round count and each lane count from 1 to kLanes is compared in both arrays, whole
    // arrays included, against the portable result.
    for (int32_t rounds : {0, 1, 9}) {
        for (int lanes = 1; lanes <= kLanes; ++lanes) {
            uint32_t uRef[kLanes][5], tRef[kLanes][5];
            std::memcpy(uRef, u0, sizeof u0);
            std::memcpy(tRef, u0, sizeof u0);
            sha1_detail::Pbkdf2IteratePortable(is, os, uRef, tRef, lanes, rounds);
            for (const TLaneKernel& k : LaneKernelsHere()) {
                // (Lanes past the count must stay as they were.)
                uint32_t u[kLanes][5], t[kLanes][5];
                std::memcpy(u, u0, sizeof u0);
                std::memcpy(t, u0, sizeof u0);
                k.fn(is, os, u, t, lanes, rounds);
                EXPECT_EQ(0, std::memcmp(u, uRef, sizeof u)) << k.name << " " << lanes;
                EXPECT_EQ(0, std::memcmp(t, tRef, sizeof t)) << k.name << " " << lanes;
            }
        }
    }
}

// ---------------------------------------------------------------- HMAC

TEST(HmacSha1, Rfc2202Vectors) {
    struct Case {
        std::vector<uint8_t> key, data;
        const char* mac;
        size_t len;
    };
    // The fifth case compares only the first 12 bytes of the MAC; the last two use an 80-byte key,
    // longer than the 64-byte block.
    const Case cases[] = {
        {std::vector<uint8_t>(20, 0x0b), Bytes("Hi There"),
         "b617318655057264e28bc0b6fb378c8ef146be00", 20},
        {Bytes("Jefe"), Bytes("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79", 20},
        {std::vector<uint8_t>(20, 0xaa), std::vector<uint8_t>(50, 0xdd),
         "125d7342b9ac11cd91a39af48aa17b4f63f175d3", 20},
        {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"),
         std::vector<uint8_t>(50, 0xcd), "4c9007f4026250c6bc8414f9bf50c86c2d7235da", 20},
        {std::vector<uint8_t>(20, 0x0c), Bytes("Test With Truncation"), "4c1a03424b55e07fe7f27be1",
         12},
        {std::vector<uint8_t>(80, 0xaa),
         Bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112", 20},
        {std::vector<uint8_t>(80, 0xaa),
         Bytes("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91", 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HmacHex(c.key, c.data, c.len), c.mac);
}

TEST(HmacSha1, KeysOfSixtyFourAndSixtyFiveBytes) {
    const auto msg = Bytes("message");
    const auto k64 = RandomBytes(64, 21), k65 = RandomBytes(65, 22);
    auto digestOf = [](const std::vector<uint8_t>& k) {
        THashDigest d;
        HashOfBuffer(&SHA1Desc(), d, k.data(), static_cast<int32_t>(k.size()));
        return std::vector<uint8_t>(d.begin(), d.begin() + 20);
    };
    EXPECT_EQ(HmacHex(k65, msg), HmacHex(digestOf(k65), msg)); // 65: hashed first
    EXPECT_NE(HmacHex(k64, msg), HmacHex(digestOf(k64), msg)); // 64: used unchanged
    // 64 bytes unchanged: the key block is the key itself, no zero padding.
    auto k64plus0 = k64;
    // For a key shorter than the block a trailing zero would change nothing, since zero padding
    // adds the same byte; at 64 bytes it makes the key 65 long, so the key is hashed and the MAC
    // changes.
    k64plus0.push_back(0);
    EXPECT_NE(HmacHex(k64, msg), HmacHex(k64plus0, msg));
}

TEST(HmacSha1, NoDescriptorDoesNothing) {
    THMAC_Context c;
    HMACStart(c, nullptr, "k", 1);
    EXPECT_EQ(c.phashd, nullptr);
    HMACAddData(c, "x", 1);
    THashDigest mac;
    // Filled with 0x77 so that any write by HMACFinish would show in the first byte.
    mac.fill(0x77);
    HMACFinish(c, mac);
    EXPECT_EQ(mac[0], 0x77);
}

// ---------------------------------------------------------------- PBKDF2

std::string Pbkdf2Hex(const std::string& pw, const std::string& salt, int32_t iter, size_t len) {
    // Lengths are cast to 16 bits, so password, salt and output must each stay below 65536 bytes
    // here.
    std::vector<uint8_t> out(len);
    DerivePBKDF2SHA1(pw.data(), static_cast<uint16_t>(pw.size()), salt.data(),
                     static_cast<uint16_t>(salt.size()), iter, out.data(),
                     static_cast<uint16_t>(len));
    return ToHex(out);
}

TEST(Pbkdf2Sha1, Rfc6070Vectors) {
    struct Case {
        std::string pw, salt;
        int32_t iter;
        size_t len;
        const char* key;
    };
    const Case cases[] = {
        {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
         "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Pbkdf2Hex(c.pw, c.salt, c.iter, c.len), c.key) << c.pw << " " << c.iter;
}

TEST(Pbkdf2Sha1, AesOutputLengthsArePrefixesOfLongerOutput) {
    // 100 bytes is five full 20-byte blocks; 34, 50 and 66 are the AES-128, -192 and -256 lengths
    // named in the batch test, and 19, 21 and 81 fall just short of or past a block edge.
    const std::string full = Pbkdf2Hex("secret", "0123456789abcdef", 1000, 100);
    for (size_t len : {34, 50, 66, 1, 19, 21, 81})
        EXPECT_EQ(Pbkdf2Hex("secret", "0123456789abcdef", 1000, len), full.substr(0, 2 * len))
            << len;
}

TEST(Pbkdf2Sha1, FastDerivationEqualsStraightLoop) {
    PHashDesc sha1 = &SHA1Desc();
    for (uint32_t seed = 0; seed < 12; ++seed) {
        // For example, seed 5 gives a 65-byte password, one past the block, a 35-byte salt, 1 +
        // 185 % 90 = 6 iterations and 16 output bytes.
        const auto pw = RandomBytes(seed * 13 % 150, 100 + seed); // includes > 64 bytes
        const auto salt = RandomBytes(seed * 7 % 40, 200 + seed);
        const int32_t iter = static_cast<int32_t>(1 + seed * 37 % 90);
        const size_t len = 1 + seed * 29 % 130; // 1..7 output blocks
        std::vector<uint8_t> fast(len), ref(len);
        ASSERT_EQ(DerivePBKDF2(sha1, pw.data(), static_cast<uint16_t>(pw.size()), salt.data(),
                               static_cast<uint16_t>(salt.size()), iter, fast.data(),
                               static_cast<uint16_t>(len)),
                  0);
        ASSERT_EQ(kdf_detail::DerivePBKDF2Reference(sha1, pw.data(),
                                                    static_cast<uint16_t>(pw.size()), salt.data(),
                                                    static_cast<uint16_t>(salt.size()), iter,
                                                    ref.data(), static_cast<uint16_t>(len)),
                  0);
        EXPECT_EQ(fast, ref) << "seed " << seed;
    }
}

// Several derivations under one password in one pass: their output blocks
// are lanes of the same kernel calls, so a lane group may hold blocks of
// different salts, of requests of different lengths, and a request may
// straddle two groups. Each must still get exactly its own key.
TEST(Pbkdf2Sha1, BatchEqualsReferenceForEveryKernel) {
    struct Case {
        const char* what;
        std::string password;
        int32_t iterations;
        std::vector<size_t> lengths; // one request each; salts of 16, 12, 8, 0 bytes in turn
    } cases[] = {
        {.what = "one AES-256", .password = "benchpass", .iterations = 1000, .lengths = {66}},
        {.what = "four AES-256 fill 16 lanes",
         .password = "benchpass",
         .iterations = 1000,
         .lengths = {66, 66, 66, 66}},
        {.what = "five AES-256 spill over",
         .password = "pw",
         .iterations = 2,
         .lengths = {66, 66, 66, 66, 66}},
        {.what = "AES-128/192/256 mixed",
         .password = "",
         .iterations = 1000,
         .lengths = {34, 50, 66, 34, 50, 66, 34}},
        {.what = "password longer than the block",
         .password = std::string(100, 'L'),
         .iterations = 1,
         .lengths = {34, 34, 34, 34, 34, 34, 34, 34, 34}},
        {.what = "odd lengths and an empty one",
         .password = std::string(64, 'B'),
         .iterations = 2,
         .lengths = {1, 20, 21, 0, 40, 41, 100, 19}},
        {.what = "one request beyond 16 lanes",
         .password = "x",
         .iterations = 3,
         .lengths = {50, 400, 66}},
        {.what = "no iterations", .password = "x", .iterations = 0, .lengths = {66, 34}},
    };
    // Request i takes saltSizes[i % 4], so the sixth request gets a 12-byte salt and the fifth
    // starts over at 16.
    const size_t saltSizes[] = {16, 12, 8, 0};
    for (const Case& c : cases) {
        const size_t n = c.lengths.size();
        std::vector<std::vector<uint8_t>> salts(n), want(n);
        for (size_t i = 0; i < n; ++i) {
            // Each salt has its own seed, so requests with the same salt size still get different
            // salts.
            salts[i] = RandomBytes(saltSizes[i % 4], static_cast<uint32_t>(300 + i));
            want[i].resize(c.lengths[i]);
            ASSERT_EQ(kdf_detail::DerivePBKDF2Reference(
                          &SHA1Desc(), c.password.data(), static_cast<uint16_t>(c.password.size()),
                          salts[i].data(), static_cast<uint16_t>(salts[i].size()), c.iterations,
                          want[i].data(), static_cast<uint16_t>(want[i].size())),
                      0);
        }
        for (const TLaneKernel& k : LaneKernelsHere()) {
            std::vector<std::vector<uint8_t>> got(n);
            std::vector<kdf_detail::TPBKDF2Request> requests(n);
            for (size_t i = 0; i < n; ++i) {
                // 0xEE marks bytes the batch did not write; a length of 0 gives an empty buffer
                // that must stay empty.
                got[i].assign(c.lengths[i], 0xEE);
                requests[i] = {.Salt = salts[i].data(),
                               .SaltLength = salts[i].size(),
                               .Key = got[i].data(),
                               .KeyLength = got[i].size()};
            }
            // The password length goes in as a size_t here, not cast to 16 bits as in the
            // single-derivation call.
            ASSERT_EQ(kdf_detail::DerivePBKDF2Batch(&SHA1Desc(), c.password.data(),
                                                    c.password.size(), c.iterations, requests,
                                                    k.fn),
                      0);
            for (size_t i = 0; i < n; ++i)
                EXPECT_EQ(got[i], want[i]) << c.what << ", " << k.name << ", request " << i;
        }
    }
}

// A descriptor that is not SHA-1 takes the generic path (same hash routines
// behind another identity here, so the result must still be PBKDF2-HMAC-SHA1).
void WrappedInit(THashContext& c) {
    SHA1Start(c);
}

TEST(Pbkdf2Sha1, GenericDescriptorPathAndResultCodes) {
    // Only HInit differs from SHA1Desc(), so the two derivations below may differ only through the
    // path taken.
    THashDesc other = SHA1Desc();
    other.HInit = WrappedInit;
    std::vector<uint8_t> a(45), b(45);
    // 45 bytes make two full 20-byte blocks and a 5-byte partial one.
    ASSERT_EQ(DerivePBKDF2(&other, "pw", 2, "salt", 4, 7, a.data(), 45), 0);
    ASSERT_EQ(DerivePBKDF2(&SHA1Desc(), "pw", 2, "salt", 4, 7, b.data(), 45), 0);
    EXPECT_EQ(a, b);

    // Result codes: 1 for a missing descriptor, 2 for a descriptor reporting a zero digest length.
    EXPECT_EQ(DerivePBKDF2(nullptr, "pw", 2, "s", 1, 1, a.data(), 20), 1);
    other.HDigestlen = 0;
    EXPECT_EQ(DerivePBKDF2(&other, "pw", 2, "s", 1, 1, a.data(), 20), 2);

    std::vector<uint8_t> z(30, 0xEE);
    // With zero iterations the output is all zero bytes, overwriting the 0xEE fill.
    ASSERT_EQ(DerivePBKDF2(&SHA1Desc(), "pw", 2, "s", 1, 0, z.data(), 30), 0);
    EXPECT_EQ(z, std::vector<uint8_t>(30, 0));
}

// ---------------------------------------------------------------- TPBKDF2

TEST(TPBKDF2Test, KeyBytesAlwaysStartFromTheBeginning) {
    const std::string salt = "NaCl-1234";
    // The salt length 9 matches salt.size(), and GetSaltValue must return exactly those bytes.
    TPBKDF2 k("password", reinterpret_cast<const uint8_t*>(salt.data()), 9, 1000);
    EXPECT_EQ(k.IterationCount(), 1000);
    EXPECT_EQ(k.GetSaltValue(), Bytes(salt));
    std::vector<uint8_t> a, b;
    // Two calls of the same length must return the same bytes, so a call does not continue from
    // where the previous one stopped.
    k.GetKeyBytes(66, a);
    k.GetKeyBytes(66, b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ToHex(a), Pbkdf2Hex("password", salt, 1000, 66));
    // 34 bytes print as 68 hex characters, the start of the 66-byte key.
    EXPECT_EQ(ToHex(k.GetKeyBytes(34)), ToHex(a).substr(0, 68));
}

TEST(TPBKDF2Test, OutputsAboveSixtyFourKiBAreFilledCompletely) {
    const uint8_t salt[4] = {1, 2, 3, 4};
    TPBKDF2 k("pw", salt, 4, 1);
    // 65536 + 40 = 65576 bytes, more than a 16-bit length can hold; its first 40 bytes must equal
    // a short request.
    const auto big = k.GetKeyBytes(65536 + 40);
    const auto small = k.GetKeyBytes(40);
    ASSERT_EQ(big.size(), 65576u);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), big.begin()));
    // The tail continues the PBKDF2 stream instead of being left unfilled.
    std::vector<uint8_t> ref(big.size());
    // DerivePBKDF2Sized takes a size_t length, so it serves as the reference beyond 65535 bytes.
    kdf_detail::DerivePBKDF2Sized(&SHA1Desc(), "pw", 2, salt, 4, 1, ref.data(), ref.size());
    EXPECT_EQ(big, ref);
    // A tail of 20 zero bytes would mean the last block was never written.
    EXPECT_NE(std::vector<uint8_t>(big.end() - 20, big.end()), std::vector<uint8_t>(20, 0));
}

TEST(TPBKDF2Test, RandomSaltNeverHoldsTheByte255AndDiffers) {
    std::set<std::vector<uint8_t>> seen;
    size_t counts[256] = {};
    // 400 salts of 64 bytes make 25,600 bytes, about 100 per value if spread evenly, so a missing
    // 254 or 0 would be unlikely by chance, while 255 must never appear.
    for (int i = 0; i < 400; ++i) {
        TPBKDF2 k("pw", 64, 1000);
        const auto s = k.GetSaltValue();
        ASSERT_EQ(s.size(), 64u);
        for (uint8_t b : s)
            ++counts[b];
        seen.insert(s);
    }
    EXPECT_EQ(counts[255], 0u);
    EXPECT_GT(counts[254], 0u);
    EXPECT_GT(counts[0], 0u);
    EXPECT_EQ(seen.size(), 400u); // salts made in quick succession still differ
}

TEST(TPBKDF2Test, OverlongPasswordIsRefused) {
    // A password of exactly PBKDF2PasswordBufferSize characters is accepted; one more is refused,
    // but only when key bytes are requested, not at construction.
    const std::string longest(PBKDF2PasswordBufferSize, 'p');
    TPBKDF2 ok(longest, 8, 1);
    EXPECT_EQ(ok.GetKeyBytes(20).size(), 20u);
    TPBKDF2 tooLong(longest + "q", 8, 1);
    EXPECT_THROW(tooLong.GetKeyBytes(20), EPasswordTooLong);
    try {
        tooLong.GetKeyBytes(20);
    } catch (const Exception& e) {
        // Catching Exception relies on EPasswordTooLong deriving from it, and the message must
        // contain 32767.
        EXPECT_NE(std::string(e.what()).find("32767"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace za

// Throughput of the encryption layer's kernels next to their portable
// references, and the cost of the key derivation per AES entry.
#include "crypto/ZAAESCryptoTransform.h"
#include "crypto/ZAAesCore.h"
#include "crypto/ZACipher.h"
#include "crypto/ZACrc32.h"
#include "crypto/ZAKeyDeriv.h"
#include "crypto/ZAZipCrypt.h"
#include "crypto/ZAhmac.h"
#include "crypto/ZAsha1.h"

#include "platform/Stream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace za {
namespace {

// One MiB (1,048,576 bytes) is the size of every buffer taken from Data(). It divides evenly into
// the 16-byte AES blocks and the 64-byte SHA-1 blocks, so the kernels below see only whole blocks.
constexpr size_t kMiB = 1 << 20;

// The buffer is built once, on the first call, from a Mersenne Twister seeded with 1, so every
// benchmark and every run sees the same bytes. Later calls return the same vector by reference.
const std::vector<uint8_t>& Data() {
    static const std::vector<uint8_t> d = [] {
        std::vector<uint8_t> v(kMiB);
        std::mt19937 g(1);
        // Only the low byte of each 32-bit output of g is kept.
        for (auto& b : v)
            b = static_cast<uint8_t>(g());
        return v;
    }();
    return d;
}

// Each iteration feeds the previous CRC back in as the starting value, so every call depends on
// the one before it. No final inversion is applied, because only speed is measured.
template <uint32_t (*Fn)(uint32_t, const void*, size_t)> void BM_Crc32(benchmark::State& state) {
    const auto& d = Data();
    uint32_t crc = 0xFFFFFFFF;
    for (auto _ : state) {
        crc = Fn(crc, d.data(), d.size());
        benchmark::DoNotOptimize(crc);
    }
    // Each iteration covers the whole 1 MiB buffer, so the byte count turns the timing into a
    // throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}
// Each fixed kernel is registered beside UpdateCrc32, so the entry point can be compared with
// every kernel on the same data.
BENCHMARK(BM_Crc32<crc32_detail::UpdateCrc32Bytewise>)->Name("Crc32/ByteTable");
BENCHMARK(BM_Crc32<crc32_detail::UpdateCrc32Slicing16>)->Name("Crc32/Slicing16");
BENCHMARK(BM_Crc32<crc32_detail::UpdateCrc32Clmul>)->Name("Crc32/PCLMULQDQ");
BENCHMARK(BM_Crc32<crc32_detail::UpdateCrc32Vpclmul>)->Name("Crc32/VPCLMULQDQ");
BENCHMARK(BM_Crc32<UpdateCrc32>)->Name("Crc32/UpdateCrc32");

template <void (*Fn)(void*, size_t, TZipCryptKeys&)> void BM_ZipCrypt(benchmark::State& state) {
    // Data() is copied because Fn decodes the buffer in place. k is passed by non-const reference
    // and is never reset, so iterations after the first decode earlier output; throughput doesn't
    // depend on the content.
    std::vector<uint8_t> buf = Data();
    TZipCryptKeys k;
    ZipCryptInitKeys("password", k);
    for (auto _ : state) {
        Fn(buf.data(), buf.size(), k);
        // ClobberMemory makes the writes to buf count as observable, so the in-place decode is not
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
}
BENCHMARK(BM_ZipCrypt<zipcrypt_detail::DecodeBufferReference>)
    ->Name("ZipCryptDecode/ByteSerialReference");
BENCHMARK(BM_ZipCrypt<ZipCryptDecodeBuffer>)->Name("ZipCryptDecode/ZipCryptDecodeBuffer");

using CtrFn = void (*)(const uint8_t*, int, uint8_t*, const uint8_t*, uint8_t*, size_t, uint8_t*);
template <CtrFn Fn> void BM_AesCtrKernel(benchmark::State& state) {
    // 240 bytes holds 15 round keys of 16 bytes, the AES-256 schedule of 14 rounds plus one. The
    // nonce starts at zero.
    uint8_t enc[240], dec[240], nonce[16] = {}, last[16];
    // The first bytes of Data() serve as the key, and 14 is the AES-256 round count.
    aes_detail::ExpandKey(Data().data(), 14, enc, dec);
    std::vector<uint8_t> buf = Data();
    for (auto _ : state) {
        // The work is done in place over buf.size() / 16 = 65,536 blocks. nonce is never changed
        // by this code, so every iteration starts from the same counter.
        Fn(enc, 14, nonce, buf.data(), buf.data(), buf.size() / 16, last);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
}
BENCHMARK(BM_AesCtrKernel<aes_detail::CtrBlocksPortable>)->Name("Aes256Ctr/Portable");
BENCHMARK(BM_AesCtrKernel<aes_detail::CtrBlocksNi>)->Name("Aes256Ctr/AESNI");
BENCHMARK(BM_AesCtrKernel<aes_detail::CtrBlocksVaes>)->Name("Aes256Ctr/VAES");

void BM_CipherCtr(benchmark::State& state) {
    std::vector<uint8_t> key(Data().begin(), Data().begin() + 32);
    // The 32-byte key is the first 32 bytes of Data(), and CTR mode is set before the first
    // DecodeBuffer call.
    TCipher_Rijndael aes(key, 32);
    aes.SetMode(cmCTR);
    std::vector<uint8_t> buf = Data();
    for (auto _ : state) {
        // The cast to int32_t is fine for 1 MiB. The same cipher object serves every iteration.
        aes.DecodeBuffer(buf.data(), buf.data(), static_cast<int32_t>(buf.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
}
BENCHMARK(BM_CipherCtr)->Name("Aes256Ctr/TCipher_Rijndael.DecodeBuffer");

template <void (*Fn)(uint32_t*, const uint8_t*, size_t)> void BM_Sha1(benchmark::State& state) {
    // The state starts from arbitrary constants, since only compression speed is timed. s is
    // updated in place and chained across iterations.
    uint32_t s[5] = {1, 2, 3, 4, 5};
    for (auto _ : state) {
        // kMiB / 64 gives 16,384 compression blocks per call.
        Fn(s, Data().data(), kMiB / 64);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMiB));
}
BENCHMARK(BM_Sha1<sha1_detail::CompressPortable>)->Name("Sha1/Portable");
BENCHMARK(BM_Sha1<sha1_detail::CompressShaNi>)->Name("Sha1/SHANI");

void BM_HmacSha1(benchmark::State& state) {
    const auto& d = Data();
    for (auto _ : state) {
        // A fresh context each iteration means each pass times one complete MAC: a 32-byte key, 1
        // MiB of data, then finish.
        THMAC_Context c;
        HMACStart(c, &SHA1Desc(), d.data(), 32);
        HMACAddData(c, d.data(), static_cast<int32_t>(d.size()));
        THashDigest mac;
        HMACFinish(c, mac);
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}
BENCHMARK(BM_HmacSha1)->Name("HmacSha1/1MiB");

// One derivation of an AES-256 entry: 1000 iterations, 66 bytes.
void BM_Pbkdf2Aes256(benchmark::State& state) {
    // 8 is the length of "password". Without SetBytesProcessed the report is time per derivation.
    const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t key[66];
    for (auto _ : state) {
        DerivePBKDF2(&SHA1Desc(), "password", 8, salt, 16, 1000, key, 66);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_Pbkdf2Aes256)->Name("Pbkdf2Aes256/Fast")->Unit(benchmark::kMicrosecond);

void BM_Pbkdf2Aes256Portable(benchmark::State& state) {
    // The straight RFC 2898 loop: HMAC keyed afresh in every iteration.
    const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t key[66];
    for (auto _ : state) {
        // The arguments are identical to BM_Pbkdf2Aes256, so the two timings compare directly.
        kdf_detail::DerivePBKDF2Reference(&SHA1Desc(), "password", 8, salt, 16, 1000, key, 66);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_Pbkdf2Aes256Portable)
    ->Name("Pbkdf2Aes256/StraightLoopReference")
    ->Unit(benchmark::kMicrosecond);

// The lane kernels alone: 999 iterations for 2 (AES-128), 3 and 4 (AES-256)
// lanes, and for 8 and 16 lanes (two or four AES-256 entries under one
// password) where the vector kernels fill ymm and zmm registers.
using LaneFn = sha1_detail::TPbkdf2LaneFn;
// The arrays are sized for Pbkdf2MaxLanes, and the lane count comes from range(0). Passing t to
// DoNotOptimize makes the kernel's output count as used.
template <LaneFn Fn> void BM_Pbkdf2Lanes(benchmark::State& state) {
    const uint32_t is[5] = {1, 2, 3, 4, 5}, os[5] = {6, 7, 8, 9, 10};
    uint32_t u[sha1_detail::Pbkdf2MaxLanes][5] = {}, t[sha1_detail::Pbkdf2MaxLanes][5] = {};
    for (auto _ : state) {
        Fn(is, os, u, t, static_cast<int>(state.range(0)), 999);
        benchmark::DoNotOptimize(t);
    }
}
// Each of the nine lane counts becomes a separate run, including counts between the full register
// widths. This is shared by every lane kernel except Portable.
void LaneCounts(benchmark::internal::Benchmark* b) {
    for (int lanes : {1, 2, 3, 4, 5, 6, 8, 12, 16})
        b->Arg(lanes);
    b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Pbkdf2Lanes<sha1_detail::Pbkdf2IterateShaNi>)
    ->Name("Pbkdf2Lanes/SHANI")
    ->Apply(LaneCounts);
BENCHMARK(BM_Pbkdf2Lanes<sha1_detail::Pbkdf2IterateAvx512>)
    ->Name("Pbkdf2Lanes/AVX512VL")
    ->Apply(LaneCounts);
BENCHMARK(BM_Pbkdf2Lanes<sha1_detail::Pbkdf2IterateAvx512x8>)
    ->Name("Pbkdf2Lanes/AVX512VL-ymm")
    ->Apply(LaneCounts);
BENCHMARK(BM_Pbkdf2Lanes<sha1_detail::Pbkdf2IterateAvx512x16>)
    ->Name("Pbkdf2Lanes/AVX512")
    ->Apply(LaneCounts);
BENCHMARK(BM_Pbkdf2Lanes<sha1_detail::Pbkdf2IterateLanes>)
    ->Name("Pbkdf2Lanes/Picked")
    ->Apply(LaneCounts);
// Portable runs at 4 lanes only.
BENCHMARK(BM_Pbkdf2Lanes<sha1_detail::Pbkdf2IteratePortable>)
    ->Name("Pbkdf2Lanes/Portable")
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond);

// The whole password step of extracting one AES-256 entry, as the pipeline
// calls it: create, Initialize, GenerateKey, LoadFileStorageStartBlock,
// CheckPassword.
void BM_AesEntryPasswordStep(benchmark::State& state) {
    // An encrypting transform, set up once outside the loop, produces the start block, so only the
    // decrypting side is timed.
    TAESCryptoTransform w(256, 2, 0);
    w.Initialize(Encryption, {});
    w.GenerateKey("password");
    // The block is read through a fresh TReadOnlyMemoryStream each iteration, so every load starts
    // at its beginning.
    const auto start = w.GetFileStorageStartBlock();
    for (auto _ : state) {
        // A new transform each iteration pays the full key generation, as one entry does.
        TAESCryptoTransform t(256, 2, 0);
        t.Initialize(Decryption, {});
        t.GenerateKey("password");
        TReadOnlyMemoryStream s(start.data(), start.size());
        t.LoadFileStorageStartBlock(s, 0);
        // Passing ok to DoNotOptimize keeps the password check from being dropped.
        bool ok = t.CheckPassword("password", {});
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_AesEntryPasswordStep)->Name("AesEntry/PasswordStep")->Unit(benchmark::kMicrosecond);

// Data path of an AES entry: HMAC-SHA1 over the ciphertext plus AES-CTR.
void BM_AesTransformDecrypt(benchmark::State& state) {
    // The transform is keyed once, outside the loop, so only DecryptBuffer is timed. buf is
    // processed in place again and again.
    TAESCryptoTransform t(256, 2, 0);
    t.Initialize(Encryption, {});
    t.GenerateKey("password");
    std::vector<uint8_t> buf = Data();
    for (auto _ : state) {
        t.DecryptBuffer(buf.data(), 0, static_cast<int32_t>(buf.size()), buf.data(), 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buf.size()));
}
BENCHMARK(BM_AesTransformDecrypt)->Name("AesEntry/DecryptBuffer");

// A whole 64 MiB entry, decrypted and authenticated, in wall time: chunks
// of 128 KiB keep the HMAC on the calling thread, chunks of 1 MiB (as the
// pipeline reads them) hand it to the second core.
void BM_AesWholeEntry(benchmark::State& state) {
    // range(0) is 131,072 or 1,048,576. Both divide 64 MiB evenly (512 or 64 chunks), so the
    // memcpy never reads past entry.
    const auto chunk = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> entry(64u << 20);
    for (size_t i = 0; i < entry.size(); ++i)
        entry[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
    std::vector<uint8_t> buf(chunk);
    for (auto _ : state) {
        TAESCryptoTransform t(256, 2, 0);
        t.Initialize(Decryption, {});
        t.GenerateKey("password");
        for (size_t done = 0; done < entry.size(); done += chunk) {
            // Each chunk is copied into buf, so entry stays intact across iterations and every
            // pass decrypts fresh data.
            std::memcpy(buf.data(), entry.data() + done, chunk);
            t.DecryptBuffer(buf.data(), 0, static_cast<int32_t>(chunk), buf.data(), 0);
        }
        // The final check runs inside the timed loop, so its cost is part of each entry's time.
        benchmark::DoNotOptimize(t.IsDirItemCorrupted({}, 0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entry.size()));
}
// Real time is used because the work the header comment places on a second core would not appear
// in the calling thread's CPU time.
BENCHMARK(BM_AesWholeEntry)
    ->Name("AesEntry/WholeEntry")
    ->Arg(128 << 10)
    ->Arg(1 << 20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace za

// BENCHMARK_MAIN provides main, which parses the benchmark flags and runs every registered
// benchmark.
BENCHMARK_MAIN();

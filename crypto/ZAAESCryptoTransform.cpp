/*
 * Encrypts and decrypts ZIP entries with AES. PBKDF2-HMAC-SHA1 turns a password and a per-entry
 * salt into 2L+2 bytes, split into an L-byte AES key, an L-byte HMAC key and a 2-byte verification
 * value. GenerateKey only marks keys pending; EnsureKeys runs DeriveKeys when a method first needs
 * them, and Derived caches the last result, so asking again for the same password and salt costs
 * nothing. Entry data passes through DecryptBuffer or EncryptBuffer, which both code it and feed
 * the ciphertext to the HMAC. Large decryptions move the HMAC to a worker thread, and DrainHmac
 * brings it back before the context is read or restarted.
 */
#include "crypto/ZAAESCryptoTransform.h"

#include "crypto/ZAHmacWorker.h"

#include "crypto/ZASecureZero.h"

#include "platform/Stream.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace za {

namespace {

// Zeroes the bytes before emptying, because clear keeps the old buffer allocated with its
// contents.
void Wipe(std::vector<uint8_t>& v) {
    SecureZero(v.data(), v.size());
    v.clear();
}

// Slices of this size are authenticated and then decrypted while still in
// the cache.
constexpr int32_t kSlice = 64 * 1024;
// A buffer of at least this many bytes has its HMAC computed on a second core.
constexpr int32_t kParallelHmacMin = 256 * 1024;

// True only for partial overlap; identical pointers count as in-place coding. For example, a=100,
// b=108 and n=16 overlap.
bool Overlap(const uint8_t* a, const uint8_t* b, size_t n) {
    const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x != y && x < y + n && y < x + n;
}

// The input to code: itself, or a copy in `copy` when it partly overlaps the
// output (coding in place needs no copy).
const uint8_t* UnaliasedInput(const uint8_t* src, const uint8_t* dst, int32_t n,
                              std::vector<uint8_t>& copy) {
    if (Overlap(src, dst, static_cast<size_t>(n))) {
        copy.assign(src, src + n);
        return copy.data();
    }
    return src;
}

// Runs after EnsureKeys, so this only fires when no keying has happened since construction or
// Reset.
void RequireCryptor(const void* cryptor) {
    if (!cryptor)
        throw ECipherException(
            u"TCipher_Rijndael is not initialized call Init() or InitKey() before.",
            errNotInitialized);
}

} // namespace

// Strength is in bits: 256 gives 32 key bytes and 128 gives 16. A value of zero or less gives 0,
// and large values are capped at 0xFFFF.
TAESCryptoTransform::TAESCryptoTransform(int32_t Strength, uint16_t Crypt_version,
                                         uint16_t ActualCompMethod)
    : FPHash(FindHashDescByName("SHA1")),
      FKeyLengthBytes(static_cast<uint16_t>(Strength > 0 ? std::min(Strength / 8, 0xFFFF) : 0)),
      FVersion(Crypt_version), FActualCompressionMethod(ActualCompMethod) {}

// The worker is destroyed before Reset zeroes the HMAC context it was made from.
TAESCryptoTransform::~TAESCryptoTransform() {
    FHmacWorker.reset();
    Reset();
}

void TAESCryptoTransform::DrainHmac() {
    if (FHmacWorker)
        FHmacWorker->Drain();
}

void TAESCryptoTransform::DropCache() {
    FCacheValid = false;
    SecureZero(FCachePassword.data(), FCachePassword.size());
    FCachePassword.clear();
    Wipe(FCacheSalt);
    Wipe(FCacheDerived);
}

const std::vector<uint8_t>& TAESCryptoTransform::Derived(const std::string& password) {
    // The derivation is 2L+2 bytes. For L=32 that is 66: key bytes 0–31, HMAC key 32–63, verifier
    // 64–65.
    const size_t need = 2 * size_t{FKeyLengthBytes} + 2;
    // A missing salt is treated as L/2 zero bytes, so derivation always has a full-length salt.
    if (FSaltValue.size() < FKeyLengthBytes / 2u) // no salt made or loaded yet
        FSaltValue.resize(FKeyLengthBytes / 2u, 0);
    // A hit needs the same password, the same salt and the current length. A change of strength
    // therefore forces a new derivation.
    if (FCacheValid && FCachePassword == password && FCacheSalt == FSaltValue &&
        FCacheDerived.size() == need)
        return FCacheDerived;
    std::vector<uint8_t> bytes;
    // Prefetched bytes are used only when every input matches; otherwise PBKDF2 runs here.
    if (!FPrefetcher || !FPrefetcher->Take(password, FSaltValue.data(), FKeyLengthBytes / 2u, need,
                                           Iterations, bytes)) {
        TPBKDF2 gen(password, FSaltValue.data(), FKeyLengthBytes / 2, Iterations);
        bytes = gen.GetKeyBytes(static_cast<int32_t>(need));
    }
    // Counted whether computed or prefetched, so the count reflects derivations needed, not work
    // done here.
    ++FDerivations;
    // The old cached secrets are wiped before the new ones replace them.
    DropCache();
    FCachePassword = password;
    FCacheSalt = FSaltValue;
    FCacheDerived = std::move(bytes);
    FCacheValid = true;
    return FCacheDerived;
}

void TAESCryptoTransform::DeriveKeys() {
    const size_t L = FKeyLengthBytes;
    // Cleared first, so nothing called below re-enters DeriveKeys.
    FKeysPending = false;
    const std::vector<uint8_t>& d = Derived(FPassword);
    FKeyGenerator = std::make_unique<TPBKDF2>(FPassword, FSaltValue.data(),
                                              static_cast<int32_t>(L / 2), Iterations);
    Wipe(FEncryptionKey);
    Wipe(FHashKey);
    FEncryptionKey.assign(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(L));
    FHashKey.assign(d.begin() + static_cast<std::ptrdiff_t>(L),
                    d.begin() + static_cast<std::ptrdiff_t>(2 * L));
    FPasswordVerificationValue.assign(d.begin() + static_cast<std::ptrdiff_t>(2 * L), d.end());
    // The worker may still hold the context, so it is drained before HMACStart overwrites it.
    DrainHmac();
    // Restarts authentication with the new hash key, which discards any data hashed under earlier
    // keys.
    HMACStart(FHMAC_Context, FPHash, FHashKey.data(), static_cast<uint16_t>(L));
    FCryptor = std::make_unique<TCipher_Rijndael>(FEncryptionKey, static_cast<uint16_t>(L));
    FCryptor->SetMode(cmCTR);
}

void TAESCryptoTransform::EnsureKeys() {
    if (FKeysPending)
        DeriveKeys();
}

void TAESCryptoTransform::GenerateKey(const std::string& Password) {
    CheckPasswordLength(Password);
    FPassword = Password;
    // When decrypting with a salt already loaded from the entry, that salt is kept; otherwise a
    // new generator supplies a fresh salt.
    if (!(FTransformMode == Decryption && FHasSalt)) {
        FKeyGenerator = std::make_unique<TPBKDF2>(Password, FKeyLengthBytes / 2, Iterations);
        Wipe(FSaltValue);
        FSaltValue = FKeyGenerator->GetSaltValue();
        FHasSalt = true;
    }
    // The derivation itself waits until the keys are looked at; on the
    // extraction road the stored salt replaces them before that.
    FKeysPending = true;
}

bool TAESCryptoTransform::CheckPassword(const std::string& Password,
                                        const TZACryptoItemInfo& Item) {
    (void)Item;
    CheckPasswordLength(Password);
    EnsureKeys();
    const size_t L = FKeyLengthBytes;
    // Called after EnsureKeys, because EnsureKeys may replace the cached bytes this reference
    // points to. When Password matches the password just loaded, this is a cache hit.
    const std::vector<uint8_t>& d = Derived(Password);
    // Compares derived bytes 2L and 2L+1 (64 and 65 when L=32) with the stored verifier.
    return FPasswordVerificationValue.size() == 2 && d[2 * L] == FPasswordVerificationValue[0] &&
           d[2 * L + 1] == FPasswordVerificationValue[1];
}

const uint8_t* TAESCryptoTransform::GetKey() {
    EnsureKeys();
    return FEncryptionKey.empty() ? nullptr : FEncryptionKey.data();
}

void TAESCryptoTransform::Reset() {
    SecureZero(FPassword.data(), FPassword.size());
    FPassword.clear();
    // After this, GetFileStorageStartBlockSize reports 2, since L/2 is 0.
    FKeyLengthBytes = 0;
    Wipe(FEncryptionKey);
    Wipe(FHashKey);
    Wipe(FPasswordVerificationValue);
    Wipe(FSaltValue);
    FKeyGenerator.reset();
    FCryptor.reset();
    DrainHmac();
    SecureZero(&FHMAC_Context, sizeof FHMAC_Context);
    FHasSalt = false;
    FKeysPending = false;
    DropCache();
}

int32_t TAESCryptoTransform::DecryptBuffer(const uint8_t* InputBuffer, int32_t inputOffset,
                                           int32_t InputCount, uint8_t* OutputBuffer,
                                           int32_t OutputOffset) {
    // Zero or negative counts are returned unchanged without keying.
    if (InputCount <= 0)
        return InputCount;
    EnsureKeys();
    uint8_t* dst = OutputBuffer + OutputOffset;
    std::vector<uint8_t> copy;
    const uint8_t* src = UnaliasedInput(InputBuffer + inputOffset, dst, InputCount, copy);
    RequireCryptor(FCryptor.get());
    // The worker is created on the first buffer of at least 256 KiB and is then used for every
    // later buffer, whatever its size. If no thread can be started, hashing falls back to this
    // thread.
    if (!FHmacWorker && InputCount >= kParallelHmacMin) {
        try {
            FHmacWorker = std::make_unique<TZAHmacWorker>(FHMAC_Context);
        } catch (const std::system_error&) {
            // No thread to be had: the HMAC is computed here, as below.
        }
    }
    if (FHmacWorker) {
        // Each slice is hashed on the worker while it is decrypted here.
        constexpr auto slot = static_cast<int32_t>(TZAHmacWorker::SlotSize);
        // Each slice is passed to the worker before DecodeBuffer, which may overwrite it when
        // coding in place.
        for (int32_t done = 0; done < InputCount; done += slot) {
            const int32_t n = std::min(slot, InputCount - done);
            FHmacWorker->Add(src + done, static_cast<size_t>(n));
            FCryptor->DecodeBuffer(src + done, dst + done, n);
        }
        return InputCount;
    }
    // HMACAddData must see the ciphertext before DecodeBuffer overwrites it in place. For example,
    // 150000 bytes go through as slices of 65536, 65536 and 18928.
    for (int32_t done = 0; done < InputCount; done += kSlice) {
        const int32_t n = std::min(kSlice, InputCount - done);
        HMACAddData(FHMAC_Context, src + done, n);
        FCryptor->DecodeBuffer(src + done, dst + done, n);
    }
    return InputCount;
}

int32_t TAESCryptoTransform::EncryptBuffer(const uint8_t* InputBuffer, int32_t InputOffset,
                                           int32_t InputCount, uint8_t* OutputBuffer,
                                           int32_t OutputOffset) {
    if (InputCount <= 0)
        return InputCount;
    EnsureKeys();
    uint8_t* dst = OutputBuffer + OutputOffset;
    std::vector<uint8_t> copy;
    const uint8_t* src = UnaliasedInput(InputBuffer + InputOffset, dst, InputCount, copy);
    RequireCryptor(FCryptor.get());
    // A worker left over from decrypting is drained so this thread owns the context again.
    DrainHmac();
    for (int32_t done = 0; done < InputCount; done += kSlice) {
        const int32_t n = std::min(kSlice, InputCount - done);
        FCryptor->EncodeBuffer(src + done, dst + done, n);
        // The HMAC covers ciphertext, so it is fed from dst after encoding.
        HMACAddData(FHMAC_Context, dst + done, n);
    }
    return InputCount;
}

std::vector<uint8_t> TAESCryptoTransform::GetFileStorageStartBlock() {
    EnsureKeys();
    std::vector<uint8_t> block(FSaltValue);
    block.insert(block.end(), FPasswordVerificationValue.begin(), FPasswordVerificationValue.end());
    // The block is the salt followed by the verifier, padded or cut to L/2+2 bytes; for L=16 that
    // is 8+2=10.
    block.resize(static_cast<size_t>(GetFileStorageStartBlockSize()));
    return block;
}

void TAESCryptoTransform::LoadFileStorageStartBlock(TStream& Stream, int64_t Offset) {
    // Offset is relative to the stream's current position.
    Stream.Seek(Offset, soCurrent);
    const size_t saltSize = FKeyLengthBytes / 2;
    if (FSaltValue.size() != saltSize)
        FSaltValue.resize(saltSize, 0);
    if (saltSize > 0)
        Stream.Read(FSaltValue.data(), static_cast<int64_t>(saltSize));
    FHasSalt = true;
    // Derives with the loaded salt and FPassword, replacing any keys still pending from
    // GenerateKey.
    DeriveKeys();
    // The stored verification value replaces the derived one; bytes the
    // stream cannot supply keep the derived value.
    Stream.Read(FPasswordVerificationValue.data(), 2);
}

// Vendor version 1 stores no authentication code.
std::vector<uint8_t> TAESCryptoTransform::GetFileStorageEndBlock() {
    if (FVersion == 1)
        return {};
    EnsureKeys();
    DrainHmac();
    THashDigest mac{};
    HMACFinish(FHMAC_Context, mac);
    // Keeps the first 10 bytes of the 20-byte SHA-1 HMAC.
    FAuthenticationCode.assign(mac.begin(), mac.begin() + FAuthenticationCodeSize);
    return FAuthenticationCode;
}

void TAESCryptoTransform::LoadFileStorageEndBlock(TStream& Stream, int64_t Offset) {
    if (FVersion == 1)
        return;
    Stream.Seek(Offset, soCurrent);
    FAuthenticationCode.assign(static_cast<size_t>(FAuthenticationCodeSize), 0);
    Stream.Read(FAuthenticationCode.data(), FAuthenticationCodeSize);
}

// Version 1 judges by the CRC alone; other versions ignore Crc32 and compare authentication codes.
bool TAESCryptoTransform::IsDirItemCorrupted(const TZACryptoItemInfo& Item, uint32_t Crc32) {
    if (FVersion == 1)
        return Crc32 != Item.Crc32;
    EnsureKeys();
    DrainHmac();
    THashDigest mac{};
    HMACFinish(FHMAC_Context, mac);
    // A stored code shorter than 10 bytes counts as corrupted.
    if (FAuthenticationCode.size() < static_cast<size_t>(FAuthenticationCodeSize))
        return true;
    // Differences are ORed over all bytes with no early exit, so the time taken does not depend on
    // where the codes differ.
    uint8_t diff = 0;
    for (int32_t i = 0; i < FAuthenticationCodeSize; ++i)
        diff |= mac[static_cast<size_t>(i)] ^ FAuthenticationCode[static_cast<size_t>(i)];
    return diff != 0;
}

TZACryptoExtraField TAESCryptoTransform::GetExtraFieldData() {
    TZACryptoExtraField f;
    f.headerID = ExtraFieldHeaderID;
    f.dataSize = 7;
    // Strength code 1, 2 or 3 for 16-, 24- or 32-byte keys; any other length gives 0.
    const uint8_t strength = FKeyLengthBytes == 16   ? 1
                             : FKeyLengthBytes == 24 ? 2
                             : FKeyLengthBytes == 32 ? 3
                                                     : 0;
    // Seven bytes: the vendor version low byte first, two fixed bytes, the strength code, then the
    // compression method low byte first.
    f.pData = {static_cast<uint8_t>(FVersion & 0xFF),
               static_cast<uint8_t>(FVersion >> 8),
               0x41,
               0x45,
               strength,
               static_cast<uint8_t>(FActualCompressionMethod & 0xFF),
               static_cast<uint8_t>(FActualCompressionMethod >> 8)};
    return f;
}

} // namespace za

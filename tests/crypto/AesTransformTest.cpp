/*
 * Tests the AES entry transform by sealing plaintext with one instance in encryption mode and
 * opening it with another in decryption mode, the stored bytes lying as start block, ciphertext
 * and end block. Seal builds the three parts. Open follows the extraction path: key with the first
 * password, load the start block, try passwords in order, decrypt in chunks, load the end block,
 * then ask for the verdict. The other tests pin block sizes, the extra field, the key layout
 * against a direct PBKDF2 split, how many derivations happen, offsets and overlap in
 * DecryptBuffer, a cut start block, and the password length limits.
 */
#include "crypto/ZAAESCryptoTransform.h"
#include "crypto/ZAKeyDeriv.h"
#include "crypto/ZAhmac.h"
#include "crypto/ZAsha1.h"

#include "TestUtil.h"

#include "platform/Stream.h"

#include <gtest/gtest.h>

namespace za {
namespace {

using test::RandomBytes;
using test::ToHex;

// The three parts one encrypting transform produces for an entry; Stored joins them in the order
// Open reads them back, start block first and end block last.
struct Sealed {
    std::vector<uint8_t> start, cipher, end;
    std::vector<uint8_t> Stored() const {
        std::vector<uint8_t> all = start;
        all.insert(all.end(), cipher.begin(), cipher.end());
        all.insert(all.end(), end.begin(), end.end());
        return all;
    }
};

Sealed Seal(int32_t strength, const std::string& pw, const std::vector<uint8_t>& plain,
            uint16_t version = 2) {
    // Constructed with the same arguments Open uses, so the sealed bytes open with matching sizes.
    TAESCryptoTransform t(strength, version, 8);
    t.Initialize(Encryption, {});
    t.GenerateKey(pw);
    Sealed s;
    // Read after GenerateKey, because in encryption mode GenerateKey picks the salt this block
    // carries (see GenerateKeyKeepsTheHeldSaltWhenDecrypting).
    s.start = t.GetFileStorageStartBlock();
    s.cipher = plain;
    // EncryptBuffer is skipped for empty input, where data() may be null; the end block is still
    // fetched, so an empty entry still carries a code.
    if (!plain.empty())
        t.EncryptBuffer(s.cipher.data(), 0, static_cast<int32_t>(plain.size()), s.cipher.data(), 0);
    s.end = t.GetFileStorageEndBlock();
    return s;
}

// The extraction road of the entry data pipeline, with the stored data in
// a memory stream. Returns the plaintext; corrupted tells the verdict.
std::vector<uint8_t> Open(int32_t strength, const std::vector<std::string>& passwords,
                          const std::vector<uint8_t>& stored, size_t chunk, bool& corrupted,
                          bool& accepted, int32_t* derivations = nullptr, uint16_t version = 2,
                          uint32_t crc = 0, uint32_t itemCrc = 0) {
    TAESCryptoTransform t(strength, version, 8);
    // itemCrc travels in the item info while crc goes to IsDirItemCorrupted; only version 1
    // compares them (VersionOneJudgesByCrc), version 2 ignores a mismatch.
    const TZACryptoItemInfo info{itemCrc};
    t.Initialize(Decryption, info);
    size_t next = 0;
    // In decryption mode GenerateKey keeps the held salt and derives nothing yet, so loading the
    // start block afterwards still governs the derived keys.
    t.GenerateKey(passwords[next]);
    TReadOnlyMemoryStream s(stored.data(), stored.size());
    // Ciphertext length is what the two blocks leave; for 256-bit strength and 1000 plaintext
    // bytes, 18 + 1000 + 10 stored bytes give 1000.
    const int64_t cipherSize = static_cast<int64_t>(stored.size()) -
                               t.GetFileStorageStartBlockSize() - t.GetFileStorageEndBlockSize();
    accepted = false;
    // Each try rewinds and reloads the start block, so every password meets the same salt and
    // verification value; the loop stops at the first accepted password or after the last, leaving
    // accepted false then.
    while (true) {
        s.SetPosition(0);
        t.LoadFileStorageStartBlock(s, 0);
        accepted = t.CheckPassword(passwords[next], info);
        if (accepted || next + 1 >= passwords.size())
            break;
        ++next;
        // A new key is made only when the next password differs from the one held, so derivations
        // count one per distinct password tried.
        if (t.GetPassword() != passwords[next])
            t.GenerateKey(passwords[next]);
    }
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf;
    // Decrypts in pieces of at most chunk bytes, the last one shorter: 1000 bytes in chunks of 333
    // give 333, 333, 333 and 1. The loop leaves the stream at the end block.
    for (int64_t done = 0; done < cipherSize;) {
        const auto n =
            static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(chunk), cipherSize - done));
        buf.resize(static_cast<size_t>(n));
        s.ReadBuffer(buf.data(), n);
        t.DecryptBuffer(buf.data(), 0, n, buf.data(), 0);
        out.insert(out.end(), buf.begin(), buf.end());
        done += n;
    }
    // The verdict is asked for only after the end block is loaded, since the stored code it
    // compares against comes from there.
    t.LoadFileStorageEndBlock(s, 0);
    corrupted = t.IsDirItemCorrupted(info, crc);
    if (derivations)
        *derivations = t.DerivationCount();
    return out;
}

// Key bytes are strength / 8 and the start block is half the key plus 2 (salt, then a two-byte
// verification value, as KeyLayoutMatchesThePbkdf2Split reads it); for 192: 24 key bytes and 12 +
// 2 = 14.
TEST(AesTransform, SizesByStrength) {
    struct Case {
        int32_t strength;
        uint16_t L;
        int32_t start;
    };
    for (const Case& c : {Case{128, 16, 10}, Case{192, 24, 14}, Case{256, 32, 18}}) {
        TAESCryptoTransform t(c.strength, 2, 0);
        EXPECT_EQ(t.KeyLengthBytes(), c.L);
        EXPECT_EQ(t.GetFileStorageStartBlockSize(), c.start);
        EXPECT_EQ(t.GetFileStorageEndBlockSize(), 10);
        const auto plain = RandomBytes(33, 1);
        const Sealed s = Seal(c.strength, "pw", plain);
        EXPECT_EQ(s.start.size(), static_cast<size_t>(c.start));
        EXPECT_EQ(s.cipher.size(), plain.size());
        EXPECT_EQ(s.end.size(), 10u);
    }
    // Version 1 stores no end block.
    EXPECT_EQ(TAESCryptoTransform(256, 1, 0).GetFileStorageEndBlockSize(), 0);
}

// The seven data bytes are the version little-endian (0x0102 as 02 01), two bytes the test pins, a
// strength code of 1, 2 or 3 for 128, 192 or 256, and the last constructor argument little-endian
// (0x0908 as 08 09).
TEST(AesTransform, ExtraFieldData) {
    TAESCryptoTransform t(192, 0x0102, 0x0908);
    const TZACryptoExtraField f = t.GetExtraFieldData();
    EXPECT_EQ(f.headerID, 0x9901);
    EXPECT_EQ(f.dataSize, 7);
    EXPECT_EQ(f.pData, (std::vector<uint8_t>{0x02, 0x01, 0x41, 0x45, 0x02, 0x08, 0x09}));
    EXPECT_EQ(TAESCryptoTransform(128, 2, 0).GetExtraFieldData().pData[4], 1);
    EXPECT_EQ(TAESCryptoTransform(256, 2, 0).GetExtraFieldData().pData[4], 3);
}

TEST(AesTransform, KeyLayoutMatchesThePbkdf2Split) {
    const auto plain = RandomBytes(40, 2);
    const Sealed s = Seal(256, "secret", plain);
    std::vector<uint8_t> derived(66);
    // Rebuilds the keys by PBKDF2 with HMAC-SHA1, 1000 rounds over the 16-byte salt that opens the
    // start block, asking for 66 bytes: 32 for AES, 32 for HMAC, 2 for verification.
    kdf_detail::DerivePBKDF2Sized(&SHA1Desc(), "secret", 6, s.start.data(), 16, 1000,
                                  derived.data(), 66);
    // Verification value: bytes 64, 65.
    EXPECT_EQ(ToHex(s.start.data() + 16, 2), ToHex(derived.data() + 64, 2));
    // Ciphertext: AES-256-CTR with bytes 0..31 and counter 1, 2, 3 little-endian.
    std::vector<uint8_t> key(derived.begin(), derived.begin() + 32);
    // This constructor rewrites the key vector (see InitKeyReplacesTheCallersKeyBuffer); key is
    // not read again afterwards.
    TCipher_Rijndael aes(key, 32);
    aes.SetMode(cmCTR);
    std::vector<uint8_t> back = s.cipher;
    aes.DecodeBuffer(back.data(), back.data(), 40);
    EXPECT_EQ(back, plain);
    // Code: HMAC-SHA1 with bytes 32..63 over the ciphertext, first 10 bytes.
    THMAC_Context c;
    HMACStart(c, &SHA1Desc(), derived.data() + 32, 32);
    HMACAddData(c, s.cipher.data(), 40);
    THashDigest mac;
    HMACFinish(c, mac);
    EXPECT_EQ(ToHex(s.end), ToHex(mac.data(), 10));
}

// Every chunk size, including 1 and sizes beside the 16-byte block, must give the same plaintext
// and verdict. With only a wrong password Open still decrypts, and the code check then reports
// corruption.
TEST(AesTransform, WrongThenRightPasswordAndAnyChunking) {
    const auto plain = RandomBytes(1000, 3);
    for (int32_t strength : {128, 192, 256}) {
        const auto stored = Seal(strength, "right", plain).Stored();
        for (size_t chunk : {1, 15, 16, 17, 333, 1000}) {
            bool corrupted = true, accepted = false;
            int32_t derivations = 0;
            const auto out = Open(strength, {"wrong", "right"}, stored, chunk, corrupted, accepted,
                                  &derivations);
            EXPECT_TRUE(accepted);
            EXPECT_FALSE(corrupted) << strength << " " << chunk;
            EXPECT_EQ(out, plain) << strength << " " << chunk;
            EXPECT_EQ(derivations, 2); // one per password tried
        }
        // Both flags start opposite to what is expected, so a flag Open never writes fails the
        // test.
        bool corrupted = false, accepted = true;
        Open(strength, {"wrong"}, stored, 64, corrupted, accepted);
        EXPECT_FALSE(accepted);
        EXPECT_TRUE(corrupted);
    }
}

TEST(AesTransform, RightPasswordDerivesOnce) {
    const auto stored = Seal(256, "pw", RandomBytes(10, 4)).Stored();
    bool corrupted = true, accepted = false;
    int32_t derivations = 0;
    Open(256, {"pw"}, stored, 10, corrupted, accepted, &derivations);
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(corrupted);
    EXPECT_EQ(derivations, 1);
}

TEST(AesTransform, EmptyDataComparesTheCodeOfNoBytes) {
    const Sealed s = Seal(128, "pw", {});
    EXPECT_TRUE(s.cipher.empty());
    bool corrupted = true, accepted = false;
    const auto out = Open(128, {"pw"}, s.Stored(), 16, corrupted, accepted);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(corrupted);
}

TEST(AesTransform, AnyFlippedBitIsCorruptionButACrcMismatchIsNot) {
    const auto plain = RandomBytes(50, 5);
    const auto stored = Seal(256, "pw", plain).Stored();
    for (size_t at : {size_t{18}, size_t{40}, size_t{67}, size_t{68}, stored.size() - 1}) {
        auto bad = stored;
        bad[at] ^= 0x10;
        bool corrupted = false, accepted = false;
        Open(256, {"pw"}, bad, 7, corrupted, accepted);
        EXPECT_TRUE(accepted);
        EXPECT_TRUE(corrupted) << at;
    }
    bool corrupted = true, accepted = false;
    Open(256, {"pw"}, stored, 50, corrupted, accepted, nullptr, 2, 0x11111111, 0x22222222);
    EXPECT_FALSE(corrupted);
}

// Large buffers are authenticated on a second core while they decrypt: the
// verdict and the plaintext are those of the one-core road, for buffers
// that start the worker, fill its slots several times over, and small ones
// handed over after it started; a flipped byte anywhere is still found.
TEST(AesTransform, LargeBuffersAuthenticateAsSmallOnes) {
    // 3 MiB plus 777 bytes, so the chunk sizes below mostly leave a short final piece.
    const auto plain = RandomBytes(3 * 1024 * 1024 + 777, 9);
    const auto stored = Seal(256, "pw", plain).Stored();
    struct Case {
        size_t chunk;
        size_t flip; // 0: none
    };
    // Flips hit the first ciphertext byte, one past 2 MiB, the last ciphertext byte (size - 11)
    // and the last code byte.
    const Case cases[] = {
        {.chunk = 1024 * 1024, .flip = 0},
        {.chunk = 256 * 1024, .flip = 0},
        {.chunk = 3 * 1024 * 1024 + 777, .flip = 0},
        {.chunk = 300 * 1024 + 5, .flip = 0},
        {.chunk = 1024 * 1024, .flip = 18},
        {.chunk = 1024 * 1024, .flip = 2 * 1024 * 1024 + 3},
        {.chunk = 1024 * 1024, .flip = stored.size() - 11},
        {.chunk = 1024 * 1024, .flip = stored.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chunk << " " << c.flip);
        auto data = stored;
        if (c.flip != 0)
            data[c.flip] ^= 0x01;
        bool corrupted = c.flip == 0, accepted = false;
        const auto out = Open(256, {"pw"}, data, c.chunk, corrupted, accepted);
        EXPECT_TRUE(accepted);
        EXPECT_EQ(corrupted, c.flip != 0);
        // Plaintext is compared only when nothing is flipped or the flip lies in the 10-byte code,
        // since a ciphertext flip changes the decrypted bytes.
        if (c.flip == 0 || c.flip >= stored.size() - 10) {
            EXPECT_EQ(out, plain);
        }
    }
}

// With no end block the verdict comes from crc against the item info: 0xABCD and 0xABCD pass,
// 0xABCD and 0xABCE fail.
TEST(AesTransform, VersionOneJudgesByCrc) {
    const auto plain = RandomBytes(20, 6);
    const Sealed s = Seal(128, "pw", plain, 1);
    EXPECT_TRUE(s.end.empty());
    bool corrupted = false, accepted = false;
    auto out = Open(128, {"pw"}, s.Stored(), 5, corrupted, accepted, nullptr, 1, 0xABCD, 0xABCD);
    EXPECT_EQ(out, plain);
    EXPECT_FALSE(corrupted);
    Open(128, {"pw"}, s.Stored(), 5, corrupted, accepted, nullptr, 1, 0xABCD, 0xABCE);
    EXPECT_TRUE(corrupted);
}

TEST(AesTransform, OffsetsAuthenticateExactlyTheDecryptedBytes) {
    const auto plain = RandomBytes(30, 7);
    const Sealed s = Seal(192, "pw", plain);
    TAESCryptoTransform t(192, 2, 8);
    t.Initialize(Decryption, {});
    t.GenerateKey("pw");
    TReadOnlyMemoryStream start(s.start.data(), s.start.size());
    t.LoadFileStorageStartBlock(start, 0);
    // Ciphertext sits at offset 5 of a 38-byte input (5 + 30 + 3) and is written at offset 7 of 40
    // output bytes; zeros left at 6 and 37 show exactly 30 bytes were written, and the clean
    // verdict shows only those 30 were authenticated.
    std::vector<uint8_t> in(5, 0xEE);
    in.insert(in.end(), s.cipher.begin(), s.cipher.end());
    in.insert(in.end(), 3, 0xEE);
    std::vector<uint8_t> out(40, 0);
    EXPECT_EQ(t.DecryptBuffer(in.data(), 5, 30, out.data(), 7), 30);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 7, out.begin() + 37), plain);
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(out[37], 0);
    TReadOnlyMemoryStream end(s.end.data(), s.end.size());
    t.LoadFileStorageEndBlock(end, 0);
    EXPECT_FALSE(t.IsDirItemCorrupted({}, 0));
}

TEST(AesTransform, OverlappingInputAndOutputBehaveLikeACopy) {
    const auto plain = RandomBytes(64, 8);
    const Sealed s = Seal(128, "pw", plain);
    TAESCryptoTransform t(128, 2, 8);
    t.Initialize(Decryption, {});
    t.GenerateKey("pw");
    TReadOnlyMemoryStream start(s.start.data(), s.start.size());
    t.LoadFileStorageStartBlock(start, 0);
    // Input 0..63 and output 9..72 overlap; the result must match decrypting a separate copy.
    std::vector<uint8_t> buf(80, 0);
    std::copy(s.cipher.begin(), s.cipher.end(), buf.begin());
    t.DecryptBuffer(buf.data(), 0, 64, buf.data(), 9);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 9, buf.begin() + 73), plain);
}

// A stream cut inside the start block raises nothing: the salt keeps the
// bytes it had, the verification value keeps the derived one (so the check
// passes whatever the password), and the entry then fails authentication.
TEST(AesTransform, ShortStartBlockIsNoErrorAndTheEntryFailsAuthentication) {
    const Sealed s = Seal(256, "pw", RandomBytes(8, 9));
    TAESCryptoTransform t(256, 2, 8);
    t.Initialize(Decryption, {});
    t.GenerateKey("other");
    // Only 5 of the 18 start-block bytes are present.
    TReadOnlyMemoryStream cut(s.start.data(), 5);
    EXPECT_NO_THROW(t.LoadFileStorageStartBlock(cut, 0));
    EXPECT_TRUE(t.CheckPassword("other", {}));
    const uint8_t nothing[1] = {};
    TReadOnlyMemoryStream none(nothing, 0);
    EXPECT_NO_THROW(t.LoadFileStorageEndBlock(none, 0));
    EXPECT_TRUE(t.IsDirItemCorrupted({}, 0));
}

TEST(AesTransform, GenerateKeyKeepsTheHeldSaltWhenDecrypting) {
    TAESCryptoTransform t(256, 2, 0);
    t.Initialize(Decryption, {});
    t.GenerateKey("a");
    const auto salt = t.SaltValue();
    // Half of a 256-bit key, as SizesByStrength derives.
    ASSERT_EQ(salt.size(), 16u);
    t.GenerateKey("b");
    EXPECT_EQ(t.SaltValue(), salt);
    EXPECT_EQ(t.GetPassword(), "b");
    EXPECT_EQ(t.DerivationCount(), 0); // nothing has looked at the keys yet
    ASSERT_NE(t.GetKey(), nullptr);    // looking derives them
    EXPECT_EQ(t.DerivationCount(), 1);

    TAESCryptoTransform e(256, 2, 0);
    e.Initialize(Encryption, {});
    e.GenerateKey("a");
    const auto s1 = e.SaltValue();
    e.GenerateKey("a");
    EXPECT_NE(e.SaltValue(), s1); // encryption always takes a new salt
}

TEST(AesTransform, GetKeyIsTheCiphersEncodingOfTheKey) {
    TAESCryptoTransform t(128, 2, 0);
    t.Initialize(Encryption, {});
    t.GenerateKey("pw");
    const auto salt = t.SaltValue();
    // A 128-bit strength asks PBKDF2 for 16 + 16 + 2 = 34 bytes from an 8-byte salt; GetKey must
    // equal the cipher's rewritten key, not the raw first 16 derived bytes.
    std::vector<uint8_t> derived(34);
    kdf_detail::DerivePBKDF2Sized(&SHA1Desc(), "pw", 2, salt.data(), 8, 1000, derived.data(), 34);
    std::vector<uint8_t> key(derived.begin(), derived.begin() + 16);
    TCipher_Rijndael ref(key, 16); // key now holds its encoding
    EXPECT_EQ(ToHex(t.GetKey(), 16), ToHex(key));
    EXPECT_NE(ToHex(t.GetKey(), 16), ToHex(derived.data(), 16));
}

TEST(AesTransform, ResetAndOverlongPassword) {
    TAESCryptoTransform t(256, 2, 0);
    t.Initialize(Decryption, {});
    t.GenerateKey("pw");
    // After Reset the key length reads 0, so the start block shrinks to the 2 verification bytes
    // (0 / 2 + 2).
    t.Reset();
    EXPECT_EQ(t.GetPassword(), "");
    EXPECT_EQ(t.KeyLengthBytes(), 0);
    EXPECT_EQ(t.GetFileStorageStartBlockSize(), 2);
    // 32768 characters are too long for GenerateKey and 40000 for CheckPassword.
    EXPECT_THROW(t.GenerateKey(std::string(32768, 'x')), EPasswordTooLong);
    TAESCryptoTransform u(128, 2, 0);
    u.Initialize(Decryption, {});
    EXPECT_THROW(u.CheckPassword(std::string(40000, 'x'), {}), EPasswordTooLong);
}

} // namespace
} // namespace za

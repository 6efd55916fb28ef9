// Archives written by other tools (tests/fixtures/crypto/make.sh): 7-Zip's
// AES-256 and Info-ZIP's PKZIP classic encryption, password "PW".
#include "crypto/ZAAESCryptoTransform.h"
#include "crypto/ZACrc32.h"
#include "crypto/ZAZipCrypt.h"

#include "platform/Stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

namespace za {
namespace {

// One archive entry as the tests need it: flag, method, DOS time and CRC come from the central
// directory, and data holds the compressed-size bytes found behind the local header.
struct LocalEntry {
    std::string name;
    uint16_t flag = 0, method = 0, time = 0;
    uint32_t crc = 0;
    std::vector<uint8_t> extra, data; // data: the stored bytes
};

// Reads n bytes little-endian, as ZIP stores them: bytes 50 4b 05 06 give 0x06054b50.
uint32_t Le(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Walks the central directory (Info-ZIP puts data descriptors behind
// encrypted entries, so local sizes may be zero) and takes name, extra field
// and data from each local header.
std::vector<LocalEntry> ReadLocalEntries(const char* file) {
    std::ifstream in(std::string(ZA_CRYPTO_FIXTURES) + "/" + file, std::ios::binary);
    const std::vector<uint8_t> zip((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    std::vector<LocalEntry> out;
    if (zip.size() < 22)
        return out;
    // 22 bytes is the end-of-central-directory record with no comment, so the search starts at the
    // last place it can begin and walks back over any archive comment.
    size_t eocd = zip.size() - 22;
    while (eocd > 0 && Le(&zip[eocd], 4) != 0x06054b50)
        --eocd;
    // Offset 16 of that record holds the central directory's start and offset 10 the total entry
    // count.
    size_t cd = Le(&zip[eocd + 16], 4);
    const uint32_t count = Le(&zip[eocd + 10], 2);
    for (uint32_t i = 0; i < count && cd + 46 <= zip.size() && Le(&zip[cd], 4) == 0x02014b50; ++i) {
        const uint8_t* c = &zip[cd];
        LocalEntry e;
        e.flag = static_cast<uint16_t>(Le(c + 8, 2));
        e.method = static_cast<uint16_t>(Le(c + 10, 2));
        e.time = static_cast<uint16_t>(Le(c + 12, 2));
        e.crc = Le(c + 16, 4);
        const uint32_t csize = Le(c + 20, 4), local = Le(c + 42, 4);
        // Advance past the 46-byte fixed header and the name, extra field and comment, whose
        // lengths sit at offsets 28, 30 and 32.
        cd += 46 + Le(c + 28, 2) + Le(c + 30, 2) + Le(c + 32, 2);
        // An entry that would run past the file end stops the walk, and the entries read so far
        // are returned.
        if (local + 30 > zip.size())
            break;
        const uint8_t* h = &zip[local];
        // The local header is 30 bytes; its own name and extra lengths at offsets 26 and 28 are
        // used, since they may differ from the central copies.
        const size_t name = local + 30, extra = name + Le(h + 26, 2), data = extra + Le(h + 28, 2);
        if (data + csize > zip.size())
            break;
        auto at = [&](size_t k) { return zip.begin() + static_cast<std::ptrdiff_t>(k); };
        e.name.assign(at(name), at(extra));
        e.extra.assign(at(extra), at(data));
        e.data.assign(at(data), at(data + csize));
        out.push_back(std::move(e));
    }
    return out;
}

std::string Hello() {
    return "Hello, encrypted world!\n";
}
std::string Lorem() {
    std::string s;
    for (int i = 0; i < 40; ++i)
        s += "Lorem ipsum dolor sit amet, line " + std::to_string(i) + " of the test text.\n";
    return s;
}

std::string InflateRaw(const std::vector<uint8_t>& in) {
    z_stream z{};
    // -15 window bits select raw deflate with no zlib header, as ZIP stores it; output is capped
    // at 64 KiB, which holds both test texts.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string out(1 << 16, '\0');
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

TEST(Interop, SevenZipAes256) {
    const auto entries = ReadLocalEntries("aes256.zip");
    ASSERT_EQ(entries.size(), 2u);
    for (const LocalEntry& e : entries) {
        // Method 99 marks AES encryption; the real method is in the 0x9901 extra field, with the
        // strength byte at offset 8 and the actual method at offset 9.
        ASSERT_EQ(e.method, 99) << e.name;
        ASSERT_GE(e.extra.size(), 11u);
        ASSERT_EQ(Le(e.extra.data(), 2), 0x9901u);
        ASSERT_EQ(e.extra[4 + 4], 3) << "strength byte";
        const uint16_t actual = static_cast<uint16_t>(Le(e.extra.data() + 9, 2));
        const uint16_t version = static_cast<uint16_t>(Le(e.extra.data() + 4, 2));

        TAESCryptoTransform t(256, 2, actual);
        const TZACryptoItemInfo info{e.crc};
        t.Initialize(Decryption, info);
        t.GenerateKey("pw");
        TReadOnlyMemoryStream s(e.data.data(), e.data.size());
        t.LoadFileStorageStartBlock(s, 0);
        // The wrong password is tried first, and the stream is then rewound because loading the
        // start block reads from it.
        EXPECT_FALSE(t.CheckPassword("pw", info)) << "wrong password accepted";
        t.GenerateKey("PW");
        s.SetPosition(0);
        t.LoadFileStorageStartBlock(s, 0);
        ASSERT_TRUE(t.CheckPassword("PW", info)) << e.name;
        // The ciphertext lies behind AES-256's 16-byte salt and 2-byte password verifier and
        // before the 10-byte authentication code.
        const int64_t n = static_cast<int64_t>(e.data.size()) - 18 - 10;
        std::vector<uint8_t> plain(static_cast<size_t>(n));
        s.ReadBuffer(plain.data(), n);
        // 7-byte chunks end inside 16-byte AES blocks, so the transform must carry its position
        // across calls.
        for (int64_t at = 0; at < n; at += 7) // odd chunks
            t.DecryptBuffer(plain.data(), static_cast<int32_t>(at),
                            static_cast<int32_t>(std::min<int64_t>(7, n - at)), plain.data(),
                            static_cast<int32_t>(at));
        // Called once the ciphertext has been read, with the stream at the trailing 10 bytes.
        t.LoadFileStorageEndBlock(s, 0);
        // An actual method of 0 means stored, anything else is taken as raw deflate.
        const std::string text =
            actual == 0 ? std::string(plain.begin(), plain.end()) : InflateRaw(plain);
        const uint32_t crc = UpdateCrc32(0xFFFFFFFF, text.data(), text.size()) ^ 0xFFFFFFFFu;
        EXPECT_FALSE(t.IsDirItemCorrupted(info, crc)) << e.name;
        EXPECT_EQ(text, e.name == "hello.txt" ? Hello() : Lorem())
            << e.name << " version " << version;
    }
}

TEST(Interop, InfoZipClassic) {
    const auto entries = ReadLocalEntries("classic.zip");
    ASSERT_EQ(entries.size(), 2u);
    for (const LocalEntry& e : entries) {
        // Bit 0 of the general purpose flag marks classic encryption.
        ASSERT_EQ(e.flag & 1, 1) << e.name;
        TReadOnlyMemoryStream s(e.data.data(), e.data.size());
        TZipCryptKeys keys;
        // Flag and time go along with the CRC because, in the ZIP format, an entry written with a
        // data descriptor checks the header's last byte against the modification time instead.
        EXPECT_FALSE(ZipCryptCheckHeader(s, "pw", keys, e.crc, e.time, e.flag))
            << "wrong password accepted";
        s.SetPosition(0);
        ASSERT_TRUE(ZipCryptCheckHeader(s, "PW", keys, e.crc, e.time, e.flag)) << e.name;
        // The first 12 bytes are the encryption header that ZipCryptCheckHeader already consumed,
        // and keys holds the state after them.
        std::vector<uint8_t> plain(e.data.begin() + 12, e.data.end());
        const size_t half = plain.size() / 2;
        // Decoding in two halves with the same keys must match one pass, since the keys advance
        // with each byte.
        ZipCryptDecodeBuffer(plain.data(), half, keys);
        ZipCryptDecodeBuffer(plain.data() + half, plain.size() - half, keys);
        const std::string text =
            e.method == 0 ? std::string(plain.begin(), plain.end()) : InflateRaw(plain);
        EXPECT_EQ(text, e.name == "hello.txt" ? Hello() : Lorem()) << e.name;
        EXPECT_EQ(UpdateCrc32(0xFFFFFFFF, text.data(), text.size()) ^ 0xFFFFFFFFu, e.crc);
    }
}

} // namespace
} // namespace za

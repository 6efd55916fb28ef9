/*
 * Turns stored entry names and comments into UTF-16, and reads and writes the Unicode name block.
 * DecodeEntryName, DecodeEntryComment and DecodeLocalEntryName each try decodings in a fixed order
 * that ends in the ANSI code page. Every UTF-8 test goes through ScanUtf8 and Utf8SequenceLength,
 * and DecodeCheckedUtf8 uses the same sequence lengths, so it only gets input those tests
 * accepted. TUnicodeExtendedInfo reads with a little-endian cursor that stops at the end of its
 * block; LoadFromStream first collects the stream's bytes and then hands them to Load.
 */
#include "zip/ZANames.h"

#include <algorithm>
#include <vector>

#include "crypto/ZACrc32.h"
#include "platform/CodePage.h"
#include "zip/ZARecords.h"

namespace za {

namespace {

// Continuation bytes have the form 10xxxxxx.
bool IsCont(uint8_t b) {
    return b >= 0x80 && b <= 0xBF;
}

// Length of the well-formed sequence starting at p (0 when there is none).
size_t Utf8SequenceLength(const uint8_t* p, size_t left) {
    // p[0] is read without a check, so callers pass left >= 1. Lead bytes C0, C1 and F5..FF return
    // 0. E0 and F0 need a higher second byte, which rules out overlong forms; F4 needs a lower
    // one, which keeps values at or below U+10FFFF. Example: C3 A9 gives 2.
    const uint8_t b = p[0];
    if (b < 0x80)
        return 1;
    // Because && stops early, a sequence cut off by the end returns 0 before any byte past left is
    // read.
    auto need = [&](size_t n) { return left >= n; };
    if (b >= 0xC2 && b <= 0xDF)
        return need(2) && IsCont(p[1]) ? 2 : 0;
    if (b == 0xE0)
        return need(3) && p[1] >= 0xA0 && p[1] <= 0xBF && IsCont(p[2]) ? 3 : 0;
    if (b >= 0xE1 && b <= 0xEF)
        return need(3) && IsCont(p[1]) && IsCont(p[2]) ? 3 : 0;
    if (b == 0xF0)
        return need(4) && p[1] >= 0x90 && p[1] <= 0xBF && IsCont(p[2]) && IsCont(p[3]) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3)
        return need(4) && IsCont(p[1]) && IsCont(p[2]) && IsCont(p[3]) ? 4 : 0;
    if (b == 0xF4)
        return need(4) && p[1] >= 0x80 && p[1] <= 0x8F && IsCont(p[2]) && IsCont(p[3]) ? 4 : 0;
    return 0;
}

// Decodes bytes that passed IsUtf8Name.
std::u16string DecodeCheckedUtf8(const uint8_t* p, size_t length) {
    std::u16string out;
    out.reserve(length);
    size_t i = 0;
    while (i < length) {
        const size_t n = Utf8SequenceLength(p + i, length - i);
        uint32_t cp;
        switch (n) {
        case 1:
            cp = p[i];
            break;
        case 2:
            // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            cp = ((p[i] & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
            break;
        case 3:
            cp = ((p[i] & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
            break;
        case 4:
            cp = ((p[i] & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) |
                 (p[i + 3] & 0x3Fu);
            break;
        default: // not reached for checked input
            cp = 0xFFFD;
            // Advances at least one byte, so the loop ends even when n is 0.
            n == 0 ? ++i : i += n;
            out.push_back(static_cast<char16_t>(cp));
            continue;
        }
        i += n;
        // Values from U+10000 up become a surrogate pair. Example: U+1F600 minus 0x10000 is
        // 0xF600, which gives D800+0x3D = D83D and DC00+0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Printable ASCII reads the same in every supported OEM and ANSI code page
// and fails the UTF-8 test, so it needs neither conversion nor decoding.
bool IsPrintableAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto b = static_cast<uint8_t>(c);
        return b >= 0x20 && b < 0x7F;
    });
}

std::u16string Widen(const std::string& s) {
    // Each byte becomes the code unit of the same value; callers use this only after
    // IsPrintableAscii.
    std::u16string out(s.size(), u'\0');
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<uint8_t>(s[i]));
    return out;
}

// Whether the bytes split into well-formed sequences, and whether any of
// them is longer than one byte.
struct TUtf8Scan {
    bool wellFormed;
    bool nonAscii;
};
TUtf8Scan ScanUtf8(const uint8_t* bytes, size_t length) {
    bool high = false;
    size_t i = 0;
    while (i < length) {
        const size_t n = Utf8SequenceLength(bytes + i, length - i);
        // The scan stops at the first ill-formed sequence, so nonAscii then covers only the bytes
        // before it.
        if (n == 0)
            return {false, high};
        if (n > 1)
            high = true;
        i += n;
    }
    return {true, high};
}

std::u16string DecodeUtf8(const std::string& bytes) {
    return DecodeCheckedUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

} // namespace

bool IsUtf8Name(const uint8_t* bytes, size_t length) {
    // Pure ASCII is well-formed but returns false, so ASCII names and comments go to the other
    // decoders.
    const TUtf8Scan scan = ScanUtf8(bytes, length);
    return scan.wellFormed && scan.nonAscii;
}

bool IsUnixHost(uint16_t versionMadeBy) {
    // The host is the high byte, so 0x031E gives 3.
    const unsigned host = versionMadeBy >> 8;
    return host == 3 || host == 19;
}

std::u16string DecodeEntryName(const std::string& stored, uint16_t genPurposeFlag,
                               bool oemFileNames, uint16_t versionMadeBy) {
    if (stored.empty())
        return {};
    if (IsPrintableAscii(stored))
        return Widen(stored);
    const bool flagged = (genPurposeFlag & gpfUtf8) != 0;
    // This test runs on the bytes as stored, before any OEM conversion could change them.
    if (!flagged && IsUnixHost(versionMadeBy) && IsUtf8Name(stored))
        return DecodeUtf8(stored);
    // The UTF-8 test below runs on the converted bytes. A flagged entry whose bytes are not
    // well-formed UTF-8 ends in the ANSI decoding.
    std::string bytes = oemFileNames && !flagged ? OemToAnsi(stored) : stored;
    if (IsUtf8Name(bytes))
        return DecodeUtf8(bytes);
    return AnsiToUnicode(bytes);
}

std::u16string InfoZipUnicodeText(std::span<const uint8_t> block, const std::string& stored) {
    TZALittleEndianReader in(block);
    uint8_t version = 0;
    uint32_t storedCrc = 0;
    std::span<const uint8_t> text;
    if (!in.Read(version) || version != 1 || !in.Read(storedCrc) ||
        !in.Read(in.Remaining(), text) || text.empty())
        return {};
    // The standard CRC-32 (all-ones start and final XOR) over the stored bytes; a mismatch means
    // the block no longer matches them.
    const uint32_t crc = UpdateCrc32(0xFFFFFFFF, stored.data(), stored.size()) ^ 0xFFFFFFFF;
    if (storedCrc != crc)
        return {};
    if (!ScanUtf8(text.data(), text.size()).wellFormed)
        return {};
    return DecodeCheckedUtf8(text.data(), text.size());
}

std::u16string DecodeEntryComment(const std::string& stored, uint16_t genPurposeFlag,
                                  uint16_t versionMadeBy, const TZAExtraFields& extraFields) {
    if (stored.empty())
        return {};
    // A flagged comment that fails this test skips the Info-ZIP block and goes on to the Unix and
    // ANSI steps.
    if ((genPurposeFlag & gpfUtf8) != 0 && IsUtf8Name(stored))
        return DecodeUtf8(stored);
    if ((genPurposeFlag & gpfUtf8) == 0)
        if (const auto block = extraFields.Find(InfoZipUnicodeCommentExtraID)) {
            std::u16string text = InfoZipUnicodeText(block->Data(), stored);
            if (!text.empty())
                return text;
        }
    if (IsUnixHost(versionMadeBy) && IsUtf8Name(stored))
        return DecodeUtf8(stored);
    return AnsiToUnicode(stored);
}

std::u16string DecodeLocalEntryName(const std::string& stored, uint16_t genPurposeFlag,
                                    bool convertOem) {
    std::string bytes = stored;
    // Printable ASCII skips the conversion. The conversion runs before the cut at a zero byte, so
    // it sees every stored byte.
    if (convertOem && (genPurposeFlag & gpfUtf8) == 0 && !IsPrintableAscii(bytes))
        bytes = OemToAnsi(bytes);
    // Everything from the first zero byte on is dropped.
    const auto zero = bytes.find('\0');
    if (zero != std::string::npos)
        bytes.resize(zero);
    if (IsPrintableAscii(bytes))
        return Widen(bytes);
    return AnsiToUnicode(bytes);
}

bool TUnicodeExtendedInfo::Load(const void* data, size_t size) {
    TZALittleEndianReader in({static_cast<const uint8_t*>(data), size});
    int32_t count = 0;
    // FAdditionalSignature keeps whatever was read even when this returns false.
    if (!in.Read(FAdditionalSignature) || FAdditionalSignature != Signature || !in.Read(count))
        return false;
    std::u16string name;
    if (count > 0) {
        // The count is capped at whole code units, so the reads below cannot fail. Example: a
        // count of 10 with 7 bytes left gives 3 units, and the odd byte is ignored.
        const size_t units = std::min<size_t>(static_cast<size_t>(count), in.Remaining() / 2);
        name.resize(units);
        for (char16_t& unit : name)
            in.Read(unit);
    }
    FName = std::move(name);
    return true;
}

bool TUnicodeExtendedInfo::LoadFromStream(TStream& stream) {
    stream.SetPosition(0);
    std::vector<uint8_t> data;
    uint8_t chunk[4096];
    for (;;) {
        const int64_t n = stream.Read(chunk, sizeof(chunk));
        if (n <= 0)
            break;
        data.insert(data.end(), chunk, chunk + n);
        // A block's data is at most 65,535 bytes; more is never needed.
        if (data.size() > 0x20000)
            break;
    }
    return Load(data.data(), data.size());
}

void TUnicodeExtendedInfo::SaveToStream(TStream& stream) const {
    // 4 bytes of signature, 4 of count and 2 per code unit, so every write below fits.
    std::vector<uint8_t> out(8 + 2 * FName.size());
    TZALittleEndianWriter writer(out);
    writer.Write(Signature);
    writer.Write(static_cast<int32_t>(FName.size()));
    for (const char16_t unit : FName)
        writer.Write(unit);
    stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

} // namespace za

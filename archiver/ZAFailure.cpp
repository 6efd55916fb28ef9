/*
 * Turns a recorded failure reason into one line of English text for a failure handler or caller.
 * Compression method numbers get names where one is known. A separate check spots file names of
 * numbered split pieces, whose joined name the split-naming message is built around.
 */
#include "archiver/ZAFailure.h"

#include "archiver/ZAStrFunc.h"
#include "platform/Format.h"

namespace za {

namespace {

std::u16string Bytes(int64_t n) {
    return IntToStr(n) + (n == 1 ? u" byte" : u" bytes");
}

// Eight lowercase hex digits, as CRC-32 values are usually shown.
std::u16string Hex32(int64_t v) {
    // The mask keeps the low 32 bits, so -1 prints as ffffffff rather than as a longer value; the
    // result is lowercased whatever case Format produces.
    return AsciiLowerCase(Format(u"%.8x", {v & 0xFFFFFFFF}));
}

} // namespace

std::u16string_view CompressionMethodName(uint16_t method) {
    // The method numbers of the ZIP format's application note.
    switch (method) {
    case 0:
        return u"Stored";
    case 1:
        return u"Shrunk";
    case 2:
    case 3:
    case 4:
    case 5:
        return u"Reduced";
    case 6:
        return u"Imploded";
    case 7:
        return u"Tokenized";
    case 8:
        return u"Deflate";
    case 9:
        return u"Deflate64";
    case 10:
        return u"DCL Implode";
    case 12:
        return u"BZip2";
    case 14:
        return u"LZMA";
    case 16:
        return u"CMPSC";
    case 18:
        return u"TERSE";
    case 19:
        return u"LZ77";
    case 20:
    // Both 20 and 93 map to Zstandard; numbers with no case here, such as 11 or 13, give an empty
    // name.
    case 93:
        return u"Zstandard";
    case 94:
        return u"MP3";
    case 95:
        return u"XZ";
    case 96:
        return u"JPEG";
    case 97:
        return u"WavPack";
    case 98:
        return u"PPMd";
    case 99:
        return u"AES";
    default:
        return u"";
    }
}

bool IsNumberedSplitPieceName(std::u16string_view fileName) {
    // Counts trailing digits from the end: "x.zip.001" gives 3, with '.' before them, so it
    // matches.
    size_t digits = 0;
    while (digits < fileName.size() && fileName[fileName.size() - 1 - digits] >= u'0' &&
           fileName[fileName.size() - 1 - digits] <= u'9') {
        ++digits;
    }
    // Requiring digits < size keeps the index below in range; a name of only digits such as "001"
    // is rejected, as is "x.12" with two digits.
    return digits >= 3 && digits < fileName.size() &&
           fileName[fileName.size() - 1 - digits] == u'.';
}

std::u16string DescribeFailure(const TZAFailureReason& r) {
    switch (r.Kind) {
    case fkNone:
        return u"";
    case fkCrcMismatch:
        return u"CRC-32 mismatch: the data gives " + Hex32(r.Actual) + u", the directory says " +
               Hex32(r.Expected);
    case fkSizeMismatch:
        // Above Expected, decoding stopped early, so Actual is only a lower bound and the text
        // gives no exact count.
        if (r.Actual > r.Expected) {
            return u"size mismatch: the data gives more than the " + Bytes(r.Expected) +
                   u" the directory says";
        }
        return u"size mismatch: the data gives " + Bytes(r.Actual) + u", the directory says " +
               IntToStr(r.Expected);
    case fkDataError:
        return r.Detail.empty() ? u"Deflate data error" : u"Deflate data error: " + r.Detail;
    case fkShortRead:
        return u"short read: the archive ends after " + IntToStr(r.Actual) + u" of the entry's " +
               Bytes(r.Expected) + u" of stored data";
    case fkAuthFailed:
        return u"AES authentication failed: the encrypted data does not match its "
               u"authentication code";
    case fkUnsupportedMethod: {
        const std::u16string_view name = CompressionMethodName(r.Method);
        std::u16string text = u"unsupported compression method " + IntToStr(r.Method);
        if (!name.empty()) {
            text += u" (" + std::u16string(name) + u")";
        }
        return text;
    }
    case fkSplitVolumeNaming: {
        const std::u16string& joined = r.Detail;
        return u"this is one piece of an archive split into numbered pieces (" + joined +
               u".001, " + joined +
               u".002, ...), a naming that is not supported; join the "
               u"pieces in order into one file (for example: cat " +
               joined + u".0?? > " + joined + u") and open that";
    }
    }
    // Reached only for a Kind value outside the enumerators.
    return u"";
}

} // namespace za

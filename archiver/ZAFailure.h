// Why an entry failed, in more detail than the component's messages give.
//
// The messages stay as they are: every damaged entry raises native error 8
// ("Invalid size or check sum of file or unsupported compression format"),
// which cannot tell a CRC mismatch from an unsupported method. Beside the
// exception, the archive object records the cause it found in a
// TZAFailureReason (TZABaseArchiver::FailureReason()), which a failure
// handler or the caller of a single-entry operation can read, and
// DescribeFailure() puts it in plain words:
//
//   CRC-32 mismatch: the data gives 3610a686, the directory says 1c291ca3
//   unsupported compression method 12 (BZip2)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace za {

enum TZAFailureKind : uint8_t {
    fkNone = 0,              // nothing recorded: the entry was intact (or not decoded)
    fkCrcMismatch = 1,       // Expected: the directory's CRC-32; Actual: the data's
    fkSizeMismatch = 2,      // Expected: the declared size; Actual: the bytes the data
                             // gave (above Expected: at least that many, decoding stopped)
    fkDataError = 3,         // the Deflate data is corrupt; Detail: what the inflater said
    fkShortRead = 4,         // the archive ends inside the entry's data; Expected: the
                             // stored bytes, Actual: the bytes there were
    fkAuthFailed = 5,        // the AES authentication code does not match the data
    fkUnsupportedMethod = 6, // Method: the entry's compression method
    fkSplitVolumeNaming = 7, // opening a piece of a set split into numbered pieces
                             // (name.zip.001, name.zip.002, ...); Detail: the file name
                             // of the archive the joined pieces make
};

struct TZAFailureReason {
    TZAFailureKind Kind = fkNone;
    uint16_t Method = 0;
    int64_t Expected = 0;
    int64_t Actual = 0;
    std::u16string Detail{};
};

// The reason in plain English words, without a trailing full stop; empty for fkNone.
std::u16string DescribeFailure(const TZAFailureReason& reason);

// The name of a ZIP compression method number ("Deflate", "BZip2", "LZMA",
// "Zstandard", "XZ", "PPMd", ...); empty for a number without one.
std::u16string_view CompressionMethodName(uint16_t method);

// Whether a file name is that of a piece of a set split into numbered
// pieces: its last extension is three or more digits ("x.zip.001"). The
// engine reads split sets named .z01, .z02, ..., .zip, not these.
bool IsNumberedSplitPieceName(std::u16string_view fileName);

} // namespace za

// libFuzzer target: an archive held in memory is opened by the archive object
// and every entry goes through the data pipeline (password check, PKZIP
// classic or AES decryption, inflation, CRC-32) into a discarding stream,
// with a fixed password; then a small range of the first entry is read.
//
// The same archive is then tested again from a file with the decoding worker
// (the second core), which gets every entry for inputs of odd length and,
// with its own thresholds, reads the small entries ahead for the others:
// where both opened it (a file may be taken for one volume of several, a
// memory stream never is), both runs must report the same failures, entry by
// entry, with the same native errors.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "archiver/ZADecodeAhead.h"
#include "archiver/ZipArchiver.h"
#include "platform/Files.h"
#include "platform/Path.h"
#include "platform/Stream.h"

using namespace za;

namespace {

std::string gArchiveFile; // native path of the copy the second run reads

// What a run reported: each failure (entry and native error) in order, and
// the counts.
struct Outcome {
    std::string failures;
    int32_t failed = 0;
    int32_t processed = 0;
    bool opened = false;

    bool operator==(const Outcome&) const = default;
};

void Prepare(TZipArchiver& arc, Outcome& outcome) {
    arc.SetPassword("PW");
    arc.SetOnPassword(
        [](TZABaseArchiver*, const std::u16string&, std::string&, bool& skip) { skip = true; });
    arc.SetOnProcessFileFailure([&outcome](TZABaseArchiver*, const std::u16string& name,
                                           TZAProcessOperation, int32_t nativeError, int32_t,
                                           const std::u16string&, TZAAction& action) {
        outcome.failures += ToUtf8(name) + ": " + std::to_string(nativeError) + "\n";
        action = fxaIgnore;
    });
}

void Finish(const TZipArchiver& arc, Outcome& outcome) {
    outcome.failed = arc.FailedFileCount();
    outcome.processed = arc.ProcessedFileNo();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    gArchiveFile = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                   "/za-extract-fuzz-" + std::to_string(getpid()) + ".zip";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Outcome inMemory;
    {
        TReadOnlyMemoryStream stream(data, size);
        TZipArchiver arc;
        arc.SetDecodeAhead(false);
        Prepare(arc, inMemory);
        try {
            arc.OpenArchive(stream, false);
            inMemory.opened = true;
            arc.TestFiles(u"*.*", ZASearchAllAttr, u"");
            Finish(arc, inMemory);
            TZAArchiveItem f;
            if (arc.FindFirst(u"*.*", f, ZASearchAllAttr, u"") && f.UncompressedSize > 4) {
                char buf[4];
                arc.ExtractToBuffer(f.StoredPath + f.FileName, buf, 4, 1);
            }
        } catch (const Exception&) {
        }
    }
    if (!inMemory.opened) {
        return 0;
    }

    {
        std::ofstream out(gArchiveFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Outcome fromFile;
    TZADecodeAhead::SetSmallestWorthForTesting(size % 2 == 1 ? 0 : TZADecodeAhead::SmallestWorth);
    {
        TZipArchiver arc;
        arc.SetDecodeAhead(true);
        Prepare(arc, fromFile);
        try {
            arc.SetFileName(FromNativePath(gArchiveFile));
            arc.OpenArchive(TZABaseArchiver::ModeReadOnly);
            fromFile.opened = true;
            arc.TestFiles(u"*.*", ZASearchAllAttr, u"");
            Finish(arc, fromFile);
        } catch (const Exception&) {
        }
    }
    if (fromFile.opened && !(fromFile == inMemory)) {
        std::fprintf(stderr, "in memory (opened %d, %d processed, %d failed):\n%s", inMemory.opened,
                     inMemory.processed, inMemory.failed, inMemory.failures.c_str());
        std::fprintf(
            stderr, "from a file with the worker (opened %d, %d processed, %d failed):\n%s",
            fromFile.opened, fromFile.processed, fromFile.failed, fromFile.failures.c_str());
        std::abort();
    }
    return 0;
}

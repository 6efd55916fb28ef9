// Lists the entries of a ZIP archive, then extracts them below a folder,
// through the installed ZA archive engine.
//
//   za_list_extract ARCHIVE DESTDIR [PASSWORD]
//
// Exit status: 0 every entry extracted, 1 some entry failed, 2 the archive
// cannot be opened, 3 usage error.
#include <cstdio>
#include <string>

#include <za/archiver/ZAVersion.h>
#include <za/archiver/ZipArchiver.h>
#include <za/platform/Files.h>
#include <za/platform/Path.h>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: za_list_extract ARCHIVE DESTDIR [PASSWORD]\n");
        return 3;
    }
    za::TZipArchiver archiver;
    // Engine paths use "\"; FromNativePath converts a path of this system.
    archiver.SetFileName(za::FromNativePath(argv[1]));
    if (argc == 4) {
        archiver.SetPassword(argv[3]);
    }
    try {
        archiver.OpenArchive(za::TZABaseArchiver::ModeReadOnly);
    } catch (const za::Exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
        return 2;
    }

    std::printf("ZA archive engine %s: %s\n", ZA_VERSION_STRING, argv[1]);
    za::TZAArchiveItem item;
    for (bool found = archiver.FindFirst(u"*.*", item); found; found = archiver.FindNext(item)) {
        // Stored paths come with "\" between folders; ToNativePath gives "/".
        const std::string name = za::ToNativePath(item.StoredPath + item.FileName);
        std::printf("%10lld %10lld  %08x  %s\n", static_cast<long long>(item.UncompressedSize),
                    static_cast<long long>(item.CompressedSize), static_cast<unsigned>(item.CRC),
                    name.c_str());
    }

    // A failed entry is reported and passed over; the run goes on.
    archiver.SetOnProcessFileFailure([](za::TZABaseArchiver*, const std::u16string& fileName,
                                        za::TZAProcessOperation, int32_t, int32_t,
                                        const std::u16string& message, za::TZAAction& action) {
        std::fprintf(stderr, "%s: %s\n", za::ToUtf8(fileName).c_str(), za::ToUtf8(message).c_str());
        action = za::fxaIgnore;
    });
    // Without a password (or with a wrong one) an encrypted entry is skipped.
    archiver.SetOnPassword(
        [](za::TZABaseArchiver*, const std::u16string&, std::string&, bool& skip) { skip = true; });
    archiver.SetBaseDir(za::FromNativePath(argv[2]));
    archiver.ExtractFiles(u"*.*");
    std::printf("%d of %d entries extracted\n",
                archiver.ProcessedFileCount() - archiver.NotExtractedFileCount(),
                archiver.ProcessedFileCount());
    return archiver.NotExtractedFileCount() == 0 ? 0 : 1;
}

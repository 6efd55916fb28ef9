// zaunzip: lists, tests and extracts ZIP archives with the ZA engine, in the
// habits of Info-ZIP unzip.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archiver/ZAFailure.h"
#include "archiver/ZAVersion.h"
#include "archiver/ZipArchiver.h"
#include "core/ZANativeErrors.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/Path.h"
#include "platform/TextIO.h"
#include "zip/ZADirArray.h"
#include "zip/ZADirManager.h"
#include "zip/ZANames.h"

using namespace za;

namespace {

// The interrupted statuses 130 and 143 are not listed here: Run returns the nonzero value of
// StopRequest as it is.
constexpr int kExitOk = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitCannotOpen = 2;
constexpr int kExitUsage = 3;
constexpr int kExitNoMatch = 11;

const char* const kUsage =
    "Usage: zaunzip [options] ARCHIVE [MASK ...] [-x MASK ...]\n"
    "\n"
    "Extracts the entries of ARCHIVE that match the masks (all entries when no\n"
    "mask is given) below the destination folder.\n"
    "\n"
    "  -l              list the entries (size, date, time, name) with totals\n"
    "  -v              list verbosely: also method, compressed size, ratio and CRC-32\n"
    "  --json          with -l: print one JSON object (comment, zip64, stub_size, entries)\n"
    "  -z              print the archive comment\n"
    "  -t              test the entries: one line per damaged entry and a summary\n"
    "  -p              extract the entries to standard output, byte for byte, nothing else\n"
    "  -d DIR          extract below DIR (default: the current directory)\n"
    "  -o              overwrite existing files (the default)\n"
    "  -n              never overwrite existing files\n"
    "  -j              junk stored folders: every file lands directly in DIR\n"
    "  -q              quiet: no progress bar\n"
    "  -P PASSWORD     password for encrypted entries; without it an encrypted\n"
    "                  entry asks on the terminal, or is skipped when there is none\n"
    "  --stop-on-error stop at the first entry that fails (default: report it and go on)\n"
    "  --no-worker     decode every entry on the main thread (by default the entries\n"
    "                  after the current one are decoded ahead on a second thread)\n"
    "  -x MASK ...     exclude entries matching the masks that follow\n"
    "  --oem CP        OEM code page of names without the UTF-8 flag: 437, 850, 866 (default)\n"
    "  --ansi CP       ANSI code page of comments and passwords: 1251 (default), 1252\n"
    "  -h, --help      show this help\n"
    "  --version       show the version\n"
    "\n"
    "Masks use * and ? and match the stored path with \\ or / separators.\n"
    "Split sets open through their last volume (.zip), self-extracting sets\n"
    "through their .exe first volume.\n"
    "\n"
    "Names are shown with control and text-direction characters escaped (^[ for\n"
    "ESC, <U+009B>, <U+202E>).\n"
    "Ctrl-C (SIGINT) or SIGTERM cancels the run: the entry in progress leaves\n"
    "no temporary file and the file it would replace stays; a second signal\n"
    "ends the program at once.\n"
    "\n"
    "Exit status: 0 all selected entries done; 1 some entry failed or was skipped;\n"
    "2 the archive cannot be opened or read; 3 usage error (also a mask of more\n"
    "than 259 characters); 11 no entry matched the masks; 130 interrupted by\n"
    "SIGINT, 143 by SIGTERM.\n";

// Filled by ParseArgs; when mode options repeat, the last one wins.
struct Args {
    enum Mode { kExtract, kList, kVerboseList, kComment, kTest, kPipe } mode = kExtract;
    bool json = false;
    std::string dir;
    bool haveDir = false;
    // Set by -n and cleared by -o; the last of the two on the line decides.
    bool never = false;
    bool junk = false;
    bool quiet = false;
    bool stopOnError = false;
    bool noWorker = false;
    // Tells an empty -P value apart from no -P at all.
    bool havePassword = false;
    std::string password;
    // These defaults, or the values of --oem and --ansi, reach the engine through SetCodePages at
    // the end of ParseArgs.
    uint16_t oem = 866;
    uint16_t ansi = 1251;
    std::string archive;
    std::vector<std::string> masks;
    std::vector<std::string> excludes;
};

// Returns the usage status, so a caller can return its result at once.
int UsageError(const std::string& msg) {
    std::fprintf(stderr, "zaunzip: %s\nTry 'zaunzip --help'.\n", msg.c_str());
    return kExitUsage;
}

// The whole word must be a decimal number from 1 to 65535: "850" passes, while "85x" (text left
// over), "" (nothing read) and "0" fail.
bool ParseCodePage(const char* s, uint16_t& out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s || *end != 0 || v <= 0 || v > 65535) {
        return false;
    }
    out = static_cast<uint16_t>(v);
    return true;
}

// Command-line words are UTF-8; masks and names in the engine use "\".
std::u16string EngineText(const std::string& s) {
    return SlashesToBackslashes(FromUtf8(s));
}

// Returns -1 when parsed, otherwise the exit status to leave with.
int ParseArgs(int argc, char** argv, Args& a) {
    bool inExcludes = false;
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        std::string s = argv[i];
        // Takes the word after the option and moves the loop past it; nullptr when the option is
        // last.
        auto needValue = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                return nullptr;
            }
            (void)what;
            return argv[++i];
        };
        if (!optionsDone && s.size() > 1 && s[0] == '-') {
            if (s == "--") {
                optionsDone = true;
            } else if (s == "-h" || s == "--help") {
                std::fputs(kUsage, stdout);
                return kExitOk;
            } else if (s == "--version") {
                std::puts("zaunzip " ZA_VERSION_STRING);
                return kExitOk;
            } else if (s == "-l") {
                a.mode = Args::kList;
            } else if (s == "-t") {
                a.mode = Args::kTest;
            } else if (s == "-v") {
                a.mode = Args::kVerboseList;
            } else if (s == "-z") {
                a.mode = Args::kComment;
            } else if (s == "-p") {
                a.mode = Args::kPipe;
            } else if (s == "--json") {
                a.json = true;
            } else if (s == "-o") {
                a.never = false;
            } else if (s == "-n") {
                a.never = true;
            } else if (s == "-j") {
                a.junk = true;
            } else if (s == "-q") {
                a.quiet = true;
            } else if (s == "--stop-on-error") {
                a.stopOnError = true;
            } else if (s == "--no-worker") {
                a.noWorker = true;
            } else if (s == "-x") {
                inExcludes = true;
            } else if (s == "-d") {
                const char* v = needValue("-d");
                if (!v) {
                    return UsageError("option -d needs a folder");
                }
                a.dir = v;
                a.haveDir = true;
            } else if (s == "-P") {
                const char* v = needValue("-P");
                if (!v) {
                    return UsageError("option -P needs a password");
                }
                a.password = v;
                a.havePassword = true;
            } else if (s == "--oem" || s == "--ansi") {
                const char* v = needValue(s.c_str());
                uint16_t cp = 0;
                if (!v || !ParseCodePage(v, cp) || !IsSupportedCodePage(cp)) {
                    return UsageError("option " + s + " needs a supported code page");
                }
                (s == "--oem" ? a.oem : a.ansi) = cp;
            } else {
                return UsageError("unknown option " + s);
            }
            continue;
        }
        if (a.archive.empty()) {
            a.archive = s;
        } else if (inExcludes) {
            a.excludes.push_back(s);
        } else {
            a.masks.push_back(s);
        }
    }
    if (a.archive.empty()) {
        return UsageError("no archive given");
    }
    // The length is counted in UTF-16 units after "/" becomes "\", as the engine sees the mask.
    for (const std::string& m : a.masks) {
        if (EngineText(m).size() > TInternalSearchRec::MaxMaskLength) {
            return UsageError("a mask has more than " +
                              std::to_string(TInternalSearchRec::MaxMaskLength) + " characters");
        }
    }
    // Checked after the loop, so "--json -l" and "-l --json" both pass.
    if (a.json && a.mode != Args::kList) {
        return UsageError("--json goes with -l");
    }
    // The code pages are set before any archive is opened, so every name and comment is decoded
    // with them.
    if (!SetCodePages(a.oem, a.ansi)) {
        return UsageError("unsupported pair of code pages");
    }
    return -1;
}

// C0 controls, DEL and the C1 controls: a terminal acts on them (cursor
// moves, clearing, window titles), so a name must never carry them out raw.
bool IsControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The marks, embeddings, overrides and isolates of bidirectional text: they
// reorder what follows them on the line, so that a name can read as another
// one ("report<U+202E>fdp.exe" shows as "reportexe.pdf").
bool IsBidiControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// What is never printed as it is, in text and in JSON alike.
bool IsEscaped(char16_t c) {
    return IsControl(c) || IsBidiControl(c);
}

// Text for the terminal: controls of C0 and DEL in caret form ("^[" for
// ESC), those of C1 and the bidirectional controls as "<U+009B>". A broken
// surrogate pair becomes U+FFFD in the conversion to UTF-8, as any invalid
// sequence did when the name was decoded.
std::string Out(const std::u16string& s) {
    // C0 controls and DEL are tested first and shown in caret form: c ^ 0x40 makes 0x1B into '['
    // ("^[") and 0x7F into '?' ("^?"). The C1 and bidirectional controls reach the second branch.
    std::u16string shown;
    shown.reserve(s.size());
    for (const char16_t c : s) {
        if (c < 0x20 || c == 0x7F) {
            shown += u'^';
            shown += static_cast<char16_t>(c ^ 0x40);
        } else if (IsEscaped(c)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "<U+%04X>", static_cast<unsigned>(c));
            shown += FromUtf8(buf);
        } else {
            shown += c;
        }
    }
    return ToUtf8(shown);
}

// Decodes first, so text that came as UTF-8 is escaped exactly as engine text is.
std::string Out(const std::string& utf8) {
    return Out(FromUtf8(utf8));
}

// Engine paths use "\"; people are shown this system's separator.
// Controls are escaped as everywhere else.
std::string Shown(const std::u16string& text) {
    return Out(ToDisplayPath(text));
}

// Why an entry failed, in plain words: for a damaged entry (native errors 8
// and 55) the cause the engine recorded, else the component's message.
std::string FailureText(const TZipArchiver& arc, int32_t nativeError,
                        const std::u16string& message) {
    // For the two damage codes the recorded cause is preferred; when it is empty, the component's
    // message is shown.
    const bool damaged = nativeError == NativeDataCheckFailed || nativeError == NativeDeflate64;
    const std::u16string reason = damaged ? DescribeFailure(arc.FailureReason()) : u"";
    return Shown(reason.empty() ? message : reason);
}

// Comments are 8-bit text: UTF-8 when the UTF-8 flag covers them (an entry's
// flag covers its name and its comment), else the ANSI code page.
std::u16string CommentText(const std::string& bytes, bool utf8) {
    std::u16string text;
    // Text flagged as UTF-8 that does not decode falls back to the ANSI code page.
    if (utf8 && DecodeUtf8(bytes, text)) {
        return text;
    }
    return AnsiToUnicode(bytes);
}

// The entry's flag, the version that made it and its extra fields all go to the decoder, which
// picks the comment's encoding.
std::u16string EntryComment(const TDirItem& item) {
    const TZAZipCentralDir& cd = item.CentralDir;
    return DecodeEntryComment(item.Comment(), cd.genPurposeFlag, cd.versionMadeBy,
                              item.ExtraFields);
}

// The archive comment has no flag of its own: it is read as UTF-8 when the
// archive's writer marked any entry as UTF-8 and the comment is valid UTF-8.
std::u16string ArchiveComment(const TZADirManager& dm) {
    const TZADirArray& dir = dm.CDir();
    bool utf8 = false;
    // The scan ends at the first entry with the UTF-8 flag.
    for (int32_t i = 0; i < dir.Count() && !utf8; ++i) {
        utf8 = (dir.ItemsPtr(i).CentralDir.genPurposeFlag & gpfUtf8) != 0;
    }
    return CommentText(dm.ArchiveComment(), utf8);
}

// Ordinary characters gather in `plain` and are converted to UTF-8 in one piece, so a surrogate
// pair is never split; each escape first flushes what came before it.
void JsonString(std::string& out, const std::u16string& text) {
    out += '"';
    std::u16string plain;
    const auto flush = [&] {
        out += ToUtf8(plain);
        plain.clear();
    };
    for (const char16_t c : text) {
        const char* escape = c == u'"'    ? "\\\""
                             : c == u'\\' ? "\\\\"
                             : c == u'\n' ? "\\n"
                             : c == u'\r' ? "\\r"
                             : c == u'\t' ? "\\t"
                                          : nullptr;
        if (escape == nullptr && !IsEscaped(c)) {
            plain += c;
            continue;
        }
        flush();
        if (escape != nullptr) {
            out += escape;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
            out += buf;
        }
    }
    flush();
    out += '"';
}

// Decodes the DOS fields: year minus 1980 in bits 9-15, month in 5-8, day in 0-4; hour in bits
// 11-15, minute in 5-10, seconds halved in 0-4. The values are printed as they are, without
// checks.
std::string DosDateTime(uint16_t date, uint16_t time, bool withSeconds) {
    char buf[32];
    const int year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
    const int hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
    if (withSeconds) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                      minute, second);
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", year, month, day, hour, minute);
    }
    return buf;
}

// Any encrypted entry whose algorithm is not one of the three AES kinds is reported as "pkzip".
const char* EncryptionName(const TDirItem& item) {
    if (!item.IsEncrypted()) {
        return "none";
    }
    switch (item.ZAEncryptionAlgorithm) {
    case caAES_128:
        return "aes128";
    case caAES_192:
        return "aes192";
    case caAES_256:
        return "aes256";
    default:
        return "pkzip";
    }
}

// The JSON is built by hand in one string and written with a single fputs; every entry after the
// first is preceded by a comma.
int List(TZipArchiver& arc, const Args& a) {
    TZADirManager* dm = arc.DirManager();
    const TZADirArray& dir = dm->CDir();
    if (a.json) {
        std::string out = "{\"comment\":";
        JsonString(out, ArchiveComment(*dm));
        out += ",\"zip64\":";
        out += dm->Zip64() ? "true" : "false";
        out += ",\"stub_size\":" + std::to_string(dm->StubSize());
        out += ",\"entries\":[";
        for (int32_t i = 0; i < dir.Count(); ++i) {
            const TDirItem& item = dir.ItemsPtr(i);
            const TZAZipCentralDir& cd = item.CentralDir;
            char crc[16];
            // Eight lowercase hex digits, quoted in the JSON as a string.
            std::snprintf(crc, sizeof crc, "%08x", cd.crc32);
            out += i ? ",{" : "{";
            out += "\"name\":";
            JsonString(out, item.Name);
            out += ",\"size\":" + std::to_string(item.EffectiveUncompSize());
            out += ",\"compressed_size\":" + std::to_string(item.EffectiveCompSize());
            out += ",\"crc32\":\"" + std::string(crc) + "\"";
            out += ",\"method\":" + std::to_string(item.CompressionMethod);
            out += ",\"encryption\":\"" + std::string(EncryptionName(item)) + "\"";
            out += ",\"is_dir\":";
            out += item.IsFolder() ? "true" : "false";
            out += ",\"mtime\":\"" + DosDateTime(cd.lastModDate, cd.lastModTime, true) + "\"";
            out += ",\"attributes\":" + std::to_string(cd.externalAttr);
            out += ",\"comment\":";
            JsonString(out, EntryComment(item));
            out += "}";
        }
        out += "]}\n";
        std::fputs(out.c_str(), stdout);
        return kExitOk;
    }
    // The text listing escapes the archive name and each entry name through Out, just as JSON
    // escapes them.
    std::printf("Archive:  %s\n", Out(a.archive).c_str());
    std::printf("%12s  %-10s %-5s   %s\n", "Length", "Date", "Time", "Name");
    std::printf("------------  ---------- -----   ----\n");
    int64_t total = 0;
    for (int32_t i = 0; i < dir.Count(); ++i) {
        const TDirItem& item = dir.ItemsPtr(i);
        const int64_t size = item.EffectiveUncompSize();
        total += size;
        std::printf(
            "%12lld  %s   %s\n", static_cast<long long>(size),
            DosDateTime(item.CentralDir.lastModDate, item.CentralDir.lastModTime, false).c_str(),
            Out(item.Name).c_str());
    }
    std::printf("------------                     -------\n");
    // The totals row counts every entry, folders included, and writes "file" only for a count of
    // one.
    std::printf("%12lld                     %d file%s\n", static_cast<long long>(total),
                dir.Count(), dir.Count() == 1 ? "" : "s");
    return kExitOk;
}

// The method column of -v, in unzip's words for Deflate ("Defl:N" and the
// option letter of bits 1 and 2: Normal, maXimum, Fast, Superfast).
std::string MethodColumn(const TDirItem& item) {
    if (item.CompressionMethod == cmDeflate) {
        // Bits 1 and 2 of the flag index "NXFS": a flag of 0x0002 gives index 1 and "Defl:X".
        return std::string("Defl:") + "NXFS"[(item.CentralDir.genPurposeFlag >> 1) & 3];
    }
    const std::u16string_view name = CompressionMethodName(item.CompressionMethod);
    // A method with no name shows its number, as in "Unk:" followed by the value.
    return name.empty() ? "Unk:" + std::to_string(item.CompressionMethod)
                        : ToUtf8(std::u16string(name));
}

// The share of the size that compression saved, in whole percent (0 for an
// empty entry; negative when the stored data is larger).
int SavedPercent(int64_t size, int64_t compressed) {
    // Rounds half away from zero: size 1000 and compressed 335 give 66.5, then 67; compressed 1010
    // gives -1.0, then -1.5, which truncates to -1.
    if (size <= 0) {
        return 0;
    }
    const double saved =
        100.0 * (1.0 - static_cast<double>(compressed) / static_cast<double>(size));
    return static_cast<int>(saved < 0 ? saved - 0.5 : saved + 0.5);
}

int VerboseList(TZipArchiver& arc, const Args& a) {
    const TZADirArray& dir = arc.DirManager()->CDir();
    std::printf("Archive:  %s\n", Out(a.archive).c_str());
    std::printf("%12s  %-9s %12s %5s  %-10s %-5s  %-8s  %s\n", "Length", "Method", "Size", "Cmpr",
                "Date", "Time", "CRC-32", "Name");
    std::printf("------------  --------- ------------ -----  ---------- -----  --------  ----\n");
    int64_t total = 0, totalCompressed = 0;
    for (int32_t i = 0; i < dir.Count(); ++i) {
        const TDirItem& item = dir.ItemsPtr(i);
        const int64_t size = item.EffectiveUncompSize();
        const int64_t compressed = item.EffectiveCompSize();
        total += size;
        totalCompressed += compressed;
        std::printf(
            "%12lld  %-9s %12lld %4d%%  %s  %08x  %s\n", static_cast<long long>(size),
            MethodColumn(item).c_str(), static_cast<long long>(compressed),
            SavedPercent(size, compressed),
            DosDateTime(item.CentralDir.lastModDate, item.CentralDir.lastModTime, false).c_str(),
            item.CentralDir.crc32, Out(item.Name).c_str());
    }
    std::printf("------------            ------------ -----                             -------\n");
    // The totals percentage comes from the summed sizes, not from an average of the rows.
    std::printf("%12lld            %12lld %4d%%                             %d file%s\n",
                static_cast<long long>(total), static_cast<long long>(totalCompressed),
                SavedPercent(total, totalCompressed), dir.Count(), dir.Count() == 1 ? "" : "s");
    return kExitOk;
}

// -z: the archive comment after the archive's name, as unzip prints it.
int PrintComment(TZipArchiver& arc, const Args& a) {
    // A comment without a final newline gets one; an empty comment prints only the header line.
    std::printf("Archive:  %s\n", Out(a.archive).c_str());
    const std::string text = ToUtf8(ArchiveComment(*arc.DirManager()));
    if (!text.empty()) {
        std::fputs(text.c_str(), stdout);
        if (text.back() != '\n') {
            std::fputc('\n', stdout);
        }
    }
    return kExitOk;
}

// Standard output as the output stream of -p: the entries' bytes and
// nothing else, unchanged.
class TStdoutStream : public TStream {
public:
    // Binary mode, where the platform has one, keeps line ends from being rewritten, so the bytes
    // match the entry.
    TStdoutStream() { SetStdoutBinary(); }
    // There is nothing to read from this stream, so a read always yields 0 bytes.
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        // The position grows only by what fwrite took, and that count goes back to the caller.
        const size_t n = std::fwrite(buffer, 1, static_cast<size_t>(count), stdout);
        FPos += static_cast<int64_t>(n);
        return static_cast<int64_t>(n);
    }
    // Only the current position can be asked for; it never moves back.
    int64_t Seek(int64_t, TSeekOrigin) override { return FPos; }
    // Standard output cannot be resized, so the call does nothing.
    void SetSize(int64_t) override {}

private:
    int64_t FPos = 0;
};

// Progress bar on standard error: shown on a terminal once the work has
// lasted a second; the entry, the overall percentage and the output speed.
class ProgressBar {
public:
    // Both the one-second delay and the speed are measured from construction.
    explicit ProgressBar(bool enabled) : FEnabled(enabled), FStart(Clock::now()) {}
    // Clears a drawn bar on every way out of Run.
    ~ProgressBar() { Finish(); }
    bool Enabled() const { return FEnabled; }

    // At ppStart the name and size are stored; later phases turn the percentage into bytes, so 25
    // percent of 2000000 gives 500000, and ppEnd adds the whole size to the bytes done. An entry
    // whose size was not looked up counts 0.
    void File(const std::u16string& name, double progress, TZAProgressPhase phase,
              int64_t entrySize) {
        if (!FEnabled) {
            return;
        }
        if (phase == ppStart) {
            FName = Out(name);
            FEntrySize = entrySize;
            FEntryDone = 0;
        } else {
            FEntryDone = static_cast<int64_t>(progress / 100.0 * static_cast<double>(FEntrySize));
            if (phase == ppEnd) {
                FBytesBefore += FEntrySize;
                FEntryDone = 0;
            }
        }
    }
    void Overall(double progress) {
        if (!FEnabled) {
            return;
        }
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - FStart).count();
        // Draws nothing in the first second, and at most every 100 milliseconds after that.
        if (elapsed < 1.0 || now - FLastDraw < std::chrono::milliseconds(100)) {
            return;
        }
        FLastDraw = now;
        // Decimal megabytes per second of output since the bar was created.
        const double mbs = static_cast<double>(FBytesBefore + FEntryDone) / elapsed / 1e6;
        std::string name = FName;
        // Keeps "..." and the last 37 bytes, making 40, so a 50-byte name is cut at byte 13. The
        // cut then moves past UTF-8 continuation bytes, which can leave it shorter.
        if (name.size() > 40) {
            size_t cut = name.size() - 37;
            while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
                ++cut; // never into the middle of a character
            }
            name = "..." + name.substr(cut);
        }
        // "\r" returns to the line start and "\033[K" clears the rest of it, so each drawing
        // replaces the last.
        std::fprintf(stderr, "\r\033[K%-40s %3d%% %8.1f MB/s", name.c_str(),
                     static_cast<int>(progress), mbs);
        // Finish clears the line only when something was drawn.
        FDrawn = true;
    }
    void Finish() {
        if (FDrawn) {
            std::fputs("\r\033[K", stderr);
            FDrawn = false;
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    bool FEnabled;
    Clock::time_point FStart;
    // The default time point lies far in the past, so the 100 ms test never holds back the first
    // drawing.
    Clock::time_point FLastDraw{};
    std::string FName;
    int64_t FEntrySize = 0;
    int64_t FEntryDone = 0;
    int64_t FBytesBefore = 0;
    bool FDrawn = false;
};

int NoEntryMatches(const Args& a) {
    std::fprintf(stderr, "zaunzip: no entry of %s matches the masks\n", Out(a.archive).c_str());
    return kExitNoMatch;
}

// -p: the bytes of the selected entries, one after another, on standard
// output. passwordSkips counts the entries skipped at the password request.
int Pipe(TZipArchiver& arc, const Args& a, bool useLists, const std::u16string& mask,
         const std::u16string& excl, const int32_t& passwordSkips) {
    const TZADirArray& dir = arc.DirManager()->CDir();
    std::vector<std::u16string> names;
    bool matched = false;
    TZAArchiveItem f;
    // With mask lists the search uses the lists set on the archiver; otherwise the single mask and
    // exclusion go in directly.
    for (bool found = useLists ? arc.FindFirst(f) : arc.FindFirst(mask, f, ZASearchAllAttr, excl);
         found; found = arc.FindNext(f)) {
        matched = true;
        const TDirItem& item = dir.ItemsPtr(f.Handle.ItemNo);
        if (!item.IsFolder()) {
            names.push_back(item.Name);
        }
    }
    // Folders count as matches, so masks that hit only folders print nothing and do not end with
    // status 11.
    if (!a.masks.empty() && !matched) {
        return NoEntryMatches(a);
    }
    TStdoutStream out;
    int32_t failed = 0;
    for (const std::u16string& name : names) {
        try {
            arc.ExtractToStream(name, out);
        } catch (const EZAException& e) {
            // Entry bytes already written reach standard output before the message goes to
            // standard error.
            std::fflush(stdout);
            std::fprintf(stderr, "zaunzip: %s: %s\n", Shown(name).c_str(),
                         FailureText(arc, e.NativeError(), e.Message()).c_str());
            ++failed;
            if (a.stopOnError) {
                break;
            }
        }
    }
    std::fflush(stdout);
    return failed + passwordSkips > 0 ? kExitSomeFailed : kExitOk;
}

// List modes return right after opening; the other modes then set up selection, dialogs and event
// handlers, and only then run.
int Run(const Args& a) {
    // The object stays unnamed: its messages then carry no name of their own
    // behind the "zaunzip: " of each line.
    TZipArchiver arc;
    if (a.noWorker) {
        arc.SetDecodeAhead(false);
    }
    const std::u16string archive = FromNativePath(a.archive);
    // A missing path and a folder get different messages, and both end before the archiver touches
    // them.
    if (!FileExists(archive)) {
        std::fprintf(stderr,
                     DirectoryExists(archive) ? "zaunzip: %s is a folder, not an archive\n"
                                              : "zaunzip: cannot find %s\n",
                     Out(a.archive).c_str());
        return kExitCannotOpen;
    }
    arc.SetFileName(archive);
    arc.SetOpenCorruptedArchives(false);
    try {
        arc.OpenArchive(static_cast<uint16_t>(fmOpenRead | fmShareDenyNone));
    } catch (const Exception& e) {
        // The cause recorded by the engine, when there is one, is shown in place of the
        // exception's message.
        if (arc.FailureReason().Kind != fkNone) {
            std::fprintf(stderr, "zaunzip: %s: %s\n", Out(a.archive).c_str(),
                         Shown(DescribeFailure(arc.FailureReason())).c_str());
        } else {
            std::fprintf(stderr, "zaunzip: %s\n", Shown(e.Message()).c_str());
        }
        return kExitCannotOpen;
    }
    switch (a.mode) {
    case Args::kList:
        return List(arc, a);
    case Args::kVerboseList:
        return VerboseList(arc, a);
    case Args::kComment:
        return PrintComment(arc, a);
    default:
        break;
    }

    // Selection: one mask and one exclusion go straight to the operation,
    // several through the mask lists.
    const bool useLists = a.masks.size() > 1 || a.excludes.size() > 1;
    // With no mask given, "*.*" selects every entry.
    std::u16string mask = a.masks.empty() ? u"*.*" : EngineText(a.masks[0]);
    std::u16string excl = a.excludes.empty() ? u"" : EngineText(a.excludes[0]);
    if (useLists) {
        for (const auto& m : a.masks) {
            arc.FileMasks().Add(EngineText(m));
        }
        // When only the exclusions need lists, "*.*" is added so that the lists still select all
        // entries.
        if (a.masks.empty()) {
            arc.FileMasks().Add(u"*.*");
        }
        for (const auto& x : a.excludes) {
            arc.ExclusionMasks().Add(EngineText(x));
        }
    }
    // Dialogs go to the terminal only when standard input is one; otherwise the scope is given no
    // dialogs.
    const bool terminalIn = isatty(0) != 0;
    TTerminalDialogs terminal;
    TDialogsScope dialogs(terminalIn ? static_cast<IDialogs*>(&terminal) : nullptr);

    if (a.havePassword) {
        arc.SetPassword(a.password);
    }
    int32_t passwordSkips = 0;
    // Asks on the terminal only without -P; when -P was given, no terminal is there, or the dialog
    // gives nothing back, the entry is skipped and counted.
    arc.SetOnPassword(
        [&](TZABaseArchiver*, const std::u16string& fileName, std::string& pw, bool& skip) {
            if (terminalIn && !a.havePassword) {
                std::u16string value;
                // The name is escaped before it enters the prompt, as on every other output line.
                if (PasswordDialog(u"Password for \"" +
                                       FromUtf8(Out(SlashesToBackslashes(fileName))) + u"\"",
                                   u"Enter password: ", value)) {
                    // The typed password is converted to the ANSI code page.
                    pw = UnicodeToAnsi(value);
                    skip = false;
                    return;
                }
            }
            std::fprintf(stderr, "zaunzip: %s: skipped, %s\n", Out(fileName).c_str(),
                         a.havePassword ? "wrong password" : "no password given");
            skip = true;
            ++passwordSkips;
        });
    arc.SetOnProcessFileFailure([&](TZABaseArchiver*, const std::u16string& fileName,
                                    TZAProcessOperation, int32_t native, int32_t,
                                    const std::u16string& message, TZAAction& action) {
        std::fprintf(stderr, "zaunzip: %s: %s\n", Shown(fileName).c_str(),
                     FailureText(arc, native, message).c_str());
        // Ignore goes on with the next entry; abort ends the run when --stop-on-error is set.
        action = a.stopOnError ? fxaAbort : fxaIgnore;
    });

    // The bar is only for extraction, without -q, and when standard error is a terminal.
    ProgressBar bar(!a.quiet && isatty(2) != 0 && a.mode == Args::kExtract);
    std::u16string currentName;
    // The folder entries by the names the events give them, with their
    // stored times; those that arrived get their times once the run has
    // written everything into them.
    std::unordered_map<std::u16string, int32_t> folderTimes;
    // Keys use "\" so they match the names the progress events carry; with -j no folders are made,
    // so no times are kept.
    if (a.mode == Args::kExtract && !a.junk && arc.DirManager()) {
        const TZADirArray& dir = arc.DirManager()->CDir();
        for (int32_t i = 0; i < dir.Count(); ++i) {
            const TDirItem& item = dir.ItemsPtr(i);
            if (item.IsFolder()) {
                folderTimes.emplace(SlashesToBackslashes(item.Name), item.DosDateTime());
            }
        }
    }
    std::vector<std::pair<std::u16string, int32_t>> folders;
    // Captured by reference and set before extraction starts, so the folder paths built in the
    // event carry the destination.
    std::u16string base;
    arc.SetOnFileProgress([&](TZABaseArchiver* sender, const std::u16string& fileName,
                              double progress, TZAProcessOperation, TZAProgressPhase phase,
                              bool& cancel) {
        int64_t size = 0;
        // The entry's record is looked up only for the bar's size.
        if (phase == ppStart && bar.Enabled()) {
            int32_t index = -1;
            auto* dm = static_cast<TZipArchiver*>(sender)->DirManager();
            if (dm && dm->CDir().FileExists(BackslashesToSlashes(fileName), index) && index >= 0) {
                size = dm->CDir().ItemsPtr(index).EffectiveUncompSize();
            }
        }
        // Folder entries are recorded as they finish; their times are set after everything has
        // been written.
        if (phase == ppEnd && !folderTimes.empty()) {
            if (const auto it = folderTimes.find(fileName); it != folderTimes.end()) {
                folders.emplace_back(IncludeTrailingBackslash(base) + fileName, it->second);
            }
        }
        bar.File(fileName, progress, phase, size);
        // Once true, cancel stays true; a pending stop request sets it.
        cancel = cancel || StopRequest() != 0;
    });
    arc.SetOnOverallProgress([&](TZABaseArchiver*, double progress, TZAProcessOperation,
                                 TZAProgressPhase, bool& cancel) {
        bar.Overall(progress);
        cancel = cancel || StopRequest() != 0;
    });

    try {
        // A stop request cancels the run through the progress events, so
        // that the entry in progress is cleaned up; a second one ends it.
        TStopRequestScope stopRequests;
        if (a.mode == Args::kPipe) {
            // Pipe runs inside the stop-request scope and the catch, like the other modes.
            return Pipe(arc, a, useLists, mask, excl, passwordSkips);
        }
        if (a.mode == Args::kTest) {
            if (useLists) {
                arc.TestFiles();
            } else {
                arc.TestFiles(mask, ZASearchAllAttr, excl);
            }
        } else {
            // The default -o replaces existing files; -n leaves them.
            arc.Options().SetOverwriteMode(a.never ? omNever : omAlways);
            arc.Options().SetCreateDirs(!a.junk);
            base = a.haveDir ? FromNativePath(a.dir) : GetCurrentDir();
            // Like unzip, -d creates the destination folder (also with -j).
            if (a.haveDir && !ForceDirectories(base)) {
                std::fprintf(stderr, "zaunzip: cannot create folder %s\n", Out(a.dir).c_str());
                return kExitCannotOpen;
            }
            arc.SetBaseDir(base);
            if (useLists) {
                arc.ExtractFiles();
            } else {
                arc.ExtractFiles(mask, ZASearchAllAttr, excl);
            }
            // After a stop the folder times are left alone.
            if (StopRequest() == 0) {
                for (const auto& [folder, time] : folders) {
                    FileSetDate(folder, time);
                }
            }
        }
    } catch (const Exception& e) {
        bar.Finish();
        std::fprintf(stderr, "zaunzip: %s\n", Shown(e.Message()).c_str());
        // An exception during the run ends with the same status as an archive that cannot be read.
        return kExitCannotOpen;
    }
    if (const int status = StopRequest(); status != 0) {
        // The run was cancelled: the entry in progress left no temporary
        // file and the file it would have replaced is unchanged.
        bar.Finish();
        std::fprintf(stderr, "zaunzip: interrupted\n");
        // The status is the nonzero value StopRequest gave.
        return status;
    }
    bar.Finish();
    // The run tagged what the masks select; none means no entry matched.
    if (!a.masks.empty() && arc.ProcessedFileCount() == 0) {
        return NoEntryMatches(a);
    }
    // Entries not delivered: failed, skipped for want of a password, or
    // never reached after --stop-on-error.
    const int32_t bad = arc.NotExtractedFileCount();
    if (a.mode == Args::kTest) {
        if (bad == 0) {
            std::printf("No errors detected in %s (%d entries tested).\n", Out(a.archive).c_str(),
                        arc.ProcessedFileNo());
        } else {
            std::printf("%d of %d entries in %s failed the test.\n", bad, arc.ProcessedFileCount(),
                        Out(a.archive).c_str());
        }
    }
    // Any entry not delivered makes the status 1, in test and extract modes alike.
    return bad > 0 ? kExitSomeFailed : kExitOk;
}

} // namespace

// The arguments are taken again as UTF-8 words and given to ParseArgs as an argv with a final
// null; the pointers stay valid because `args` lives until main returns.
int main(int argc, char** argv) {
    PrepareConsoleOutput();
    std::vector<std::string> args = ProgramArguments(argc, argv);
    std::vector<char*> utf8Argv;
    for (auto& arg : args) {
        utf8Argv.push_back(arg.data());
    }
    utf8Argv.push_back(nullptr);
    Args a;
    const int rc = ParseArgs(static_cast<int>(args.size()), utf8Argv.data(), a);
    // ParseArgs returns -1 to go on, or an exit status, 0 included, to leave with.
    if (rc >= 0) {
        return rc;
    }
    try {
        return Run(a);
    } catch (const Exception& e) {
        std::fprintf(stderr, "zaunzip: %s\n", Out(e.Message()).c_str());
        return kExitCannotOpen;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zaunzip: %s\n", Out(std::string(e.what())).c_str());
        return kExitCannotOpen;
    }
}

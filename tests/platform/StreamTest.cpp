/*
 * Tests the stream classes on files in a private temporary folder, naming them with Engine() for
 * the streams and Native() for direct checks. TFileStream is checked against a plain vector under
 * random mixes of seeks, reads, writes and size changes, and for reads served from its buffer or
 * from a plugged-in read source. Further checks cover its open modes and the locks they take, even
 * across processes, its error messages, its refusal of non-regular files, and offsets above 4 GiB.
 * The memory, string, read-only and null streams are tested last. Checks built on POSIX calls are
 * skipped on Windows.
 */
#include "PlatformTestUtil.h"

#include "platform/Exception.h"
#include "platform/Stream.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace za {
namespace {

using test::TempDirTest;

// Reads the whole file through the standard library, bypassing the streams. The path bytes are
// taken as UTF-8, and a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadNative(const std::string& path) {
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

class FileStreamTest : public TempDirTest {};

// Random mixes of seeks, reads, writes and size changes, checked step by step
// against a plain vector; sizes straddle the 64 KiB buffer.
TEST_F(FileStreamTest, BufferedMatchesReferenceUnderRandomMixes) {
    // Fixed seeds keep every run reproducible, and SCOPED_TRACE reports which seed failed.
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::u16string name = Engine("mix" + std::to_string(seed));
        std::vector<uint8_t> ref;
        // Mirrors the position the stream is expected to hold after each step.
        int64_t pos = 0;
        // Others may read it meanwhile (fmCreate alone shares nothing on Windows).
        TFileStream fs(name, fmCreate | fmShareDenyWrite);
        auto randomSize = [&]() -> int64_t {
            switch (rng() % 4) {
            case 0:
                return rng() % 16; // field-by-field reads
            case 1:
                return rng() % 4096;
            case 2:
                return 65536 - 8 + rng() % 16; // around the buffer size
            default:
                return rng() % 200000;
            }
        };
        for (int step = 0; step < 400; ++step) {
            const int op = static_cast<int>(rng() % 10);
            if (op < 3) { // write
                // Writes random bytes in one of the size classes from randomSize.
                std::vector<uint8_t> data(static_cast<size_t>(randomSize()));
                for (auto& b : data) {
                    b = static_cast<uint8_t>(rng());
                }
                ASSERT_EQ(fs.Write(data.data(), static_cast<int64_t>(data.size())),
                          static_cast<int64_t>(data.size()));
                // Grows the reference when a write passes its end. If pos was beyond the end, the
                // gap becomes zeros, as the stream fills it: size 10, pos 20 and 5 bytes give size
                // 25 with bytes 10 to 19 zero.
                if (pos + static_cast<int64_t>(data.size()) > static_cast<int64_t>(ref.size())) {
                    ref.resize(static_cast<size_t>(pos) + data.size());
                }
                std::copy(data.begin(), data.end(), ref.begin() + pos);
                pos += static_cast<int64_t>(data.size());
            } else if (op < 6) { // read
                const int64_t want = randomSize();
                // The extra byte is a sentinel: any byte written past the returned count would
                // overwrite 0xEE.
                std::vector<uint8_t> got(static_cast<size_t>(want) + 1, 0xEE);
                const int64_t n = fs.Read(got.data(), want);
                // Clamps the remaining bytes to [0, want]. For example, size 100 and pos 90 with
                // want 50 expects 10, and pos 120 expects 0.
                const int64_t expected = std::max<int64_t>(
                    0, std::min<int64_t>(want, static_cast<int64_t>(ref.size()) - pos));
                ASSERT_EQ(n, expected) << "step " << step;
                ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, ref.begin() + pos)) << step;
                ASSERT_EQ(got[static_cast<size_t>(n)], 0xEE); // nothing beyond the count
                pos += n;
            } else if (op < 9) { // seek
                const int64_t size = static_cast<int64_t>(ref.size());
                switch (rng() % 3) {
                case 0:
                    // Targets up to 100 bytes past the end, so reads there must return 0 and later
                    // writes must leave gaps.
                    pos =
                        size ? static_cast<int64_t>(rng() % static_cast<uint64_t>(size + 100)) : 0;
                    ASSERT_EQ(fs.Seek(pos, soBeginning), pos);
                    break;
                case 1: {
                    // The delta lies in [-35000, 34999], and a step that would give a negative
                    // position is skipped.
                    const int64_t delta = static_cast<int64_t>(rng() % 70000) - 35000;
                    if (pos + delta >= 0) {
                        pos += delta;
                        ASSERT_EQ(fs.Seek(delta, soCurrent), pos);
                    }
                    break;
                }
                default:
                    pos = size;
                    ASSERT_EQ(fs.Seek(0, soEnd), pos);
                }
            } else { // size change
                // The new size lies in [0, size + 70000), so both shrinking and growing occur. The
                // test expects the position to land on the new size.
                const int64_t newSize = static_cast<int64_t>(rng() % (ref.size() + 70000));
                fs.SetSize(newSize);
                ref.resize(static_cast<size_t>(newSize));
                pos = newSize;
            }
            // The position is checked after every step; the size only every 50 steps.
            ASSERT_EQ(fs.Position(), pos);
            if (step % 50 == 0) {
                ASSERT_EQ(fs.Size(), static_cast<int64_t>(ref.size()));
            }
        }
        // A write beyond the end leaves a zero-filled gap.
        ASSERT_EQ(fs.Seek(static_cast<int64_t>(ref.size()) + 10, soBeginning),
                  static_cast<int64_t>(ref.size()) + 10);
        fs.WriteBuffer("z", 1);
        ref.resize(ref.size() + 10, 0);
        ref.push_back('z');
        // Flush is needed before reading the file directly, since the last bytes may still sit in
        // the stream's buffer.
        fs.Flush();
        EXPECT_EQ(ReadNative(Native("mix" + std::to_string(seed))), ref);
    }
}

TEST_F(FileStreamTest, SmallReadsDoNotCostASyscallEach) {
#ifdef _WIN32
    GTEST_SKIP() << "the descriptor is checked with lseek and the file truncated behind the "
                    "stream, POSIX calls";
#else
    {
        // Byte i holds i * 7 mod 256, so each read can be checked against its offset.
        std::vector<uint8_t> data(200000);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<uint8_t>(i * 7);
        }
        TFileStream out(Engine("f"), fmCreate);
        out.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    }
    TFileStream in(Engine("f"), fmOpenRead | fmShareDenyNone);
    uint8_t b = 0;
    for (int i = 0; i < 1000; ++i) {
        in.ReadBuffer(&b, 1);
        ASSERT_EQ(b, static_cast<uint8_t>(i * 7));
    }
    const int fd = in.Handle(); // syncs the descriptor and drops the read-ahead
    ASSERT_EQ(in.Position(), 1000);
    // The kernel offset equals the logical position, so the read-ahead past byte 1000 was given
    // back rather than left consumed.
    ASSERT_EQ(lseek(fd, 0, SEEK_CUR), 1000);
    // One read fills the buffer; the file is then emptied behind the stream's
    // back, and the next small reads still succeed because they come from memory.
    in.ReadBuffer(&b, 1);
    // If each one-byte read still reached the file, it would hit the empty file and ReadBuffer
    // would raise.
    ASSERT_EQ(truncate(Native("f").c_str(), 0), 0);
    for (int i = 1001; i < 2000; ++i) {
        in.ReadBuffer(&b, 1);
        ASSERT_EQ(b, static_cast<uint8_t>(i * 7)) << i;
    }
#endif
}

// Reads take what a read source holds (another thread's copies of parts of
// the file) and the rest from the file, whatever the positions and sizes.
TEST_F(FileStreamTest, AReadSourceGivesItsPartsAndTheFileTheRest) {
    std::vector<uint8_t> data(300000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>((i * 131) ^ (i >> 9));
    }
    {
        TFileStream out(Engine("f"), fmCreate);
        out.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    }
    const std::pair<int64_t, int64_t> parts[] = {{1000, 5000}, {70000, 140000}, {200000, 200010}};
    int64_t served = 0;
    // The source returns the bytes it copied when offset lies in a part. Otherwise it returns
    // minus the distance to the next part, or 0 when none follows. For offset 6000 it returns
    // -64000, and for offset 250000 it returns 0.
    const TFileStream::TReadSource source = [&](int64_t offset, uint8_t* to, int64_t count) {
        int64_t next = 0;
        for (const auto& [from, end] : parts) {
            if (offset >= from && offset < end) {
                const int64_t n = std::min(count, end - offset);
                std::memcpy(to, data.data() + offset, static_cast<size_t>(n));
                // Counts the bytes the source supplied, so the test can prove the source was
                // consulted at all.
                served += n;
                return n;
            }
            if (from > offset && (next == 0 || from - offset < next)) {
                next = from - offset;
            }
        }
        return -next;
    };
    TFileStream in(Engine("f"), fmOpenRead | fmShareDenyNone);
    in.SetReadSource(source);
    std::mt19937 rng(5);
    for (int i = 0; i < 2000; ++i) {
        // Positions reach 10000 past the end, and every third read is large, so reads span parts,
        // gaps and the end.
        const int64_t pos = rng() % 310000;
        const int64_t count = i % 3 == 0 ? rng() % 150000 : rng() % 3000;
        std::vector<uint8_t> got(static_cast<size_t>(count));
        in.SetPosition(pos);
        const int64_t n = in.Read(got.data(), count);
        ASSERT_EQ(n, std::max<int64_t>(0, std::min<int64_t>(count, 300000 - pos))) << pos;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, data.begin() + pos)) << pos;
    }
    EXPECT_GT(served, 0);
#ifndef _WIN32
    // With the file emptied, the source's parts are still there, and only they.
    ASSERT_EQ(truncate(Native("f").c_str(), 0), 0);
    TFileStream again(Engine("f"), fmOpenRead | fmShareDenyNone);
    again.SetReadSource(source);
    std::vector<uint8_t> got(1000);
    again.SetPosition(70500);
    ASSERT_EQ(again.Read(got.data(), 1000), 1000);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 70500));
    again.SetPosition(150000);
    EXPECT_EQ(again.Read(got.data(), 1000), 0);
#endif
}

TEST_F(FileStreamTest, OpenModesAndLocks) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX advisory locks; WindowsFilesTest.cpp tests the sharing of each open "
                    "mode on Windows";
#else
    // 65280: creates (and replaces) the file.
    {
        // The first stream leaves 11 bytes, so the size of 0 below shows 65280 replaced the file.
        TFileStream c(Engine("a.zip"), fmCreate);
        c.WriteBuffer("old content", 11);
    }
    {
        TFileStream c(Engine("a.zip"), 65280);
        EXPECT_EQ(c.Size(), 0);
        c.WriteBuffer("PK", 2);
    }
    // 34 twice through two descriptors: the second fails; 64 still works.
    {
        TFileStream rw(Engine("a.zip"), 34);
        // The lock belongs to the descriptor, so even a second open in the same process is
        // refused.
        EXPECT_THROW(TFileStream(Engine("a.zip"), 34), EFOpenError);
        TFileStream ro(Engine("a.zip"), 64);
        char buf[2];
        ro.ReadBuffer(buf, 2);
        EXPECT_EQ(std::string(buf, 2), "PK");
        // Write on a read-only stream returns 0 instead of raising; WriteBuffer raises, as a later
        // test shows.
        EXPECT_EQ(ro.Write("x", 1), 0); // read-only: nothing written
        rw.WriteBuffer("Z", 1);         // the read-write one can write
    }
    // 64 first, then 34: the shared lock of the reader keeps the writer out.
    {
        TFileStream ro(Engine("a.zip"), 64);
        EXPECT_THROW(TFileStream(Engine("a.zip"), 34), EFOpenError);
        TFileStream ro2(Engine("a.zip"), 64);
    }
    // After all are closed, 34 works again.
    { TFileStream rw(Engine("a.zip"), 34); }

    // Combinations: exclusive against anything that locks; compat takes no lock.
    {
        // The exclusive lock keeps out a deny-write reader, but an open with no share flag takes
        // no lock and succeeds, as does deny-none.
        TFileStream ex(Engine("a.zip"), fmOpenRead | fmShareExclusive);
        EXPECT_THROW(TFileStream(Engine("a.zip"), fmOpenRead | fmShareDenyWrite), EFOpenError);
        TFileStream compat(Engine("a.zip"), fmOpenReadWrite);
        TFileStream none(Engine("a.zip"), fmOpenRead | fmShareDenyNone);
    }
    {
        TFileStream r1(Engine("a.zip"), fmOpenRead | fmShareDenyWrite);
        TFileStream r2(Engine("a.zip"), fmOpenRead | fmShareDenyWrite); // readers share
        // Deny-write readers share one lock, but a read-write opener asking for the same is
        // refused.
        EXPECT_THROW(TFileStream(Engine("a.zip"), fmOpenReadWrite | fmShareDenyWrite), EFOpenError);
    }
#endif
}

TEST_F(FileStreamTest, LockBindsAnotherProcess) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX advisory locks across fork; WindowsFilesTest.cpp tests sharing against "
                    "another process on Windows";
#else
    { TFileStream c(Engine("a.zip"), fmCreate); }
    TFileStream rw(Engine("a.zip"), 34);
    // The child exits with 0 when both expectations hold: 1 if the second 34 open succeeded, 2 if
    // the 64 open threw.
    const pid_t child = fork();
    if (child == 0) {
        int code = 0;
        try {
            TFileStream again(Engine("a.zip"), 34);
            code = 1;
        } catch (const EFOpenError&) {
        }
        try {
            TFileStream ro(Engine("a.zip"), 64);
        } catch (...) {
            code = 2;
        }
        // _exit skips atexit handlers and stdio flushing, so the child cannot disturb the parent's
        // test state; the streams above are already destroyed.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST_F(FileStreamTest, OpenAndCreateErrorsNameFileAndReason) {
#ifdef _WIN32
    GTEST_SKIP()
        << "POSIX reasons, permissions and flock; WindowsFilesTest.cpp tests the Windows errors";
#else
    try {
        TFileStream s(Engine("missing.zip"), 34);
        FAIL();
    } catch (const EFOpenError& e) {
        // The message quotes the engine name and appends the system's reason text.
        EXPECT_EQ(e.Message(), u"Cannot open file \"" + Engine("missing.zip") +
                                   u"\". No such file or directory");
    }
    try {
        TFileStream s(Engine("no\\such\\dir\\gsm.zip"), fmCreate);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), u"Cannot create file \"" + Engine("no\\such\\dir\\gsm.zip") +
                                   u"\". No such file or directory");
    }
    // A folder is not a file.
    EXPECT_THROW(TFileStream(Engine(""), fmOpenRead | fmShareDenyNone), EFOpenError);
    // The read-only medium case: 34 fails, 64 works.
    {
        TFileStream c(Engine("ro.zip"), fmCreate);
        c.WriteBuffer("PK", 2);
    }
    chmod(Native("ro.zip").c_str(), 0444);
    // Permission bits do not stop root, so the refusal is only expected for other users.
    if (geteuid() != 0) {
        EXPECT_THROW(TFileStream(Engine("ro.zip"), 34), EFOpenError);
    }
    TFileStream ro(Engine("ro.zip"), 64);
    EXPECT_EQ(ro.Size(), 2);
    // A lock held elsewhere: an open file of this process with an exclusive flock.
    const int fd = open(Native("ro.zip").c_str(), O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), -1); // ro holds a shared lock
    close(fd);
#endif
}

// Only regular files open: every other kind is refused at once, in every
// mode, and a named pipe without a writer does not wait for one.
TEST_F(FileStreamTest, WhatIsNoRegularFileIsRefused) {
#ifdef _WIN32
    GTEST_SKIP() << "named pipes, sockets and devices are made with POSIX calls here";
#else
    // Makes a named pipe, a folder and a bound Unix socket inside the temporary folder.
    ASSERT_EQ(mkfifo(Native("fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(Native("folder").c_str(), 0755), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = Native("sock");
    // sun_path needs room for the terminating NUL, which the zero-initialised addr supplies after
    // the copy.
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    struct Case {
        const char* what;
        std::u16string name;
        const char16_t* reason; // part of the message, or nullptr
    };
    const Case cases[] = {
        {.what = "named pipe", .name = Engine("fifo"), .reason = u"named pipe"},
        {.what = "socket", .name = Engine("sock"), .reason = nullptr},
        {.what = "folder", .name = Engine("folder"), .reason = nullptr},
        {.what = "device", .name = u"\\dev\\null", .reason = u"device"},
    };
    for (const Case& c : cases) {
        // Create modes must fail with EFCreateError and open modes with EFOpenError. Any other
        // exception escapes and fails the test, and a blocking open on the pipe would hang it.
        for (const uint16_t mode : {uint16_t{fmOpenRead | fmShareDenyNone},
                                    uint16_t{fmOpenReadWrite | fmShareDenyWrite}, fmCreate}) {
            SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(mode));
            try {
                TFileStream s(c.name, mode);
                ADD_FAILURE() << "opened";
            } catch (const EFOpenError& e) {
                EXPECT_NE(mode, fmCreate);
                if (c.reason != nullptr) {
                    EXPECT_NE(e.Message().find(c.reason), std::u16string::npos);
                }
            } catch (const EFCreateError&) {
                EXPECT_EQ(mode, fmCreate);
            }
        }
    }
    close(sock);
#endif
}

TEST_F(FileStreamTest, ReadBufferAndWriteBufferRaise) {
    {
        TFileStream c(Engine("f"), fmCreate);
        c.WriteBuffer("abc", 3);
    }
    TFileStream in(Engine("f"), fmOpenRead | fmShareDenyNone);
    char buf[8];
    try {
        in.ReadBuffer(buf, 4);
        FAIL();
    } catch (const EReadError& e) {
        // ReadBuffer needs the full count, so 4 bytes from a 3-byte file raise a fixed message.
        EXPECT_EQ(e.Message(), u"Stream read error");
    }
    try {
        in.WriteBuffer("x", 1);
        FAIL();
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), u"Stream write error");
    }
    // Seek accepts a negative position without error.
    EXPECT_EQ(in.Seek(-5, soBeginning), -5); // a position before the start reads nothing
    EXPECT_EQ(in.Read(buf, 1), 0);
}

TEST_F(FileStreamTest, OffsetsBeyondFourGiB) {
    // 5 GiB plus 12345 bytes, so offsets need more than 32 bits.
    const int64_t big = (int64_t{5} << 30) + 12345; // sparse: only the tail takes space
    {
        TFileStream fs(Engine("big"), fmCreate);
        fs.SetSize(big);
        ASSERT_EQ(fs.Seek(-4, soEnd), big - 4);
        fs.WriteBuffer("TAIL", 4);
        ASSERT_EQ(fs.Size(), big);
        // Exactly 2^32, which would wrap to 0 if any offset were held in 32 bits.
        ASSERT_EQ(fs.Seek(int64_t{1} << 32, soBeginning), int64_t{1} << 32);
        fs.WriteBuffer("MID", 3);
    }
    TFileStream fs(Engine("big"), fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(fs.Size(), big);
    char buf[4];
    fs.Seek(big - 4, soBeginning);
    fs.ReadBuffer(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "TAIL");
    fs.Seek(int64_t{1} << 32, soBeginning);
    fs.ReadBuffer(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "MID");
    EXPECT_EQ(fs.Position(), (int64_t{1} << 32) + 3);
}

TEST_F(FileStreamTest, CopyFromAndMemoryFiles) {
    TMemoryStream m;
    std::vector<uint8_t> data(300000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i % 251);
    }
    m.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    m.SaveToFile(Engine("saved"));
    EXPECT_EQ(ReadNative(Native("saved")), data);

    TMemoryStream loaded;
    loaded.LoadFromFile(Engine("saved"));
    EXPECT_EQ(loaded.Data(), data);
    // LoadFromFile leaves the position at the start.
    EXPECT_EQ(loaded.Position(), 0);

    TFileStream out(Engine("copy"), fmCreate | fmShareDenyWrite);
    // m's position is at its end after the write, yet count 0 still copies all 300000 bytes.
    EXPECT_EQ(out.CopyFrom(m, 0), 300000); // 0: the whole source from its start
    m.SetPosition(1000);
    EXPECT_EQ(out.CopyFrom(m, 10), 10);
    out.Flush();
    std::vector<uint8_t> expected = data;
    expected.insert(expected.end(), data.begin() + 1000, data.begin() + 1010);
    EXPECT_EQ(ReadNative(Native("copy")), expected);
    m.SetPosition(static_cast<int64_t>(data.size()) - 5);
    // Only 5 bytes remain after the position, so asking for 10 raises.
    EXPECT_THROW(out.CopyFrom(m, 10), EReadError);
    EXPECT_THROW(loaded.LoadFromFile(Engine("missing")), EFOpenError);
}

TEST(MemoryStreamTest, SeekReadWriteSetSize) {
    TMemoryStream m;
    EXPECT_EQ(m.Write("hello", 5), 5);
    EXPECT_EQ(m.Seek(10, soBeginning), 10);
    // Bytes 5 to 9 of the gap read back as zero.
    EXPECT_EQ(m.Write("!", 1), 1); // gap is zero-filled
    EXPECT_EQ(m.Size(), 11);
    EXPECT_EQ(m.Memory()[7], 0);
    m.SetPosition(1);
    char buf[16] = {};
    EXPECT_EQ(m.Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "ell");
    EXPECT_EQ(m.Seek(-2, soEnd), 9);
    EXPECT_EQ(m.Read(buf, 16), 2);
    EXPECT_EQ(m.Read(buf, 16), 0);
    // Shrinking below the position, which was 11, moves the position to the new end.
    m.SetSize(3);
    EXPECT_EQ(m.Position(), 3);
    // A negative position is kept as is, and reads and writes there do nothing.
    EXPECT_EQ(m.Seek(-10, soCurrent), -7);
    EXPECT_EQ(m.Read(buf, 1), 0);
    EXPECT_EQ(m.Write(buf, 1), 0);
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(m.Position(), 0);
    EXPECT_EQ(m.Seek(INT64_MAX, soBeginning), INT64_MAX);
    // INT64_MAX is accepted as a position, but one more overflows and gives -1.
    EXPECT_EQ(m.Seek(1, soCurrent), -1); // overflow gives an invalid position
}

TEST(MemoryStreamTest, StringAndReadOnlyAndNullStreams) {
    // The initial string is the content with the position at 0; reads stop at its end.
    TStringStream s("abc");
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 3);
    // Raw bytes are appended as they are, even when they are not valid UTF-8.
    s.WriteBuffer("\xD0\xFF", 2);
    EXPECT_EQ(s.DataString(), std::string("abc\xD0\xFF"));
    s.SetSize(1);
    EXPECT_EQ(s.DataString(), "a");

    const char data[] = "0123456789";
    TReadOnlyMemoryStream r(data, 10);
    EXPECT_EQ(r.Size(), 10);
    EXPECT_EQ(r.Seek(-3, soEnd), 7);
    EXPECT_EQ(r.Read(buf, 8), 3);
    EXPECT_EQ(std::string(buf, 3), "789");
    // Write returns 0, while SetSize and WriteBuffer raise EWriteError.
    EXPECT_EQ(r.Write("x", 1), 0);
    EXPECT_THROW(r.SetSize(0), EWriteError);
    EXPECT_THROW(r.WriteBuffer("x", 1), EWriteError);

    TNullStream n;
    char untouched[4] = {'a', 'b', 'c', 'd'};
    // Read reports the full count but leaves the buffer untouched.
    EXPECT_EQ(n.Read(untouched, 4), 4);
    EXPECT_EQ(std::string(untouched, 4), "abcd");
    EXPECT_EQ(n.Write(untouched, 1000), 1000);
    // Seek always lands on 0 and SetSize does not change Size, while the Buffer forms of read and
    // write never raise.
    EXPECT_EQ(n.Seek(500, soBeginning), 0);
    n.SetSize(100);
    EXPECT_EQ(n.Size(), 0);
    n.WriteBuffer(untouched, 4);
    n.ReadBuffer(untouched, 4);
}

} // namespace
} // namespace za

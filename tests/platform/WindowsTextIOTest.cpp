// Standard input and output as text files on Windows: the standard handles
// are swapped for pipes and closed handles for the length of each test.
#include "platform/TextIO.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace za {
namespace {

#ifdef _WIN32

// Puts a handle in place of a standard handle and restores the old one.
class TStdHandleSwap {
public:
    TStdHandleSwap(DWORD which, HANDLE handle) : FWhich(which), FOld(GetStdHandle(which)) {
        SetStdHandle(which, handle);
    }
    ~TStdHandleSwap() { SetStdHandle(FWhich, FOld); }
    TStdHandleSwap(const TStdHandleSwap&) = delete;
    TStdHandleSwap& operator=(const TStdHandleSwap&) = delete;

private:
    DWORD FWhich;
    HANDLE FOld;
};

struct TPipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    TPipe() { CreatePipe(&read, &write, nullptr, 1 << 16); }
    ~TPipe() {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() {
        if (read != nullptr) {
            CloseHandle(read);
            read = nullptr;
        }
    }
    void CloseWrite() {
        if (write != nullptr) {
            CloseHandle(write);
            write = nullptr;
        }
    }
};

std::string ReadAll(HANDLE h) {
    std::string out;
    char buf[256];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) {
        out.append(buf, n);
    }
    return out;
}

TEST(WindowsTextIOTest, WritesUtf8LinesAndReportsClosedOutput) {
    {
        TPipe pipe;
        {
            TStdHandleSwap out(STD_OUTPUT_HANDLE, pipe.write);
            EXPECT_EQ(WriteLnStdout(u"Привет, мир"), 0);
            EXPECT_EQ(WriteLnStdout(u""), 0);
        }
        pipe.CloseWrite();
        EXPECT_EQ(ReadAll(pipe.read), "Привет, мир\n\n");
    }
    {
        // Nobody reads any more: 105, and the process lives on.
        TPipe pipe;
        pipe.CloseRead();
        TStdHandleSwap out(STD_OUTPUT_HANDLE, pipe.write);
        EXPECT_EQ(WriteLnStdout(u"lost"), 105);
    }
    {
        TStdHandleSwap out(STD_OUTPUT_HANDLE, nullptr);
        EXPECT_EQ(WriteLnStdout(u"nowhere"), 105);
    }
}

TEST(WindowsTextIOTest, ReadsOneLineAndReturnsAtTheEnd) {
    {
        TPipe pipe;
        DWORD n = 0;
        ASSERT_TRUE(WriteFile(pipe.write, "first\nsecond", 12, &n, nullptr));
        pipe.CloseWrite();
        {
            TStdHandleSwap in(STD_INPUT_HANDLE, pipe.read);
            EXPECT_EQ(ReadLnStdin(), 0);
        }
        EXPECT_EQ(ReadAll(pipe.read), "second"); // one line taken, no more
    }
    {
        TPipe pipe;
        pipe.CloseWrite();
        TStdHandleSwap in(STD_INPUT_HANDLE, pipe.read);
        EXPECT_EQ(ReadLnStdin(), 0); // at the end: at once
    }
    TStdHandleSwap none(STD_INPUT_HANDLE, nullptr);
    EXPECT_EQ(ReadLnStdin(), 104);
}

#else

TEST(WindowsTextIOTest, OnlyOnWindows) {
    GTEST_SKIP() << "the standard handles of Windows; TextIOTest.cpp tests the POSIX side";
}

#endif

} // namespace
} // namespace za

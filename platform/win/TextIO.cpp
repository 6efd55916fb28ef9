// Standard input and output as text files on Windows.
#include "platform/TextIO.h"

#include "platform/Path.h"
#include "platform/win/WinApi.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace za {

namespace {

constexpr int kFileNotOpenForInput = 104;
constexpr int kFileNotOpenForOutput = 105;
constexpr int kDiskWriteError = 101;
constexpr int kDiskReadError = 100;

bool IsOpen(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

} // namespace

int WriteLnStdout(const std::u16string& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!IsOpen(out)) {
        return kFileNotOpenForOutput;
    }
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
        // A console shows UTF-16 text whatever its code page.
        const std::wstring line = detail::Wide(text + u"\r\n");
        DWORD n = 0;
        return WriteConsoleW(out, line.data(), static_cast<DWORD>(line.size()), &n, nullptr)
                   ? 0
                   : kDiskWriteError;
    }
    const std::string bytes = ToUtf8(text) + "\n";
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        if (!WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                       nullptr)) {
            const DWORD err = GetLastError();
            return err == ERROR_BROKEN_PIPE || err == ERROR_NO_DATA ||
                           err == ERROR_INVALID_HANDLE || err == ERROR_ACCESS_DENIED
                       ? kFileNotOpenForOutput
                       : kDiskWriteError;
        }
        done += n;
    }
    return 0;
}

void SetStdoutBinary() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

void KeepStandardHandlesOpen() {
    // Nothing to do: Windows hands out no handle in place of a closed
    // standard one (GetStdHandle keeps answering null), so a file the program
    // opens later never receives text meant for standard output.
}

int ReadLnStdin() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!IsOpen(in)) {
        return kFileNotOpenForInput;
    }
    for (;;) {
        char c;
        DWORD n = 0;
        if (!ReadFile(in, &c, 1, &n, nullptr)) {
            const DWORD err = GetLastError();
            if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) {
                return 0;
            }
            return err == ERROR_INVALID_HANDLE || err == ERROR_ACCESS_DENIED ? kFileNotOpenForInput
                                                                             : kDiskReadError;
        }
        if (n == 0 || c == '\n') {
            return 0;
        }
    }
}

} // namespace za

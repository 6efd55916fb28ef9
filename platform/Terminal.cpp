// The terminal of the terminal dialogs on POSIX: the controlling terminal
// (/dev/tty), with echo off while a password is typed.
#include "platform/TerminalInternal.h"

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Path.h"

namespace za::detail {

// TState holds the /dev/tty descriptor (-1 when the open failed), the settings saved before echo
// went off, and whether they must be put back.
struct TTerminal::TState {
    int Fd = -1;
    termios Saved{};
    bool Hidden = false;
};

// O_NOCTTY keeps this open from making /dev/tty the controlling terminal, and O_CLOEXEC keeps the
// descriptor from programs started later; a failed open is seen through Ok().
TTerminal::TTerminal() : F(std::make_unique<TState>()) {
    F->Fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

// Echo comes back before the descriptor closes, even for a question left early.
TTerminal::~TTerminal() {
    ShowInput();
    if (F->Fd >= 0) {
        ::close(F->Fd);
    }
}

bool TTerminal::Ok() const {
    return F->Fd >= 0;
}

void TTerminal::Put(const std::u16string& text) const {
    const std::string s = ToUtf8(text);
    size_t done = 0;
    // A short write goes on from where it stopped, and EINTR retries; any other failure drops the
    // rest of the text without a report.
    while (done < s.size()) {
        const ssize_t n = ::write(F->Fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

bool TTerminal::GetLine(std::u16string& line) const {
    line.clear();
    std::string bytes;
    for (;;) {
        char c;
        // One byte per read, so nothing after the line end is taken from the terminal and lost
        // when this object closes it.
        const ssize_t n = ::read(F->Fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        if (c == '\n') {
            if (!bytes.empty() && bytes.back() == '\r') {
                bytes.pop_back();
            }
            line = FromUtf8(bytes);
            return true;
        }
        // Bytes beyond 4,096 are dropped, but reading goes on to the newline, so the rest of a
        // long line never becomes the next answer.
        if (bytes.size() < 4096) {
            bytes.push_back(c);
        }
    }
}

void TTerminal::HideInput() {
    // A second call keeps the first saved settings; a failing tcgetattr leaves echo on and Hidden
    // false.
    if (F->Hidden || tcgetattr(F->Fd, &F->Saved) != 0) {
        return;
    }
    termios t = F->Saved;
    // Only the echo flags go off; canonical mode stays, so a read still ends at a whole line.
    t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    // TCSANOW: what the user already typed ahead is kept.
    F->Hidden = tcsetattr(F->Fd, TCSANOW, &t) == 0;
}

void TTerminal::ShowInput() {
    if (F->Hidden) {
        tcsetattr(F->Fd, TCSANOW, &F->Saved);
        // Cleared so a later call (the destructor after the scope guard) changes nothing.
        F->Hidden = false;
    }
}

} // namespace za::detail

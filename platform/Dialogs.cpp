/*
 * Asks the user questions on the controlling terminal instead of standard input and output: each
 * call opens /dev/tty only for the length of one question, writes the prompt and reads the answer
 * one line at a time. MessageDlg lists the offered buttons with their keys and asks again until an
 * answer names one of them. PasswordDialog turns echo off around both the prompt and the read. End
 * of input, or having no terminal, ends a question as closed or cancelled, and ShowException then
 * writes to stderr instead.
 */
#include "platform/Dialogs.h"

#include "platform/Path.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace za {

// ---------------------------------------------------------------- terminal

namespace {

// The controlling terminal, open for the life of one question.
class Tty {
public:
    // When the process has no controlling terminal the open fails and Ok() is false; O_CLOEXEC
    // keeps the descriptor out of child programs.
    Tty() : FFd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Tty() {
        if (FFd >= 0) {
            ::close(FFd);
        }
    }
    Tty(const Tty&) = delete;
    Tty& operator=(const Tty&) = delete;

    bool Ok() const { return FFd >= 0; }
    int Fd() const { return FFd; }

    // An interrupted write is retried and a partial one continues from where it stopped; any other
    // failure drops the rest of the text without a report.
    void Put(const std::string& s) const {
        size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::write(FFd, s.data() + done, s.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            done += static_cast<size_t>(n);
        }
    }

    // One line without its end; false at end of input.
    bool GetLine(std::string& line) const {
        // Reading one byte at a time takes nothing past the newline from the terminal. A CR before
        // the newline is dropped, so "yes\r\n" gives "yes"; an interrupted read is retried.
        line.clear();
        for (;;) {
            char c;
            const ssize_t n = ::read(FFd, &c, 1);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            if (c == '\n') {
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                return true;
            }
            // Bytes past the first 4096 are discarded, but the line is still read to its end, so
            // the next question does not see its tail.
            if (line.size() < 4096) {
                line.push_back(c);
            }
        }
    }

private:
    int FFd;
};

// Turns terminal echo off for its lifetime.
class NoEcho {
public:
    // When tcgetattr fails nothing changes and the destructor restores nothing. Canonical mode
    // stays on, so GetLine still receives whole edited lines.
    explicit NoEcho(int fd) : FFd(fd) {
        if (tcgetattr(fd, &FSaved) == 0) {
            termios t = FSaved;
            t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
            // TCSANOW: what the user already typed ahead is kept.
            FActive = tcsetattr(fd, TCSANOW, &t) == 0;
        }
    }
    ~NoEcho() {
        if (FActive) {
            tcsetattr(FFd, TCSANOW, &FSaved);
        }
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    int FFd;
    termios FSaved{};
    bool FActive = false;
};

// One answer the user may give: the label shown, the key to type, and the result returned.
struct ButtonInfo {
    TMsgDlgBtn button;
    const char* label;
    const char* key;
    TModalResult result;
};

// The order here is both the order in which choices are listed and the order in which answers are
// matched.
constexpr ButtonInfo kButtons[] = {
    {mbYes, "Yes", "y", mrYes},
    {mbNo, "No", "n", mrNo},
    {mbOK, "OK", "o", mrOk},
    {mbCancel, "Cancel", "c", mrCancel},
    {mbAbort, "Abort", "a", mrAbort},
    {mbRetry, "Retry", "r", mrRetry},
    {mbIgnore, "Ignore", "i", mrIgnore},
    {mbAll, "All", "l", mrAll},
    {mbNoToAll, "No to all", "na", mrNoToAll},
    {mbYesToAll, "Yes to all", "ya", mrYesToAll},
};

const char* TypeCaption(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return "Warning";
    case mtError:
        return "Error";
    case mtInformation:
        return "Information";
    case mtConfirmation:
        return "Confirm";
    default:
        return "Message";
    }
}

// Besides lowering ASCII letters this trims spaces and tabs at both ends: "  YES " gives "yes",
// and a blank line gives "".
std::string Lower(std::string s) {
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

} // namespace

TModalResult TTerminalDialogs::MessageDlg(const std::u16string& text, TMsgDlgType type,
                                          TMsgDlgButtons buttons) {
    Tty tty;
    if (!tty.Ok()) {
        return mrClosed;
    }
    std::string choices;
    // Only the buttons set in the mask are listed, for example "Yes (y), No (n)".
    for (const auto& b : kButtons) {
        if (buttons & Btn(b.button)) {
            if (!choices.empty()) {
                choices += ", ";
            }
            choices += std::string(b.label) + " (" + b.key + ")";
        }
    }
    // With no known button offered the question could never be answered, so it falls back to OK
    // alone.
    if (choices.empty()) {
        choices = "OK (o)";
        buttons = mbOKOnly;
    }
    tty.Put(std::string("\n[") + TypeCaption(type) + "] " + ToUtf8(text) + "\n");
    for (;;) {
        tty.Put(choices + "? ");
        std::string line;
        if (!tty.GetLine(line)) {
            tty.Put("\n");
            return mrClosed;
        }
        const std::string answer = Lower(line);
        for (const auto& b : kButtons) {
            // An answer must match an offered button's key or its lowercased label. With Yes and
            // No offered, "Y" returns mrYes, while "ok" asks again.
            if ((buttons & Btn(b.button)) && (answer == b.key || answer == Lower(b.label))) {
                return b.result;
            }
        }
    }
}

// value is both the default offered and, on success, the answer.
bool TTerminalDialogs::PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                                      std::u16string& value) {
    Tty tty;
    if (!tty.Ok()) {
        return false;
    }
    std::string line;
    bool ok;
    {
        // Echo goes off before the prompt shows, so nothing typed after it is seen.
        NoEcho noEcho(tty.Fd());
        std::string text(1, '\n');
        text.append(ToUtf8(caption)).append(" (end of input cancels");
        if (!value.empty()) {
            text.append(", an empty line keeps the shown value");
        }
        text.append(")\n").append(ToUtf8(prompt));
        tty.Put(text);
        ok = tty.GetLine(line);
    }
    // With echo off the user's Enter was not shown, so the line is ended here.
    tty.Put("\n");
    if (!ok || line == "\x1b") {
        return false;
    }
    if (line.size() > 255) {
        line.resize(255); // the dialog's edit box takes at most 255 characters
    }
    // An empty answer keeps a value that was already there; when there was none, the empty answer
    // is taken.
    if (!line.empty() || value.empty()) {
        value = FromUtf8(line);
    }
    return true;
}

void TTerminalDialogs::ShowException(const std::u16string& message) {
    Tty tty;
    const std::string text = "\n[Error] " + ToUtf8(message) + "\n";
    if (tty.Ok()) {
        tty.Put(text);
    } else {
        std::fputs(text.c_str(), stderr);
    }
}

} // namespace za

// The terminal dialogs backend on Windows: the process's console (CONIN$ and
// CONOUT$), with echo off while a password is typed.
#include "platform/Dialogs.h"

#include "platform/Path.h"
#include "platform/win/WinApi.h"

#include <cstdio>

namespace za {

namespace {

// The console, open for the life of one question.
class Console {
public:
    // Opens the console devices by name instead of the standard handles, so a question reaches the
    // console even when standard input or output is redirected. When there is no console, the
    // handles stay INVALID_HANDLE_VALUE, and Ok() reports that.
    Console()
        : FIn(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)),
          FOut(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr)) {}
    // Closes only the handles that actually opened. One may be valid while the other is not.
    ~Console() {
        for (HANDLE h : {FIn, FOut}) {
            if (h != INVALID_HANDLE_VALUE) {
                CloseHandle(h);
            }
        }
    }
    // Copying is deleted so that each handle is closed exactly once.
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Only a real console counts: a handle that is no console cannot be asked.
    bool Ok() const {
        DWORD mode = 0;
        return FIn != INVALID_HANDLE_VALUE && FOut != INVALID_HANDLE_VALUE &&
               GetConsoleMode(FIn, &mode);
    }
    HANDLE In() const { return FIn; }

    // Nothing here turns "\n" into "\r\n", so callers write "\r\n" themselves.
    void Put(const std::u16string& s) const {
        const std::wstring w = detail::Wide(s);
        DWORD n = 0;
        WriteConsoleW(FOut, w.data(), static_cast<DWORD>(w.size()), &n, nullptr);
    }

    // One line without its end; false at end of input.
    bool GetLine(std::u16string& line) const {
        line.clear();
        for (;;) {
            wchar_t c;
            DWORD n = 0;
            // A failed read, a zero-length read or Ctrl-Z (0x1A) ends input with false. Any
            // partial line is then dropped by the callers, which treat false as cancel.
            if (!ReadConsoleW(FIn, &c, 1, &n, nullptr) || n == 0 || c == 0x1A) {
                return false;
            }
            // Console line input ends with "\r\n", so the "\r" already stored is removed when the
            // "\n" arrives.
            if (c == L'\n') {
                if (!line.empty() && line.back() == u'\r') {
                    line.pop_back();
                }
                return true;
            }
            // Characters past 4096 are still read but dropped, so the rest of an overlong line is
            // consumed up to its end and cannot leak into the next question.
            if (line.size() < 4096) {
                line.push_back(static_cast<char16_t>(c));
            }
        }
    }

private:
    HANDLE FIn;
    HANDLE FOut;
};

// Turns console echo off for its lifetime.
class NoEcho {
public:
    // FActive is set only when SetConsoleMode succeeded, so the destructor restores the saved mode
    // only if it actually changed it.
    explicit NoEcho(HANDLE in) : FIn(in) {
        if (GetConsoleMode(in, &FSaved)) {
            FActive = SetConsoleMode(in, FSaved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
        }
    }
    ~NoEcho() {
        if (FActive) {
            SetConsoleMode(FIn, FSaved);
        }
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    HANDLE FIn;
    DWORD FSaved = 0;
    bool FActive = false;
};

// Links one button flag to the label shown, the short key the user may type, and the result
// returned for it.
struct ButtonInfo {
    TMsgDlgBtn button;
    const char16_t* label;
    const char16_t* key;
    TModalResult result;
};

// Order matters twice: it sets the order of the printed choices and the order of matching. For
// mbYes | mbNo the prompt reads "Yes (y), No (n)? ". Keys are distinct, so "n" gives No and "na"
// gives No to all.
constexpr ButtonInfo kButtons[] = {
    {mbYes, u"Yes", u"y", mrYes},
    {mbNo, u"No", u"n", mrNo},
    {mbOK, u"OK", u"o", mrOk},
    {mbCancel, u"Cancel", u"c", mrCancel},
    {mbAbort, u"Abort", u"a", mrAbort},
    {mbRetry, u"Retry", u"r", mrRetry},
    {mbIgnore, u"Ignore", u"i", mrIgnore},
    {mbAll, u"All", u"l", mrAll},
    {mbNoToAll, u"No to all", u"na", mrNoToAll},
    {mbYesToAll, u"Yes to all", u"ya", mrYesToAll},
};

// Types without their own case, for example a custom one, get the caption "Message".
const char16_t* TypeCaption(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return u"Warning";
    case mtError:
        return u"Error";
    case mtInformation:
        return u"Information";
    case mtConfirmation:
        return u"Confirm";
    default:
        return u"Message";
    }
}

// Only spaces and tabs are stripped. An all-blank string makes b npos and gives an empty result.
// For "  y\t", b = 2 and e = 2, giving "y".
std::u16string Trimmed(const std::u16string& s) {
    const size_t b = s.find_first_not_of(u" \t");
    const size_t e = s.find_last_not_of(u" \t");
    return b == std::u16string::npos ? std::u16string() : s.substr(b, e - b + 1);
}

} // namespace

// Returns mrClosed when there is no console or input ends. Otherwise it asks again until the
// answer names an offered button.
TModalResult TTerminalDialogs::MessageDlg(const std::u16string& text, TMsgDlgType type,
                                          TMsgDlgButtons buttons) {
    Console con;
    if (!con.Ok()) {
        return mrClosed;
    }
    std::u16string choices;
    for (const auto& b : kButtons) {
        if (buttons & Btn(b.button)) {
            if (!choices.empty()) {
                choices += u", ";
            }
            choices += std::u16string(b.label) + u" (" + b.key + u")";
        }
    }
    // With no known button among the flags, the dialog falls back to OK alone, so the loop has at
    // least one answer that ends it.
    if (choices.empty()) {
        choices = u"OK (o)";
        buttons = mbOKOnly;
    }
    con.Put(u"\r\n[" + std::u16string(TypeCaption(type)) + u"] " + text + u"\r\n");
    for (;;) {
        con.Put(choices + u"? ");
        std::u16string line;
        if (!con.GetLine(line)) {
            con.Put(u"\r\n");
            return mrClosed;
        }
        // Both sides are lowercased, so "YES", " y " and "Yes" all match Yes. An answer that names
        // a button not offered just repeats the prompt.
        const std::u16string answer = LowerCase(Trimmed(line));
        for (const auto& b : kButtons) {
            if ((buttons & Btn(b.button)) && (answer == b.key || answer == LowerCase(b.label))) {
                return b.result;
            }
        }
    }
}

// Returns false when there is no console, when input ends, or when the line is a single Escape
// character. Otherwise it stores the typed line, except that an empty line leaves a non-empty
// value as it was.
bool TTerminalDialogs::PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                                      std::u16string& value) {
    Console con;
    if (!con.Ok()) {
        return false;
    }
    std::u16string line;
    bool ok;
    {
        // Echo goes off before the prompt shows, so nothing typed after it is seen.
        NoEcho noEcho(con.In());
        std::u16string text = u"\r\n" + caption + u" (end of input cancels";
        if (!value.empty()) {
            text += u", an empty line keeps the shown value";
        }
        text += u")\r\n" + prompt;
        con.Put(text);
        ok = con.GetLine(line);
    }
    con.Put(u"\r\n");
    // A line holding only the Escape character cancels, like end of input.
    if (!ok || line == u"\x1b") {
        return false;
    }
    if (line.size() > 255) {
        line.resize(255); // the dialog's edit box takes at most 255 characters
    }
    // If value is already empty, an empty line is stored, which leaves it empty. Only a non-empty
    // line replaces a shown value.
    if (!line.empty() || value.empty()) {
        value = line;
    }
    return true;
}

// Without a console, the message goes to stderr as UTF-8 with plain "\n" line ends.
void TTerminalDialogs::ShowException(const std::u16string& message) {
    Console con;
    if (con.Ok()) {
        con.Put(u"\r\n[Error] " + message + u"\r\n");
    } else {
        std::fputs(("\n[Error] " + ToUtf8(message) + "\n").c_str(), stderr);
    }
}

} // namespace za

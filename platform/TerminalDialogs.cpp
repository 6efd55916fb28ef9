// The terminal dialogs backend, for every system: questions asked and
// answered as lines of text on the terminal (platform/TerminalInternal.h).
#include <cstdio>

#include "platform/Dialogs.h"
#include "platform/Path.h"
#include "platform/ScopeGuard.h"
#include "platform/TerminalInternal.h"

namespace za {

namespace {

// One button a question can offer: its flag, the label shown, the key to type, and the result
// returned for it.
struct ButtonInfo {
    TMsgDlgBtn button;
    const char16_t* label;
    const char16_t* key;
    TModalResult result;
};

// The order here is the order choices are listed; keys differ from each other, so at most one
// button matches an answer.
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

// An answer as it is compared: without surrounding blanks, ASCII letters
// in lower case.
std::u16string Answer(const std::u16string& s) {
    // Example: "  Yes\t" gives b = 2 and e = 4, so "yes"; an answer of only blanks finds no b and
    // becomes empty.
    const size_t b = s.find_first_not_of(u" \t");
    const size_t e = s.find_last_not_of(u" \t");
    std::u16string a = b == std::u16string::npos ? std::u16string() : s.substr(b, e - b + 1);
    for (char16_t& c : a) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c + 32);
        }
    }
    return a;
}

} // namespace

TModalResult TTerminalDialogs::MessageDlg(const std::u16string& text, TMsgDlgType type,
                                          TMsgDlgButtons buttons) {
    // A new terminal for each question; without one the answer is mrClosed, as for a closed
    // dialog.
    detail::TTerminal terminal;
    if (!terminal.Ok()) {
        return mrClosed;
    }
    std::u16string choices;
    for (const auto& b : kButtons) {
        // Example: mbYes and mbNo give "Yes (y), No (n)".
        if (buttons & Btn(b.button)) {
            if (!choices.empty()) {
                choices += u", ";
            }
            choices += std::u16string(b.label) + u" (" + b.key + u")";
        }
    }
    // With no listed button in the set, only OK is offered, so some answer can end the loop.
    if (choices.empty()) {
        choices = u"OK (o)";
        buttons = mbOKOnly;
    }
    terminal.Put(u"\n[" + std::u16string(TypeCaption(type)) + u"] " + text + u"\n");
    // Asks again until an answer matches a shown button; end of input answers mrClosed.
    for (;;) {
        terminal.Put(choices + u"? ");
        std::u16string line;
        if (!terminal.GetLine(line)) {
            terminal.Put(u"\n");
            return mrClosed;
        }
        const std::u16string answer = Answer(line);
        for (const auto& b : kButtons) {
            // Labels go through Answer too, so "yes to all" and "ya" both choose Yes to all.
            if ((buttons & Btn(b.button)) && (answer == b.key || answer == Answer(b.label))) {
                return b.result;
            }
        }
    }
}

bool TTerminalDialogs::PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                                      std::u16string& value) {
    detail::TTerminal terminal;
    if (!terminal.Ok()) {
        return false;
    }
    std::u16string line;
    bool ok;
    {
        // Echo goes off before the prompt shows, so nothing typed after it is seen.
        terminal.HideInput();
        // Echo comes back whichever way the block is left.
        const TScopeGuard show([&] { terminal.ShowInput(); });
        std::u16string text = u"\n" + caption + u" (end of input cancels";
        if (!value.empty()) {
            text += u", an empty line keeps the shown value";
        }
        text += u")\n" + prompt;
        terminal.Put(text);
        ok = terminal.GetLine(line);
    }
    // The Enter typed was not echoed, so the line is ended here.
    terminal.Put(u"\n");
    // A lone Escape cancels, as the end of input does.
    if (!ok || line == u"\x1b") {
        return false;
    }
    if (line.size() > 255) {
        line.resize(255); // the dialog's edit box takes at most 255 characters
    }
    // An empty line keeps a value already there; with no value it sets the empty one.
    if (!line.empty() || value.empty()) {
        value = line;
    }
    return true;
}

void TTerminalDialogs::ShowException(const std::u16string& message) {
    detail::TTerminal terminal;
    const std::u16string text = u"\n[Error] " + message + u"\n";
    if (terminal.Ok()) {
        terminal.Put(text);
    } else {
        std::fputs(ToUtf8(text).c_str(), stderr);
    }
}

} // namespace za

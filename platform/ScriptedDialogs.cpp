// The process-wide dialogs backend and the scripted backend; the terminal
// backend lives with the system it runs on (Dialogs.cpp on POSIX,
// win/TerminalDialogs.cpp on Windows).
#include "platform/Dialogs.h"

#include <atomic>

namespace za {

namespace {

// Atomic, so installing and reading the backend pointer from different threads does not race;
// calls into the backend itself are not synchronised here.
std::atomic<IDialogs*> gDialogs{nullptr};

} // namespace

IDialogs* SetDialogs(IDialogs* backend) {
    // Hands back the previous backend so the caller can put it back; nothing is deleted.
    return gDialogs.exchange(backend);
}
IDialogs* Dialogs() {
    return gDialogs.load();
}

TModalResult MessageDlg(const std::u16string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    IDialogs* d = Dialogs();
    // With no backend installed, the answer is mrClosed; PasswordDialog then gives false and
    // ShowException does nothing.
    return d != nullptr ? d->MessageDlg(text, type, buttons) : mrClosed;
}

bool PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                    std::u16string& value) {
    IDialogs* d = Dialogs();
    return d != nullptr && d->PasswordDialog(caption, prompt, value);
}

void ShowException(const std::u16string& message) {
    if (IDialogs* d = Dialogs()) {
        d->ShowException(message);
    }
}

// ---------------------------------------------------------------- scripted

TModalResult TScriptedDialogs::MessageDlg(const std::u16string& text, TMsgDlgType type,
                                          TMsgDlgButtons buttons) {
    // Every call is recorded in questions and then takes the next scripted answer in order; when
    // the script has run out, the answer is mrClosed.
    Question q{Question::kMessage, text, {}, {}, type, buttons};
    questions.push_back(std::move(q));
    if (FAnswers.empty()) {
        return mrClosed;
    }
    const TModalResult r = FAnswers.front().result;
    FAnswers.pop_front();
    return r;
}

bool TScriptedDialogs::PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                                      std::u16string& value) {
    Question q{Question::kPassword, caption, prompt, value, mtCustom, mbOKCancel};
    questions.push_back(std::move(q));
    if (FAnswers.empty()) {
        return false;
    }
    Answer a = std::move(FAnswers.front());
    FAnswers.pop_front();
    // Any answer other than mrOk leaves value untouched; the question records value as it was
    // before the call.
    if (a.result != mrOk) {
        return false;
    }
    value = std::move(a.value);
    return true;
}

void TScriptedDialogs::ShowException(const std::u16string& message) {
    Question q{Question::kException, message, {}, {}, mtError, mbOKOnly};
    // Records the message but takes no scripted answer.
    questions.push_back(std::move(q));
}

} // namespace za

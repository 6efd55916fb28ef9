// The Windows backend of the dialogs interface: message boxes with their
// fixed button sets (MessageBoxW where it has the set, otherwise a dialog
// built in memory with the set's buttons), the password dialog built at run
// time from an in-memory dialog template in dialog units, and the error box
// for an exception that escapes a handler. Every box is captioned with the
// program's title and owned by the active window.
#pragma once

#include <string>

#include "platform/Dialogs.h"

namespace za::win {

class TWinDialogs : public IDialogs {
public:
    // title empty: the program's file name without its extension.
    explicit TWinDialogs(std::u16string title = {});

    TModalResult MessageDlg(const std::u16string& text, TMsgDlgType type,
                            TMsgDlgButtons buttons) override;
    bool PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                        std::u16string& value) override;
    void ShowException(const std::u16string& message) override;

    const std::u16string& Title() const { return FTitle; }

private:
    std::u16string FTitle;
};

// The text of the error box for an escaped exception: a full stop is
// appended unless the message ends with one.
std::u16string ExceptionDisplayText(const std::u16string& message);

} // namespace za::win

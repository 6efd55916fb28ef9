// What the Update command needs of the window that runs it. The command
// (TUpdateCommand) holds every decision; a view only shows and asks. The
// Qt main window is one view; a window of another toolkit, or a scripted
// view in tests, can be another. Nothing here depends on a toolkit.
//
// Questions the archive object asks while it extracts (a failed entry, a
// password) do not go through the view but through the process-wide
// dialogs backend (platform/Dialogs.h), which the program installs.
#pragma once

#include <cstdint>
#include <string>

namespace za {

class IUpdateView {
public:
    virtual ~IUpdateView() = default;

    // The install-path choice: 0 the default route, 1 the legacy route,
    // -1 when no item is chosen.
    virtual int32_t RouteIndex() = 0;
    // The update starts: the Exit button, then the Update button are
    // disabled, and until EndWork no key press reaches a control of the
    // window (the keyboard focus must not move to another button).
    virtual void BeginWork() = 0;
    // The target program was found: the install-path choice is disabled.
    virtual void DisableRouteChoice() = 0;
    // The status line ("Extracting: " and the entry's name).
    virtual void ShowStatus(const std::u16string& text) = 0;
    // The progress bar's position, 0 to 100; the bar is painted with it
    // the next time the window processes its messages.
    virtual void ShowProgress(int32_t position) = 0;
    // Lets the window process its pending messages: it repaints, its menu
    // stays usable, and a close request reaches TUpdateCommand::RequestStop.
    virtual void ProcessMessages() = 0;
    // The button row of a finished command: only the Exit button, enabled
    // and widened over the place of the Update button.
    virtual void FinishLayout() = 0;
    // The command has ended; key presses reach the window's controls again.
    virtual void EndWork() = 0;
    // A message box with an OK button, captioned with the program's title;
    // returns when it was closed.
    virtual void ShowMessage(const std::u16string& text) = 0;
    // The same as an error box.
    virtual void ShowError(const std::u16string& text) = 0;
};

} // namespace za

// dvk-updater.exe: program start. Started without arguments from the folder
// that holds "res"; runs until the main window is closed.
#include <windows.h>

#include <commctrl.h>

#include <memory>

#include "app/update/UpdateCommand.h"
#include "app/win/AutoPress.h"
#include "app/win/WinDialogs.h"
#include "app/win/about.h"
#include "app/win/main.h"
#include "platform/Dialogs.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
    // The platform's units (and with them the archive component's
    // process-wide lock) are up before WinMain runs.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    za::win::TWinDialogs dialogs;
    za::TDialogsScope dialogsScope(&dialogs);

    // An update that a crash or power loss interrupted while it moved its
    // files is finished (or undone) before the window shows.
    za::win::RunGuarded([] { za::TUpdateCommand::FinishInterruptedUpdates(); });

    // The first window created is the main window (it owns the taskbar
    // button); the About window stays hidden until it is chosen from the menu.
    za::win::TfmMain fmMain;
    za::win::TfmAbout fmAbout;
    fmMain.SetAboutForm(&fmAbout);

    // Scripted run for demos and screenshots (DVK_AUTOPRESS=1), see AutoPress.h.
    std::unique_ptr<za::win::TAutoPress> autoPress =
        za::win::TAutoPress::FromEnvironment(fmMain, fmAbout, dialogs);

    fmMain.Show(show);
    if (autoPress) {
        autoPress->Start();
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (fmAbout.PreTranslate(msg) || fmMain.PreTranslate(msg)) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

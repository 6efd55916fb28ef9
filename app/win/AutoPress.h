// A scripted run of the Windows updater for demos: with DVK_AUTOPRESS=1 the
// program presses "Обновить" itself once the window is up, answers every
// question (Ignore where a box has it, else its default button; a password
// question is cancelled), opens the About window at the end and then closes
// the main window. With DVK_SCREENSHOT_DIR set it saves screenshots there:
// 1-ready.png, progress.png (once the progress bar has passed 40 %, while
// the update still runs), 2-message.png (each question as it is asked,
// numbered on), then finished.png and about.png. Each saved path is written
// to the file DVK_AUTOPRESS_LOG (when set) as "screenshot: <path>", and each
// question as "message: <text>".
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/Dialogs.h"

namespace za::win {

class TfmMain;
class TfmAbout;

class TAutoPress : public IDialogs {
public:
    // nullptr unless DVK_AUTOPRESS=1. Installs itself as the dialogs backend
    // in front of inner for as long as it lives.
    static std::unique_ptr<TAutoPress> FromEnvironment(TfmMain& main, TfmAbout& about,
                                                       IDialogs& inner);
    TAutoPress(TfmMain& main, TfmAbout& about, IDialogs& inner, std::wstring shotDir,
               std::wstring logFile);
    ~TAutoPress() override;
    TAutoPress(const TAutoPress&) = delete;
    TAutoPress& operator=(const TAutoPress&) = delete;

    // Starts the run once the message loop runs.
    void Start();

    TModalResult MessageDlg(const std::u16string& text, TMsgDlgType type,
                            TMsgDlgButtons buttons) override;
    bool PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                        std::u16string& value) override;
    void ShowException(const std::u16string& message) override;

private:
    static void CALLBACK StartTimer(HWND, UINT, UINT_PTR id, DWORD);
    static void CALLBACK AnswerTimer(HWND, UINT, UINT_PTR id, DWORD);
    void Run();
    void AnswerSoon(int answer);
    void Shot(const std::wstring& name, HWND window);
    void Log(const std::wstring& line);
    void AfterMessages();

    TfmMain& FMain;
    TfmAbout& FAbout;
    IDialogs& FInner;
    std::wstring FShotDir;
    std::wstring FLogFile;
    IDialogs* FPrevious = nullptr;
    int FShotNo = 1;
    int FAnswer = 0;
    bool FProgressShot = false;
};

} // namespace za::win

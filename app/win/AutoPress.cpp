/*
 * Drives the scripted demo run from timers and hooks on the running message loop, because the
 * updater's own calls block inside modal loops. Start arms a one-shot timer that runs Run once the
 * loop is up; Run presses the update button, which returns only after the whole update, then
 * shoots and closes. While it runs, AfterMessages takes the progress shot from the main window's
 * message hook, and each dialogs call arms a repeating timer that clicks the box the inner backend
 * then shows. The one live instance is reached by the static timer callbacks through gActive.
 */
#include "app/win/AutoPress.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>

#include "app/win/Screenshot.h"
#include "app/win/about.h"
#include "app/win/main.h"

namespace za::win {

namespace {

// The timer callbacks are static and receive no object, so they find the instance here; it is set
// and cleared by the constructor and destructor.
TAutoPress* gActive = nullptr;

std::wstring Env(const wchar_t* name) {
    wchar_t buffer[2048];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 2048);
    // A variable that is unset, empty, or 2048 characters or longer reads as an empty string.
    return n > 0 && n < 2048 ? std::wstring(buffer, n) : std::wstring();
}

std::wstring W(const std::u16string& s) {
    return std::wstring(s.begin(), s.end());
}

// The box the thread shows at the moment: its active modal window.
HWND ModalWindow() {
    HWND active = GetActiveWindow();
    wchar_t cls[64] = {};
    if (active != nullptr) {
        GetClassNameW(active, cls, 64);
    }
    // Only a window of the standard dialog class counts, so the main window being active yields
    // nullptr and the answer timer keeps waiting.
    return wcscmp(cls, L"#32770") == 0 ? active : nullptr;
}

} // namespace

std::unique_ptr<TAutoPress> TAutoPress::FromEnvironment(TfmMain& main, TfmAbout& about,
                                                        IDialogs& inner) {
    // Any value other than exactly "1" leaves the program unscripted.
    if (Env(L"DVK_AUTOPRESS") != L"1") {
        return nullptr;
    }
    return std::make_unique<TAutoPress>(main, about, inner, Env(L"DVK_SCREENSHOT_DIR"),
                                        Env(L"DVK_AUTOPRESS_LOG"));
}

TAutoPress::TAutoPress(TfmMain& main, TfmAbout& about, IDialogs& inner, std::wstring shotDir,
                       std::wstring logFile)
    : FMain(main), FAbout(about), FInner(inner), FShotDir(std::move(shotDir)),
      FLogFile(std::move(logFile)) {
    if (!FShotDir.empty()) {
        // An existing folder makes this call fail, which is ignored.
        CreateDirectoryW(FShotDir.c_str(), nullptr);
    }
    // The previous backend is kept so the destructor can put it back.
    FPrevious = SetDialogs(this);
    gActive = this;
    // The hook runs after each time the main window processes its messages, which lets
    // AfterMessages see the bar while the update runs.
    FMain.SetOnMessagesProcessed([this] { AfterMessages(); });
}

TAutoPress::~TAutoPress() {
    // Unhooks before the object goes so the main window never calls into a destroyed instance.
    FMain.SetOnMessagesProcessed({});
    SetDialogs(FPrevious);
    gActive = nullptr;
}

void TAutoPress::Start() {
    // A thread timer with no window fires only from the message loop, so Run starts after the loop
    // runs, not inside Start.
    SetTimer(nullptr, 0, 200, StartTimer);
}

void CALLBACK TAutoPress::StartTimer(HWND, UINT, UINT_PTR id, DWORD) {
    // Killed first so the run happens once.
    KillTimer(nullptr, id);
    if (gActive != nullptr) {
        gActive->Run();
    }
}

void TAutoPress::Run() {
    Shot(L"1-ready.png", FMain.Handle);
    // The press on "Обновить" runs the whole update before it returns.
    SendMessageW(FMain.btnExtract, BM_CLICK, 0, 0);
    Shot(L"finished.png", FMain.Handle);
    // UpdateWindow then paints the About window at once, and ProcessMessages lets pending messages
    // run, so the shot shows it drawn.
    FMain.N3Click();
    UpdateWindow(FAbout.Handle);
    FMain.ProcessMessages();
    Shot(L"about.png", FAbout.Handle);
    // Posted rather than sent, so the window closes after Run has returned to the message loop.
    PostMessageW(FMain.Handle, WM_CLOSE, 0, 0);
}

// The screenshot part way through the update, once the bar passed 40 % and
// the window has painted it.
void TAutoPress::AfterMessages() {
    if (FProgressShot) {
        return;
    }
    const LRESULT pos = SendMessageW(FMain.pbProgress, PBM_GETPOS, 0, 0);
    // Below 40 the shot would be too early; 100 means the update is done, which finished.png
    // covers.
    if (pos >= 40 && pos < 100) {
        FProgressShot = true;
        Shot(L"progress.png", FMain.Handle);
    }
}

void TAutoPress::AnswerSoon(int answer) {
    FAnswer = answer;
    // Set before the inner backend shows its box, since that call blocks in the box's modal loop;
    // the timer fires inside that loop. Only one answer is pending at a time.
    SetTimer(nullptr, 0, 300, AnswerTimer);
}

void CALLBACK TAutoPress::AnswerTimer(HWND, UINT, UINT_PTR id, DWORD) {
    TAutoPress* self = gActive;
    HWND box = ModalWindow();
    if (self == nullptr || box == nullptr) {
        // The timer is not killed, so it repeats every 300 ms until a dialog-class window is
        // active.
        return; // not shown yet: the timer comes again
    }
    KillTimer(nullptr, id);
    UpdateWindow(box);
    // FShotNo starts at 1 and is raised before use, so the first question becomes 2-message.png,
    // after 1-ready.png.
    self->Shot(std::to_wstring(++self->FShotNo) + L"-message.png", box);
    // Posts the same WM_COMMAND a click of that button would send, with BN_CLICKED and the
    // button's handle.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(self->FAnswer, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, self->FAnswer)));
}

TModalResult TAutoPress::MessageDlg(const std::u16string& text, TMsgDlgType type,
                                    TMsgDlgButtons buttons) {
    Log(L"message: " + W(text));
    int answer = IDOK;
    // Picks in the order Ignore, OK, Yes, Retry, else Cancel. For Abort/Retry/Ignore that gives
    // IDIGNORE; for Yes/No/Cancel it gives IDYES.
    if ((buttons & Btn(mbIgnore)) != 0) {
        answer = IDIGNORE;
    } else if ((buttons & Btn(mbOK)) != 0) {
        answer = IDOK;
    } else if ((buttons & Btn(mbYes)) != 0) {
        answer = IDYES;
    } else if ((buttons & Btn(mbRetry)) != 0) {
        answer = IDRETRY;
    } else {
        answer = IDCANCEL;
    }
    AnswerSoon(answer);
    // The result is whatever the inner box returns once the timer has clicked it.
    return FInner.MessageDlg(text, type, buttons);
}

bool TAutoPress::PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                                std::u16string& value) {
    Log(L"message: " + W(caption));
    // Cancel makes the inner dialog return false, so no password is given.
    AnswerSoon(IDCANCEL);
    return FInner.PasswordDialog(caption, prompt, value);
}

void TAutoPress::ShowException(const std::u16string& message) {
    Log(L"message: " + W(message));
    AnswerSoon(IDOK);
    FInner.ShowException(message);
}

void TAutoPress::Shot(const std::wstring& name, HWND window) {
    if (FShotDir.empty()) {
        return;
    }
    const std::wstring path = FShotDir + L"\\" + name;
    // Only a shot that was saved is logged.
    if (SaveWindowShot(window, path)) {
        Log(L"screenshot: " + path);
    }
}

void TAutoPress::Log(const std::wstring& line) {
    if (FLogFile.empty()) {
        return;
    }
    // Opened for append and closed after each line, so lines from all calls accumulate in order.
    FILE* f = _wfopen(FLogFile.c_str(), L"ab");
    if (f == nullptr) {
        return;
    }
    // UTF-8, one line each.
    const int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                      nullptr, 0, nullptr, nullptr);
    // First call measures the UTF-8 length, second fills it; an empty line writes only the
    // newline.
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), n,
                        nullptr, nullptr);
    utf8 += '\n';
    fwrite(utf8.data(), 1, utf8.size(), f);
    fclose(f);
}

} // namespace za::win

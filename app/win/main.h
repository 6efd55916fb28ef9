// The updater's main window TfmMain on the Windows API: the title labels,
// the install-path choice, the video-channel button, the progress bar with
// the status line, the Update and Exit buttons and the main menu. It is the
// Windows view of the Update command (TUpdateCommand, which owns the archive
// object Archiver): btnExtractClick runs the command, and the command shows
// its progress and outcome through the IUpdateView operations below.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "app/update/UpdateCommand.h"
#include "app/update/UpdateView.h"
#include "app/win/WinForms.h"

namespace za::win {

class TfmAbout;

// Control and menu command identifiers.
enum : int {
    idButton1 = 100,
    idRadioItem0,
    idRadioItem1,
    idBtnExtract,
    idBitBtn1,
    idProgress,
    idLabel1,
    idLabel2,
    idLabel3,
    idRadioGroup1,
    idN5 = 200,
    idN6,
    idN2,
    idN3,
};

class TfmMain : public IUpdateView {
public:
    static constexpr wchar_t kClassName[] = L"TfmMain";

    // dpi <= 0: the system's DPI.
    explicit TfmMain(int dpi = 0);
    ~TfmMain() override;
    TfmMain(const TfmMain&) = delete;
    TfmMain& operator=(const TfmMain&) = delete;

    HWND Handle = nullptr;
    // Controls, with their designed names.
    HWND Label1 = nullptr;
    HWND Label3 = nullptr;
    HWND RadioGroup1 = nullptr;
    HWND RadioItems[2] = {nullptr, nullptr};
    HWND Label2 = nullptr;
    HWND BitBtn1 = nullptr;
    HWND pbProgress = nullptr;
    HWND btnExtract = nullptr;
    HWND Button1 = nullptr;
    HMENU MainMenu1 = nullptr;
    HMENU N4 = nullptr;
    HMENU N1 = nullptr;
    // The Update command's archive object.
    TUpdateArchiver* Archiver = nullptr;

    void SetAboutForm(TfmAbout* about) { FAbout = about; }
    const TDesignScale& Scale() const { return FScale; }
    TUpdateCommand& Command() { return FCommand; }
    void Show(int show);
    // Called each time ProcessMessages has emptied the queue (demo screenshots).
    void SetOnMessagesProcessed(std::function<void()> hook) {
        FOnMessagesProcessed = std::move(hook);
    }

    // Handlers.
    void Button1Click();
    void N6Click();
    void N5Click();
    void N2Click();
    void N3Click();
    void BitBtn1Click();
    void btnExtractClick();

    // IUpdateView.
    int32_t RouteIndex() override;
    void BeginWork() override;
    void DisableRouteChoice() override;
    void ShowStatus(const std::u16string& text) override;
    void ShowProgress(int32_t position) override;
    void ProcessMessages() override;
    void FinishLayout() override;
    void EndWork() override;
    void ShowMessage(const std::u16string& text) override;
    void ShowError(const std::u16string& text) override;

    // The message loop's filter: keyboard navigation between the controls,
    // and no key press for the window's controls while an update runs.
    // True when the message was handled.
    bool PreTranslate(MSG& msg);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                         DWORD_PTR data);
    LRESULT Handle_(UINT msg, WPARAM wp, LPARAM lp);
    void CreateControls();
    void CreateMenu();
    HWND Control(const wchar_t* cls, const wchar_t* text, DWORD style, int id, int left, int top,
                 int width, int height, HFONT font, HWND parent = nullptr);
    void PlaceStatus();

    TDesignScale FScale;
    TfmAbout* FAbout = nullptr;
    HFONT FWindowFont = nullptr;
    HFONT FTitleFont = nullptr;
    HFONT FButtonFont = nullptr;
    HFONT FExitFont = nullptr;
    HBITMAP FChannelBitmap = nullptr;
    HANDLE FChannelImages = nullptr; // the image list of BitBtn1
    std::function<void()> FOnMessagesProcessed;
    bool FWorking = false;
    bool FCloseWhenDone = false;
    TUpdateCommand FCommand{*this};
};

} // namespace za::win

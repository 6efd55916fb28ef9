// The About window TfmAbout on the Windows API: product picture, product
// name, version and release date, a link to the vendor's site and an "Ok"
// button. It is created hidden at program start and shown without blocking
// the main window.
#pragma once

#include <windows.h>

#include "app/win/WinForms.h"

namespace za::win {

enum : int {
    idAboutButton1 = 300,
    idImage1,
    idAboutLabel1,
    idAboutLabel2,
    idAboutLabel3,
    idAboutLabel4,
};

class TfmAbout {
public:
    static constexpr wchar_t kClassName[] = L"TfmAbout";

    // dpi <= 0: the system's DPI.
    explicit TfmAbout(int dpi = 0);
    ~TfmAbout();
    TfmAbout(const TfmAbout&) = delete;
    TfmAbout& operator=(const TfmAbout&) = delete;

    HWND Handle = nullptr;
    HWND Image1 = nullptr;
    HWND Label2 = nullptr;
    HWND Label3 = nullptr;
    HWND Label4 = nullptr;
    HWND Label1 = nullptr;
    HWND Button1 = nullptr;

    // Shows the window (centred the first time) and brings it to the front.
    void Show();
    bool PreTranslate(MSG& msg);

    // The link's look: its colour and whether it is underlined.
    COLORREF LinkColor() const { return FLinkColor; }
    bool LinkUnderlined() const { return FLinkUnderlined; }

    // Handlers.
    void FormCreate();
    void Label1MouseEnter();
    void Label1MouseLeave();
    void Label1MouseDown();
    void Label1MouseUp();
    void Label1Click();
    void Image1Click();
    void Button1Click();

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK LinkProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                     DWORD_PTR data);
    LRESULT Handle_(UINT msg, WPARAM wp, LPARAM lp);
    void SetLinkColor(COLORREF color);

    TDesignScale FScale;
    HFONT FWindowFont = nullptr;
    HFONT FTextFont = nullptr;
    HFONT FBoldFont = nullptr;
    HFONT FLinkFont = nullptr;
    HFONT FLinkUnderlineFont = nullptr;
    HBITMAP FPicture = nullptr;
    COLORREF FLinkColor = RGB(0, 0, 0);
    bool FLinkUnderlined = false;
    bool FLinkHover = false;
    bool FLinkPressed = false;
    bool FShown = false;
};

} // namespace za::win

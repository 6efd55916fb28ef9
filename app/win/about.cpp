/*
 * Builds and runs the About window with plain API calls. The constructor registers the class,
 * creates the fonts, the top-level window and its children in tab order, and then widens the
 * labels to fit their text. Messages reach the member Handle_ through WindowProc, which finds the
 * object in the window's user data, stored there at WM_NCCREATE. The link label is subclassed with
 * LinkProc, which turns raw mouse messages into enter, leave, press, release and click handlers
 * that change the link's colour and font. Closing only hides the window, so one object serves
 * every Show, and the fonts and picture live until the destructor.
 */
#include "app/win/about.h"

#include <commctrl.h>

#include <algorithm>

namespace za::win {

namespace {

constexpr wchar_t kVendorSite[] = L"https://dravelkin.example/";
constexpr wchar_t kVendorSiteText[] = L"dravelkin.example";
constexpr wchar_t kProductSite[] = L"https://media.dravelkin.example/";

// A resizable frame. WS_CLIPCHILDREN keeps the window's own painting off its controls.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

} // namespace

// The object is passed as the creation parameter, so Handle is already set inside CreateWindowExW,
// before the controls that need it as their parent are made.
TfmAbout::TfmAbout(int dpi) : FScale(dpi) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);

    // The fonts are created before the controls that use them, and they are deleted only in the
    // destructor, after the window. Every size is in design pixels and is scaled by FScale.
    FWindowFont = CreateDesignFont(TahomaFace(), 11, false, false, FScale);
    FTextFont = CreateDesignFont(TimesNewRomanFace(), 16, false, true, FScale);
    FBoldFont = CreateDesignFont(TimesNewRomanFace(), 16, true, true, FScale);
    FLinkFont = CreateDesignFont(TimesNewRomanFace(), 17, false, true, FScale);
    FLinkUnderlineFont = CreateDesignFont(TimesNewRomanFace(), 17, false, true, FScale, true);

    // The client area is 439 x 141 design pixels. AdjustWindowRectEx grows it to the outer frame
    // for this style, with no menu.
    RECT frame{0, 0, FScale(439), FScale(141)};
    AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
    Handle = CreateWindowExW(0, kClassName, L"О программе", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                             frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                             instance, this);

    // Creates one visible child at a design rectangle, uses its id as the menu handle and gives it
    // a font without redrawing. The order of these calls sets the tab order.
    const auto control = [this, instance](const wchar_t* cls, const wchar_t* text, DWORD style,
                                          int id, int left, int top, int width, int height,
                                          HFONT font) {
        const RECT r = FScale.Rect(left, top, width, height);
        HWND hwnd =
            CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, r.left,
                            r.top, r.right - r.left, r.bottom - r.top, Handle,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return hwnd;
    };
    // Button1 first: tab order 0.
    Button1 = control(WC_BUTTONW, L"Ok", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, idAboutButton1, 348,
                      108, 83, 25, FWindowFont);
    // Owner-drawn, so its picture is painted in WM_DRAWITEM. SS_NOTIFY makes it report clicks as
    // STN_CLICKED.
    Image1 =
        control(WC_STATICW, L"", SS_OWNERDRAW | SS_NOTIFY, idImage1, 8, 8, 120, 120, FWindowFont);
    // The bitmap is made at the box's scaled size. At 96 dpi it is copied as it is; at other DPIs
    // it is resampled once here rather than on every paint.
    FPicture = CreatePictureBitmap(ProductPicturePixels(), FScale(120), FScale(120));
    Label2 = control(WC_STATICW, L"Обновление мультимедийной программы",
                     SS_LEFTNOWORDWRAP | SS_NOPREFIX, idAboutLabel2, 143, 8, 285, 19, FTextFont);
    Label3 = control(WC_STATICW, L"Дравелкин-Медиа v.4.12", SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                     idAboutLabel3, 143, 33, 175, 19, FBoldFont);
    Label4 = control(WC_STATICW, L"Релиз от 01.09.2018", SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                     idAboutLabel4, 143, 58, 134, 19, FTextFont);
    // With SS_NOTIFY the static receives mouse input itself instead of letting it pass through to
    // the window, and LinkProc depends on this.
    Label1 = control(WC_STATICW, kVendorSiteText, SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_NOTIFY,
                     idAboutLabel1, 147, 109, 117, 19, FLinkFont);
    {
        // Sizes itself to the address it shows.
        const SIZE text = TextExtent(Label1, FLinkFont, kVendorSiteText);
        // The label is only ever widened. A text that fits keeps the designed width of 117, so the
        // clickable area does not shrink.
        if (text.cx > FScale(117)) {
            SetWindowPos(Label1, nullptr, 0, 0, text.cx, FScale(19),
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // The labels size themselves to their text, as long as that is not
    // narrower than designed.
    for (HWND label : {Label2, Label3, Label4}) {
        // Each label's own font is read back, because Label3 uses the bold font and the others do
        // not.
        const SIZE text =
            TextExtent(label, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)),
                       WindowText(label));
        RECT r{};
        // The window rectangle is in screen pixels. Its width is the same number in client units,
        // so it compares directly with the measured extent.
        GetWindowRect(label, &r);
        if (text.cx > r.right - r.left) {
            SetWindowPos(label, nullptr, 0, 0, text.cx, r.bottom - r.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // The object pointer is the subclass's reference data. Id 1 names this subclass when it is
    // removed at WM_NCDESTROY.
    SetWindowSubclass(Label1, LinkProc, 1, reinterpret_cast<DWORD_PTR>(this));
    // Sets the link's starting colour. This must come after Label1 exists, because SetLinkColor
    // invalidates it.
    FormCreate();
}

// The window and its children are destroyed first, then the GDI objects they used. Null handles
// left by failed creations are skipped.
TfmAbout::~TfmAbout() {
    if (Handle != nullptr && IsWindow(Handle)) {
        DestroyWindow(Handle);
    }
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(FWindowFont), static_cast<HGDIOBJ>(FTextFont),
                      static_cast<HGDIOBJ>(FBoldFont), static_cast<HGDIOBJ>(FLinkFont),
                      static_cast<HGDIOBJ>(FLinkUnderlineFont), static_cast<HGDIOBJ>(FPicture)}) {
        if (o != nullptr) {
            DeleteObject(o);
        }
    }
}

// The window is centred only once, so a window the user has moved stays where it is on later
// shows. A minimised window is restored rather than just shown.
void TfmAbout::Show() {
    if (!FShown) {
        FShown = true;
        CenterOnScreen(Handle);
    }
    ShowWindow(Handle, IsIconic(Handle) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(Handle);
    SetFocus(Button1);
}

// Works only while the window is visible and only for messages aimed at this window or one of its
// children; IsDialogMessageW then handles Tab and the other dialog keys.
bool TfmAbout::PreTranslate(MSG& msg) {
    if (Handle == nullptr || !IsWindowVisible(Handle)) {
        return false;
    }
    if (msg.hwnd != Handle && !IsChild(Handle, msg.hwnd)) {
        return false;
    }
    return IsDialogMessageW(Handle, &msg) != FALSE;
}

LRESULT CALLBACK TfmAbout::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<TfmAbout*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->Handle = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TfmAbout*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    return self->Handle_(msg, wp, lp);
}

LRESULT TfmAbout::Handle_(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND:
        // Only clicks of the button are handled here. The same id with any other notification
        // falls through to the default handling.
        if (LOWORD(wp) == idAboutButton1 && HIWORD(wp) == BN_CLICKED) {
            RunGuarded([this] { Button1Click(); });
            return 0;
        }
        if (LOWORD(wp) == idImage1 && HIWORD(wp) == STN_CLICKED) {
            RunGuarded([this] { Image1Click(); });
            return 0;
        }
        // IsDialogMessageW sends IDCANCEL when Esc is pressed, and it hides the window just as the
        // Ok button does.
        if (LOWORD(wp) == IDCANCEL) {
            ShowWindow(Handle, SW_HIDE);
            return 0;
        }
        break;
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wp);
        SetBkMode(dc, TRANSPARENT);
        // The link is drawn in FLinkColor and every other static in the normal text colour, over
        // the button-face brush that matches the class background.
        SetTextColor(dc, reinterpret_cast<HWND>(lp) == Label1 ? FLinkColor
                                                              : GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
        // Other owner-drawn items get the default handling.
        if (item->hwndItem != Image1) {
            break;
        }
        // The picture stretched to fill the box, blended over the window's colour.
        FillRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_BTNFACE));
        HDC memory = CreateCompatibleDC(item->hDC);
        HGDIOBJ old = SelectObject(memory, FPicture);
        BITMAP bm{};
        GetObjectW(FPicture, sizeof(bm), &bm);
        // Per-pixel alpha at full constant opacity. This relies on the premultiplied pixels that
        // CreatePictureBitmap keeps.
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        GdiAlphaBlend(
            item->hDC, item->rcItem.left, item->rcItem.top, item->rcItem.right - item->rcItem.left,
            item->rcItem.bottom - item->rcItem.top, memory, 0, 0, bm.bmWidth, bm.bmHeight, blend);
        SelectObject(memory, old);
        DeleteDC(memory);
        return TRUE;
    }
    case WM_SETCURSOR: {
        // wParam names the window under the cursor. The link and the picture are the two clickable
        // statics, and both show the hand cursor.
        HWND over = reinterpret_cast<HWND>(wp);
        if (over == Label1 || over == Image1) {
            SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32649))); // IDC_HAND
            return TRUE;
        }
        break;
    }
    case WM_CLOSE:
        // The About window is hidden, not destroyed; the main window ends the program.
        ShowWindow(Handle, SW_HIDE);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(Handle, msg, wp, lp);
}

// The link reports the mouse: enter, leave, press, release, and a click
// (left button pressed and released over it).
LRESULT CALLBACK TfmAbout::LinkProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                    DWORD_PTR data) {
    // The inside lambda tests the mouse position in lParam against the client area. The
    // coordinates are read as signed shorts, so while the mouse is captured a pointer to the left
    // of or above the label gives negative values and counts as outside.
    auto* self = reinterpret_cast<TfmAbout*>(data);
    const auto inside = [hwnd, lp] {
        RECT r{};
        GetClientRect(hwnd, &r);
        const POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        return PtInRect(&r, p) != FALSE;
    };
    switch (msg) {
    case WM_MOUSEMOVE: {
        const bool in = inside();
        // Entering starts leave tracking. Tracking lasts for one WM_MOUSELEAVE and is started
        // again on the next entry.
        if (in && !self->FLinkHover) {
            self->FLinkHover = true;
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
            TrackMouseEvent(&track);
            RunGuarded([self] { self->Label1MouseEnter(); });
        } else if (!in && self->FLinkHover) {
            self->FLinkHover = false;
            RunGuarded([self] { self->Label1MouseLeave(); });
        }
        return 0;
    }
    case WM_MOUSELEAVE:
        // A leave reported while this label holds the capture is ignored; the button release below
        // settles the hover state instead.
        if (self->FLinkHover && GetCapture() != hwnd) {
            self->FLinkHover = false;
            RunGuarded([self] { self->Label1MouseLeave(); });
        }
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: // the second press of a quick double click is a press too
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // Only the left button arms a click and captures the mouse, so its release still comes
        // here even outside the label. Right and middle presses only change the colour.
        if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
            self->FLinkPressed = true;
            SetCapture(hwnd);
        }
        RunGuarded([self] { self->Label1MouseDown(); });
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
        // Decided before the capture is released: a click needs a left press on the label and a
        // release inside it. On a click, MouseUp sets purple and then Click sets red, so the link
        // ends up red. Released outside, the link stays purple and a leave is reported.
        const bool click = msg == WM_LBUTTONUP && self->FLinkPressed && inside();
        if (msg == WM_LBUTTONUP) {
            self->FLinkPressed = false;
            if (GetCapture() == hwnd) {
                ReleaseCapture();
            }
        }
        RunGuarded([self] { self->Label1MouseUp(); });
        if (click) {
            RunGuarded([self] { self->Label1Click(); });
        }
        if (!inside() && self->FLinkHover) {
            self->FLinkHover = false;
            RunGuarded([self] { self->Label1MouseLeave(); });
        }
        return 0;
    }
    case WM_NCDESTROY:
        // The subclass is removed as the label is destroyed, so no later message reaches LinkProc
        // with the object pointer.
        RemoveWindowSubclass(hwnd, LinkProc, 1);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

// Invalidating with erase makes the label repaint, and the repaint asks WM_CTLCOLORSTATIC again,
// which reads the new colour.
void TfmAbout::SetLinkColor(COLORREF color) {
    FLinkColor = color;
    InvalidateRect(Label1, nullptr, TRUE);
}

void TfmAbout::FormCreate() {
    SetLinkColor(clBlue);
}

// Swaps in the underlined font and redraws. Both fonts belong to this object, which deletes them
// in its destructor.
void TfmAbout::Label1MouseEnter() {
    FLinkUnderlined = true;
    SendMessageW(Label1, WM_SETFONT, reinterpret_cast<WPARAM>(FLinkUnderlineFont), TRUE);
}

void TfmAbout::Label1MouseLeave() {
    FLinkUnderlined = false;
    SendMessageW(Label1, WM_SETFONT, reinterpret_cast<WPARAM>(FLinkFont), TRUE);
}

void TfmAbout::Label1MouseDown() {
    SetLinkColor(clRed);
}

void TfmAbout::Label1MouseUp() {
    SetLinkColor(clPurple);
}

// Opens the vendor site, with the About window as the shell's owner.
void TfmAbout::Label1Click() {
    SetLinkColor(clRed);
    ShellOpen(Handle, kVendorSite, {}, SW_SHOW);
}

void TfmAbout::Image1Click() {
    ShellOpen(Handle, kProductSite, {}, SW_SHOW);
}

// Hiding keeps the object and its window for the next Show.
void TfmAbout::Button1Click() {
    ShowWindow(Handle, SW_HIDE);
}

} // namespace za::win

/*
 * Implements the main window of the update: a menu, a choice of two install routes as radio
 * buttons, a status line laid over a progress bar, and Update, Exit and channel buttons, all
 * placed in design pixels through FScale. Window messages go to Handle_ through the object stored
 * at WM_NCCREATE, and every command handler runs inside RunGuarded. Pressing Update calls
 * FCommand.Execute, which returns only when the command has ended; the methods in the view section
 * at the end serve the command as its view, and ProcessMessages keeps this window and the About
 * window responsive in the meantime. A close during the run asks the command to stop and sets
 * FCloseWhenDone; the window is destroyed once Execute returns.
 */
#include "app/win/main.h"

#include <commctrl.h>

#include <algorithm>

#include "app/win/about.h"
#include "platform/Dialogs.h"

namespace za::win {

namespace {

// Used only by FinishLayout.
constexpr int kExitWidening = 7; // design pixels the Exit button gains over the row
// A light bar, so that the status line drawn over it stays readable.
constexpr COLORREF kBarColor = RGB(0x9c, 0xd8, 0x8e);

// Menu and button commands.
constexpr wchar_t kNotepad[] = L"c:\\windows\\notepad.exe";
// A relative path: the started editor resolves it against the working directory it takes over from
// this process.
constexpr wchar_t kInstructionsFile[] = L"res\\Инструкция по установке.txt";
constexpr wchar_t kChangesFile[] = L"res\\перечень_изменений.txt";
constexpr wchar_t kVideoChannel[] = L"https://video.example/@dravelkin-media";

// There is no WS_THICKFRAME, so the user cannot drag the frame to resize the window.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// Copies each UTF-16 code unit into a wchar_t. On Windows wchar_t is 16 bits, so the text,
// surrogate pairs included, is unchanged.
std::wstring W(const std::u16string& s) {
    return std::wstring(s.begin(), s.end());
}

// GetWindowRect gives screen coordinates. Mapping both corners (the RECT read as two POINTs) into
// the parent's client area gives the position that SetWindowPos expects for a child.
RECT ClientBounds(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// WM_SYSKEYDOWN and WM_SYSCHAR are not in this set, so Alt combinations are not dropped while an
// update runs.
bool IsKeyMessage(UINT msg) {
    return msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR || msg == WM_DEADCHAR;
}

} // namespace

// The object is passed as the creation parameter, so Handle is set during CreateWindowExW. The
// menu is built beforehand and handed to the window.
TfmMain::TfmMain(int dpi) : FScale(dpi) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    // Loads icon resource 1 at the default large size and at the small-icon size. LR_SHARED leaves
    // the icons to the system, and the destructor does not free them.
    wc.hIcon = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);

    FWindowFont = CreateDesignFont(TahomaFace(), 11, false, false, FScale);
    FTitleFont = CreateDesignFont(TimesNewRomanFace(), 16, true, true, FScale);
    FButtonFont = CreateDesignFont(TahomaFace(), 16, true, false, FScale);
    FExitFont = CreateDesignFont(TahomaFace(), 15, true, false, FScale);

    CreateMenu();
    // The client area below the menu is 342 x 296 design pixels.
    RECT frame{0, 0, FScale(342), FScale(296)};
    // Passing TRUE makes room for a menu bar of one row only.
    AdjustWindowRectEx(&frame, kStyle, TRUE, 0);
    Handle = CreateWindowExW(0, kClassName, L"Дравелкин-медиа", kStyle, CW_USEDEFAULT,
                             CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                             nullptr, MainMenu1, instance, this);
    // A menu bar that wraps would take client height: the frame is set from
    // the client area actually left.
    RECT client{};
    GetClientRect(Handle, &client);
    // For example, at 96 dpi a menu that wraps to two rows leaves a client height of 276 instead
    // of 296, so the window is made 20 pixels taller. The width is corrected the same way.
    if (client.bottom != FScale(296) || client.right != FScale(342)) {
        RECT window{};
        GetWindowRect(Handle, &window);
        SetWindowPos(Handle, nullptr, 0, 0, window.right - window.left + FScale(342) - client.right,
                     window.bottom - window.top + FScale(296) - client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Archiver points into FCommand, which lives as long as this object.
    Archiver = &FCommand.Archiver();
    // The controls come last, once Handle exists to be their parent.
    CreateControls();
}

// DestroyWindow also destroys the menu attached to the window. The image list is destroyed only
// after the button that uses it is gone. The bitmap can be deleted on its own, because
// ImageList_Add keeps its own copy.
TfmMain::~TfmMain() {
    if (Handle != nullptr && IsWindow(Handle)) {
        DestroyWindow(Handle);
    }
    if (FChannelImages != nullptr) {
        ImageList_Destroy(static_cast<HIMAGELIST>(FChannelImages));
    }
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(FWindowFont), static_cast<HGDIOBJ>(FTitleFont),
                      static_cast<HGDIOBJ>(FButtonFont), static_cast<HGDIOBJ>(FExitFont),
                      static_cast<HGDIOBJ>(FChannelBitmap)}) {
        if (o != nullptr) {
            DeleteObject(o);
        }
    }
}

// The Windows CreateMenu is called with ::, because this member has the same name. The popups N4
// and N1 are owned by the menu bar once they are appended to it.
void TfmMain::CreateMenu() {
    MainMenu1 = ::CreateMenu();
    N4 = CreatePopupMenu();
    AppendMenuW(N4, MF_STRING, idN5, L"Инструкция по установке");
    AppendMenuW(N4, MF_STRING, idN6, L"Выход");
    N1 = CreatePopupMenu();
    AppendMenuW(N1, MF_STRING, idN2, L"Список изменений");
    AppendMenuW(N1, MF_STRING, idN3, L"О программе");
    AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(N4), L"Файл");
    AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(N1), L"О программе");
}

// A null parent means the main window. The font is set without a redraw, because nothing is
// visible yet.
HWND TfmMain::Control(const wchar_t* cls, const wchar_t* text, DWORD style, int id, int left,
                      int top, int width, int height, HFONT font, HWND parent) {
    const RECT r = FScale.Rect(left, top, width, height);
    HWND hwnd = CreateWindowExW(
        0, cls, text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, r.left, r.top,
        r.right - r.left, r.bottom - r.top, parent != nullptr ? parent : Handle,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return hwnd;
}

// Created in the tab order (Button1, RadioGroup1, pbProgress, btnExtract,
// BitBtn1), then the labels, which take no focus.
void TfmMain::CreateControls() {
    // Created first, so it is first in the tab order. The Exit button uses a font one pixel
    // smaller than the other buttons.
    Button1 = Control(WC_BUTTONW, L"Выход", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, idButton1, 231,
                      243, 105, 43, FExitFont);

    RadioGroup1 = Control(WC_BUTTONW, L"Выбор пути установки (в случае неккоректной установки)",
                          BS_GROUPBOX | WS_GROUP, idRadioGroup1, 8, 62, 328, 80, FWindowFont);
    {
        // The items share the space below the caption in equal rows.
        HDC dc = GetDC(Handle);
        HGDIOBJ old = SelectObject(dc, FWindowFont);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(Handle, dc);
        const RECT group = FScale.Rect(8, 62, 328, 80);
        // The rows start one text line plus 2 pixels below the caption and are inset by about one
        // average character. For example, at 96 dpi with tmHeight 13: top is 15, rowHeight is (80
        // - 15 - 4) / 2 = 30 and the item height is 17, so the items sit at y 83 and 113, each
        // centred in its row.
        const int top = tm.tmHeight + 2;
        const int left = tm.tmAveCharWidth + 2;
        const int rows = 2;
        const int rowHeight = std::max<int>(1, (group.bottom - group.top - top - 4) / rows);
        const int h = std::max<int>(FScale(13), tm.tmHeight) + 4;
        const wchar_t* items[] = {L"Путь по умолчанию (рекомендуется)", L"Windows XP"};
        for (int i = 0; i < rows; ++i) {
            // The items are children of the main window, not of the frame, so their notifications
            // and painting go to the main window. Only the first item has WS_TABSTOP and WS_GROUP,
            // so the arrow keys move between the two.
            HWND item = CreateWindowExW(
                0, WC_BUTTONW, items[i],
                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_AUTORADIOBUTTON |
                    (i == 0 ? WS_TABSTOP | WS_GROUP : 0),
                group.left + left, group.top + top + i * rowHeight + (rowHeight - h) / 2,
                group.right - group.left - 2 * left, h, Handle,
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(idRadioItem0 + i)),
                GetModuleHandleW(nullptr), nullptr);
            SendMessageW(item, WM_SETFONT, reinterpret_cast<WPARAM>(FWindowFont), FALSE);
            RadioItems[i] = item;
        }
        // The default route starts checked, and BS_AUTORADIOBUTTON keeps one item checked after
        // that.
        SendMessageW(RadioItems[0], BM_SETCHECK, BST_CHECKED, 0);
        // The frame lies under its items (it takes no focus, so its place in
        // the tab order does not matter) and leaves its inside to the window.
        SetWindowPos(RadioGroup1, HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }

    // WS_GROUP here closes the radio group. The bar's range is 0 to 100 and it starts empty.
    pbProgress = Control(PROGRESS_CLASSW, L"", WS_GROUP, idProgress, 8, 196, 328, 41, FWindowFont);
    SendMessageW(pbProgress, PBM_SETRANGE32, 0, 100);
    SendMessageW(pbProgress, PBM_SETPOS, 0, 0);
    SendMessageW(pbProgress, PBM_SETBARCOLOR, 0, kBarColor);
    // Subclassed so that the status label, which is the bar's child, is painted over the bar.
    SetWindowSubclass(pbProgress, ProgressProc, 1, reinterpret_cast<DWORD_PTR>(this));

    btnExtract = Control(WC_BUTTONW, L"Обновить", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP,
                         idBtnExtract, 8, 243, 217, 43, FButtonFont);

    BitBtn1 = Control(WC_BUTTONW, L"Наш канал на YouTube", BS_PUSHBUTTON | WS_TABSTOP, idBitBtn1, 8,
                      148, 325, 42, FButtonFont);
    {
        const TPixels art = ChannelPicturePixels();
        const int w = FScale(art.Width);
        const int h = FScale(art.Height);
        FChannelBitmap = CreatePictureBitmap(art, w, h);
        // One image at the scaled size. ILC_COLOR32 keeps the alpha channel.
        HIMAGELIST images = ImageList_Create(w, h, ILC_COLOR32, 1, 0);
        ImageList_Add(images, FChannelBitmap, nullptr);
        FChannelImages = images;
        BUTTON_IMAGELIST list{};
        list.himl = images;
        // Leaves 4 design pixels of margin to the left of the picture, which the button aligns to
        // its left edge beside the text.
        list.margin = RECT{FScale(4), 0, 0, 0};
        list.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
        SendMessageW(BitBtn1, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
    }

    // Labels size themselves to their text from their designed corner, as
    // long as that is not narrower than designed.
    const auto autoSize = [this](HWND label, HFONT font) {
        const SIZE text = TextExtent(label, font, WindowText(label));
        // Compared in parent coordinates. The label is only widened, and its corner stays fixed
        // because of SWP_NOMOVE.
        const RECT r = ClientBounds(label);
        if (text.cx > r.right - r.left) {
            SetWindowPos(label, nullptr, 0, 0, text.cx, r.bottom - r.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    };
    Label1 = Control(WC_STATICW, L"Обновление программы \"Дравелкин-медиа\"",
                     SS_LEFTNOWORDWRAP | SS_NOPREFIX, idLabel1, 8, 8, 325, 19, FTitleFont);
    autoSize(Label1, FTitleFont);
    Label3 = Control(WC_STATICW, L"(с версии 4.11 до версии 4.12)", SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                     idLabel3, 72, 33, 208, 19, FTitleFont);
    autoSize(Label3, FTitleFont);

    // The status line's designed place (8, 148) lies under BitBtn1, where it
    // cannot be seen; it is shown inside the progress bar instead, at the
    // bar's left edge and vertically centred, over the bar's chunk.
    Label2 = CreateWindowExW(
        0, WC_STATICW, L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, 0,
        FScale(3), FScale(13), pbProgress, reinterpret_cast<HMENU>(static_cast<INT_PTR>(idLabel2)),
        GetModuleHandleW(nullptr), nullptr);
    // Label2 is not made through Control because its parent is the bar. Its starting size is a
    // placeholder until PlaceStatus measures the text.
    SendMessageW(Label2, WM_SETFONT, reinterpret_cast<WPARAM>(FWindowFont), FALSE);
    PlaceStatus();
}

void TfmMain::PlaceStatus() {
    RECT bar{};
    GetClientRect(pbProgress, &bar);
    const std::wstring text = WindowText(Label2);
    SIZE size = TextExtent(Label2, FWindowFont, text.empty() ? L" " : text);
    const int width = std::min<int>(text.empty() ? FScale(3) : size.cx, bar.right - FScale(12));
    SetWindowPos(Label2, nullptr, FScale(6), (bar.bottom - size.cy) / 2, width, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Unlike the About window, this one is centred on every call. UpdateWindow paints it at once,
// without waiting for the queue.
void TfmMain::Show(int show) {
    CenterOnScreen(Handle);
    ShowWindow(Handle, show);
    UpdateWindow(Handle);
    SetFocus(Button1);
}

// Messages that arrive before WM_NCCREATE find no pointer in the user data and get the default
// handling.
LRESULT CALLBACK TfmMain::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
        auto* self = static_cast<TfmMain*>(create->lpCreateParams);
        self->Handle = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TfmMain*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    return self->Handle_(msg, wp, lp);
}

LRESULT TfmMain::Handle_(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND: {
        const int id = LOWORD(wp);
        const int code = HIWORD(wp);
        // A non-zero lParam marks a control notification, and only its clicks pass. Menu commands
        // have lParam 0 and pass whatever their code.
        if (lp != 0 && code != BN_CLICKED) {
            break;
        }
        switch (id) {
        case idButton1:
            RunGuarded([this] { Button1Click(); });
            return 0;
        case idBtnExtract:
            RunGuarded([this] { btnExtractClick(); });
            return 0;
        case idBitBtn1:
            RunGuarded([this] { BitBtn1Click(); });
            return 0;
        case idN5:
            RunGuarded([this] { N5Click(); });
            return 0;
        case idN6:
            RunGuarded([this] { N6Click(); });
            return 0;
        case idN2:
            RunGuarded([this] { N2Click(); });
            return 0;
        case idN3:
            RunGuarded([this] { N3Click(); });
            return 0;
        default:
            break;
        }
        break;
    }
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wp);
        HWND control = reinterpret_cast<HWND>(lp);
        SetBkMode(dc, TRANSPARENT);
        // Label3 is drawn blue. Label2's colour request goes to its parent, the bar, and is
        // answered in ProgressProc.
        SetTextColor(dc, control == Label3 ? clBlue : GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CLOSE:
        // Closing during an update stops it first (nothing is changed); the
        // window closes when the command has ended.
        if (FCommand.Running()) {
            FCommand.RequestStop();
            FCloseWhenDone = true;
            return 0;
        }
        // Destroying the window leads to WM_DESTROY, which posts the quit message.
        DestroyWindow(Handle);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(Handle, msg, wp, lp);
}

// The status line lies on the bar: it is drawn after the bar, with the
// bar showing through around its letters.
LRESULT CALLBACK TfmMain::ProgressProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR,
                                       DWORD_PTR data) {
    auto* self = reinterpret_cast<TfmMain*>(data);
    switch (msg) {
    // Label2 asks its parent, the bar, for its colours. The hollow brush leaves the label's
    // background unpainted, so the bar and its chunk show through around the letters.
    case WM_CTLCOLORSTATIC:
        SetBkMode(reinterpret_cast<HDC>(wp), TRANSPARENT);
        SetTextColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    case WM_PAINT: {
        // The bar paints itself first, and because it does not clip its children it paints over
        // the label's area. The label is then redrawn at once, on top.
        const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
        if (self->Label2 != nullptr) {
            RedrawWindow(self->Label2, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        }
        return result;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(hwnd, ProgressProc, 1);
        break;
    default:
        break;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

// Only messages for this window or its children are considered. ProcessMessages gives the About
// window its own check before this one.
bool TfmMain::PreTranslate(MSG& msg) {
    if (Handle == nullptr || !IsWindow(Handle)) {
        return false;
    }
    const bool ours = msg.hwnd == Handle || IsChild(Handle, msg.hwnd);
    if (!ours) {
        return false;
    }
    // While an update runs, key presses meant for the window's controls are
    // dropped (message boxes and the password dialog are windows of their own).
    if (FWorking && IsKeyMessage(msg.message)) {
        // Returning true marks the message as consumed, so the caller neither translates nor
        // dispatches it.
        return true;
    }
    return IsDialogMessageW(Handle, &msg) != FALSE;
}

// Sends WM_CLOSE rather than closing here, so closing during an update takes the stop path in
// Handle_.
void TfmMain::Button1Click() {
    SendMessageW(Handle, WM_CLOSE, 0, 0);
}

void TfmMain::N6Click() {
    SendMessageW(Handle, WM_CLOSE, 0, 0);
}

void TfmMain::N5Click() {
    // Starts the editor from its absolute path, with the file as its argument.
    ShellOpen(Handle, kNotepad, kInstructionsFile, SW_SHOWNORMAL);
}

void TfmMain::N2Click() {
    ShellOpen(Handle, kNotepad, kChangesFile, SW_SHOWNORMAL);
}

void TfmMain::N3Click() {
    // FAbout is set outside this file; while it is null, the menu item does nothing.
    if (FAbout != nullptr) {
        FAbout->Show();
    }
}

void TfmMain::BitBtn1Click() {
    // Opened with no owner window.
    ShellOpen(nullptr, kVideoChannel, {}, SW_SHOWNORMAL);
}

void TfmMain::btnExtractClick() {
    // Returns only when the command has ended; meanwhile messages are handled through
    // ProcessMessages. A close that was asked for during the run is carried out now.
    FCommand.Execute();
    if (FCloseWhenDone) {
        FCloseWhenDone = false;
        DestroyWindow(Handle);
    }
}

// ---------------------------------------------------------------------------
// The window as the view of the Update command

int32_t TfmMain::RouteIndex() {
    // Returns the index of the checked route, or -1 if neither is checked.
    for (int i = 0; i < 2; ++i) {
        if (SendMessageW(RadioItems[i], BM_GETCHECK, 0, 0) == BST_CHECKED) {
            return i;
        }
    }
    return -1;
}

void TfmMain::BeginWork() {
    // Disabling the focused Update button would pass the focus on to the
    // next button, where a second key press would land; the window itself
    // holds it instead, and key presses are dropped until the end.
    FWorking = true;
    SetFocus(Handle);
    EnableWindow(Button1, FALSE);
    EnableWindow(btnExtract, FALSE);
}

void TfmMain::DisableRouteChoice() {
    // The frame and both items are greyed out, but RouteIndex can still read the checked state.
    EnableWindow(RadioGroup1, FALSE);
    for (HWND item : RadioItems) {
        EnableWindow(item, FALSE);
    }
}

void TfmMain::ShowStatus(const std::u16string& text) {
    // The label is then placed again for its new width, and the bar is repainted with erase and
    // children, so a shorter text leaves nothing of a longer one behind.
    SetWindowTextW(Label2, W(text).c_str());
    PlaceStatus();
    RedrawWindow(pbProgress, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TfmMain::ShowProgress(int32_t position) {
    // A position that has not changed skips the repaint. For example, a command that reports 37
    // several times in a row redraws the bar once.
    if (SendMessageW(pbProgress, PBM_GETPOS, 0, 0) == position) {
        return;
    }
    SendMessageW(pbProgress, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    RedrawWindow(pbProgress, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TfmMain::ProcessMessages() {
    MSG msg;
    // Empties the queue without blocking. This runs nested inside the command's work.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Kept for the message loop, which ends the program.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        // The About window gets the message first, so its dialog keys keep working and are not
        // dropped by the main window's key filter.
        if (FAbout != nullptr && FAbout->PreTranslate(msg)) {
            continue;
        }
        if (PreTranslate(msg)) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Called once the queue is empty, if a callback has been set.
    if (FOnMessagesProcessed) {
        FOnMessagesProcessed();
    }
}

// After the update the Update button is hidden and Exit takes over the whole row: it starts at
// Update's left edge and spans both widths plus kExitWidening. At 96 dpi that is x = 8 with a
// width of 217 + 105 + 7 = 329.
void TfmMain::FinishLayout() {
    EnableWindow(Button1, TRUE);
    ShowWindow(btnExtract, SW_HIDE);
    const RECT extract = ClientBounds(btnExtract);
    const RECT exit = ClientBounds(Button1);
    SetWindowPos(Button1, nullptr, extract.left, exit.top,
                 (extract.right - extract.left) + (exit.right - exit.left) + FScale(kExitWidening),
                 exit.bottom - exit.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Only clears the key-filter flag; Button1 is enabled again in FinishLayout.
void TfmMain::EndWork() {
    FWorking = false;
}

void TfmMain::ShowMessage(const std::u16string& text) {
    // A plain message with an OK button only. ShowError is the same, with the error type.
    MessageDlg(text, mtCustom, mbOKOnly);
}

void TfmMain::ShowError(const std::u16string& text) {
    MessageDlg(text, mtError, mbOKOnly);
}

} // namespace za::win

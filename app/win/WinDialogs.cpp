/*
 * Implements the dialogs backend with plain Win32: message boxes, a password box and error boxes,
 * all owned by the active or foreground window. MessageDlg uses MessageBoxW when the button set
 * exactly matches one it offers and otherwise builds a box from an in-memory dialog template sized
 * from the text. The password box is built the same way and passes its state to its dialog
 * procedure through the creation parameter. Every box uses the object's title, which falls back to
 * the application title.
 */
#include "app/win/WinDialogs.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "app/win/WinForms.h"

namespace za::win {

namespace {

// Copies code unit by code unit; on Windows wchar_t is 16 bits, so nothing changes.
std::wstring W(const std::u16string& s) {
    return std::wstring(s.begin(), s.end());
}

std::u16string U(const std::wstring& s) {
    return std::u16string(s.begin(), s.end());
}

HWND OwnerWindow() {
    // The foreground window serves as owner when this thread has no active window.
    HWND active = GetActiveWindow();
    return active != nullptr ? active : GetForegroundWindow();
}

// An in-memory dialog template (DLGTEMPLATE and its DLGITEMTEMPLATEs), in
// dialog units of the dialog's font.
class TDialogTemplate {
public:
    // The template is built as 16-bit words; the header's count of items is patched by each Add.
    TDialogTemplate(const std::wstring& caption, DWORD style, short cx, short cy) {
        Align(4);
        Put32(style | DS_SETFONT);
        Put32(0); // extended style
        // Index of the item count, the word after the two style DWORDs.
        FCountAt = FData.size();
        Put16(0); // items
        Put16(0);
        Put16(0); // x, y: centred (DS_CENTER)
        Put16(static_cast<WORD>(cx));
        Put16(static_cast<WORD>(cy));
        Put16(0); // no menu
        Put16(0); // the standard dialog class
        PutText(caption);
        Put16(8); // Tahoma 8 points: 11 pixels at 96 dpi, the window font
        PutText(TahomaFace());
    }

    // Each item starts on a 4-byte boundary; 0xFFFF before the class marks a predefined class
    // given by its atom rather than a name.
    void Add(WORD classAtom, const std::wstring& text, DWORD style, short x, short y, short cx,
             short cy, WORD id) {
        Align(4);
        Put32(WS_CHILD | WS_VISIBLE | style);
        Put32(0);
        Put16(static_cast<WORD>(x));
        Put16(static_cast<WORD>(y));
        Put16(static_cast<WORD>(cx));
        Put16(static_cast<WORD>(cy));
        Put16(id);
        Put16(0xFFFF);
        Put16(classAtom);
        PutText(text);
        Put16(0); // no creation data
        ++FCount;
        // Keeps the header's item count equal to the items written so far.
        FData[FCountAt] = static_cast<WORD>(FCount);
    }

    // Valid only while the template lives and no further Add reallocates the words.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(FData.data()); }

private:
    void Align(size_t bytes) {
        // FData holds words, so its byte length is twice its size.
        while ((FData.size() * 2) % bytes != 0) {
            FData.push_back(0);
        }
    }
    void Put16(WORD v) { FData.push_back(v); }
    void Put32(DWORD v) {
        Put16(static_cast<WORD>(v & 0xFFFF));
        Put16(static_cast<WORD>(v >> 16));
    }
    void PutText(const std::wstring& s) {
        for (wchar_t c : s) {
            Put16(static_cast<WORD>(c));
        }
        Put16(0);
    }

    std::vector<WORD> FData;
    size_t FCountAt = 0;
    int FCount = 0;
};

constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kEditAtom = 0x0081;
constexpr WORD kStaticAtom = 0x0082;

constexpr WORD kPromptId = 100;
constexpr WORD kEditId = 101;
constexpr WORD kTextId = 102;

// The password dialog's state while it is open.
struct TPasswordState {
    std::wstring Value;
};

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG: {
        // The state pointer comes in as the creation parameter and is stored so WM_COMMAND can
        // reach it later.
        SetWindowLongPtrW(dialog, DWLP_USER, lp);
        auto* state = reinterpret_cast<TPasswordState*>(lp);
        // The prompt sizes itself to its text.
        HWND prompt = GetDlgItem(dialog, kPromptId);
        const SIZE text =
            TextExtent(prompt, reinterpret_cast<HFONT>(SendMessageW(prompt, WM_GETFONT, 0, 0)),
                       WindowText(prompt));
        SetWindowPos(prompt, nullptr, 0, 0, text.cx, text.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        HWND edit = GetDlgItem(dialog, kEditId);
        SendMessageW(edit, EM_SETPASSWORDCHAR, L'*', 0);
        // At most 255 characters can be typed.
        SendMessageW(edit, EM_LIMITTEXT, 255, 0);
        SetWindowTextW(edit, state->Value.c_str());
        // The preset value is selected whole, so typing replaces it.
        SendMessageW(edit, EM_SETSEL, 0, -1);
        SetFocus(edit);
        return FALSE; // the focus was set here
    }
    case WM_COMMAND:
        if (LOWORD(wp) == IDOK) {
            auto* state = reinterpret_cast<TPasswordState*>(GetWindowLongPtrW(dialog, DWLP_USER));
            // Copied only on OK; on Cancel the state and the caller's value stay as they were.
            state->Value = WindowText(GetDlgItem(dialog, kEditId));
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wp) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

INT_PTR CALLBACK MessageProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        // The beep marks the box appearing; TRUE lets the system place the focus.
        MessageBeep(MB_OK);
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wp) == BN_CLICKED) {
            // Closing the box (Escape, the close box) answers Cancel.
            EndDialog(dialog, LOWORD(wp));
            return TRUE;
        }
        break;
    default:
        break;
    }
    (void)lp;
    return FALSE;
}

struct TButtonInfo {
    TMsgDlgBtn Btn;
    const wchar_t* Caption;
    TModalResult Result;
};

// The order of this table is the left-to-right order of the buttons.
constexpr TButtonInfo kButtons[] = {
    {mbYes, L"Yes", mrYes},
    {mbNo, L"No", mrNo},
    {mbOK, L"OK", mrOk},
    {mbCancel, L"Cancel", mrCancel},
    {mbAbort, L"Abort", mrAbort},
    {mbRetry, L"Retry", mrRetry},
    {mbIgnore, L"Ignore", mrIgnore},
    {mbAll, L"All", mrAll},
    {mbNoToAll, L"No to All", mrNoToAll},
    {mbYesToAll, L"Yes to All", mrYesToAll},
    {mbHelp, L"Help", mrNone},
};

// A message box for a button set MessageBoxW does not have: the text above
// a row of the set's buttons, in dialog units of the window font.
TModalResult CustomMessageBox(HWND owner, const std::wstring& title, const std::wstring& text,
                              TMsgDlgButtons buttons) {
    std::vector<const TButtonInfo*> row;
    for (const TButtonInfo& b : kButtons) {
        // Keeps every button of the set whose bit is on.
        if ((buttons & Btn(b.Btn)) != 0) {
            row.push_back(&b);
        }
    }
    // The text's size in dialog units (4 per average character, 8 per line).
    HDC dc = GetDC(nullptr);
    HFONT font = CreateDesignFont(TahomaFace(), 11, false, false, TDesignScale());
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SIZE letters{};
    GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52,
                          &letters);
    // Half the average letter width, rounded; if the 52 letters measure 260 pixels, 260/26 = 10
    // and (10+1)/2 = 5.
    const int unitX = std::max<int>(1, (letters.cx / 26 + 1) / 2);
    const int unitY = std::max<int>(1, tm.tmHeight);
    // With unitX 5 the text is wrapped at 260*5/4 = 325 pixels; DT_CALCRECT then sets the
    // rectangle's bottom to the wrapped height.
    RECT measure{0, 0, MulDiv(260, unitX, 4), 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measure,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(nullptr, dc);
    // Back to dialog units: 325 pixels wide gives 325*4/5+2 = 262; with a 13-pixel line, two lines
    // of 26 pixels give 26*8/13+1 = 17.
    const short textCx = static_cast<short>(MulDiv(measure.right, 4, unitX) + 2);
    const short textCy = static_cast<short>(MulDiv(measure.bottom, 8, unitY) + 1);
    const short buttonCx = 50, buttonCy = 14, gap = 4, margin = 8;
    // Three buttons make 3*50 + 2*4 = 158 units.
    const short rowCx = static_cast<short>(row.size() * buttonCx + (row.size() - 1) * gap);
    const short cx = static_cast<short>(std::max(textCx, rowCx) + 2 * margin);
    // Margin, text, a 10-unit space, the button row and a margin; the box is as wide as the wider
    // of text and row plus both margins.
    const short cy = static_cast<short>(margin + textCy + 10 + buttonCy + margin);

    TDialogTemplate tpl(title, DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, cx,
                        cy);
    tpl.Add(kStaticAtom, text, SS_LEFT | SS_NOPREFIX, margin, margin, textCx, textCy, kTextId);
    // Centres the button row in the box.
    short x = static_cast<short>((cx - rowCx) / 2);
    bool first = true;
    for (const TButtonInfo* b : row) {
        // The default button is OK, else Yes, else Retry, else the first one.
        const bool preferred = b->Btn == mbOK || b->Btn == mbYes || b->Btn == mbRetry;
        tpl.Add(kButtonAtom, b->Caption,
                WS_TABSTOP | (first ? WS_GROUP : 0) | (preferred ? BS_DEFPUSHBUTTON : 0), x,
                static_cast<short>(cy - margin - buttonCy), buttonCx, buttonCy,
                static_cast<WORD>(b->Result));
        first = false;
        x = static_cast<short>(x + buttonCx + gap);
    }
    const INT_PTR result =
        DialogBoxIndirectParamW(GetModuleHandleW(nullptr), tpl.Get(), owner, MessageProc, 0);
    // A failed dialog returns -1 and a box ended with 0 gives 0; both read as closed.
    return result <= 0 ? mrClosed : static_cast<TModalResult>(result);
}

UINT IconFlags(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return MB_ICONWARNING;
    case mtError:
        return MB_ICONERROR;
    case mtInformation:
        return MB_ICONINFORMATION;
    case mtConfirmation:
        return MB_ICONQUESTION;
    case mtCustom:
        break;
    }
    // mtCustom and any other type get no icon.
    return 0;
}

} // namespace

TWinDialogs::TWinDialogs(std::u16string title) : FTitle(std::move(title)) {
    // An empty title falls back to the application's title.
    if (FTitle.empty()) {
        FTitle = U(ApplicationTitle());
    }
}

TModalResult TWinDialogs::MessageDlg(const std::u16string& text, TMsgDlgType type,
                                     TMsgDlgButtons buttons) {
    // The sets MessageBoxW has; its answers are the same numbers as the
    // modal results (IDOK 1 ... IDNO 7).
    struct TSet {
        TMsgDlgButtons Buttons;
        UINT Flags;
    };
    constexpr TSet kSets[] = {
        {mbOKOnly, MB_OK},
        {mbOKCancel, MB_OKCANCEL},
        {mbAbortRetryIgnore, MB_ABORTRETRYIGNORE},
        {static_cast<TMsgDlgButtons>(Btn(mbYes) | Btn(mbNo)), MB_YESNO},
        {static_cast<TMsgDlgButtons>(Btn(mbYes) | Btn(mbNo) | Btn(mbCancel)), MB_YESNOCANCEL},
        {static_cast<TMsgDlgButtons>(Btn(mbRetry) | Btn(mbCancel)), MB_RETRYCANCEL},
    };
    HWND owner = OwnerWindow();
    for (const TSet& set : kSets) {
        // Only an exact match of the set uses MessageBoxW; Yes, No and OK together, for example,
        // go to the custom box.
        if (set.Buttons == buttons) {
            const int answer = MessageBoxW(owner, W(text).c_str(), W(FTitle).c_str(),
                                           set.Flags | IconFlags(type) | MB_TASKMODAL);
            // MessageBoxW returns 0 when it fails, read as closed.
            return answer <= 0 ? mrClosed : answer;
        }
    }
    return CustomMessageBox(owner, W(FTitle), W(text), buttons);
}

bool TWinDialogs::PasswordDialog(const std::u16string& caption, const std::u16string& prompt,
                                 std::u16string& value) {
    // Client area 180 x 63 units; the prompt at 8, 8; the edit box below it
    // at top 19, 164 wide; OK (default) and Cancel (Escape), 50 x 14, at top 41.
    TDialogTemplate tpl(W(caption), DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                        180, 63);
    tpl.Add(kStaticAtom, W(prompt), SS_LEFT | SS_NOPREFIX, 8, 8, 164, 8, kPromptId);
    tpl.Add(kEditAtom, L"", WS_BORDER | WS_TABSTOP | WS_GROUP | ES_PASSWORD | ES_AUTOHSCROLL, 8, 19,
            164, 13, kEditId);
    tpl.Add(kButtonAtom, L"OK", WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 38, 41, 50, 14, IDOK);
    tpl.Add(kButtonAtom, L"Cancel", WS_TABSTOP, 92, 41, 50, 14, IDCANCEL);
    // The caller's current value prefills the edit box.
    TPasswordState state{W(value)};
    const INT_PTR result =
        DialogBoxIndirectParamW(GetModuleHandleW(nullptr), tpl.Get(), OwnerWindow(), PasswordProc,
                                reinterpret_cast<LPARAM>(&state));
    // Cancel, the close box or a failed dialog all return false and leave value unchanged.
    if (result != IDOK) {
        return false;
    }
    value = U(state.Value);
    return true;
}

std::u16string ExceptionDisplayText(const std::u16string& message) {
    // A full stop is added unless the text is empty or has one: "Disk full" becomes "Disk full.",
    // "Done." stays.
    if (message.empty() || message.back() == u'.') {
        return message;
    }
    return message + u".";
}

void TWinDialogs::ShowException(const std::u16string& message) {
    MessageBoxW(OwnerWindow(), W(ExceptionDisplayText(message)).c_str(), W(FTitle).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

} // namespace za::win

// The terminal of the terminal dialogs on Windows: the process's console
// (CONIN$ and CONOUT$), with echo off while a password is typed.
#include "platform/TerminalInternal.h"

#include "platform/win/WinApi.h"

namespace za::detail {

struct TTerminal::TState {
    HANDLE In = INVALID_HANDLE_VALUE;
    HANDLE Out = INVALID_HANDLE_VALUE;
    DWORD Saved = 0;
    bool Hidden = false;
};

TTerminal::TTerminal() : F(std::make_unique<TState>()) {
    F->In = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    F->Out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

TTerminal::~TTerminal() {
    ShowInput();
    for (HANDLE h : {F->In, F->Out}) {
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
}

bool TTerminal::Ok() const {
    // Only a real console counts: a handle that is no console cannot be asked.
    DWORD mode = 0;
    return F->In != INVALID_HANDLE_VALUE && F->Out != INVALID_HANDLE_VALUE &&
           GetConsoleMode(F->In, &mode);
}

void TTerminal::Put(const std::u16string& text) const {
    std::wstring w;
    w.reserve(text.size());
    for (const char16_t c : text) {
        if (c == u'\n') {
            w += L'\r';
        }
        w += static_cast<wchar_t>(c);
    }
    DWORD n = 0;
    WriteConsoleW(F->Out, w.data(), static_cast<DWORD>(w.size()), &n, nullptr);
}

bool TTerminal::GetLine(std::u16string& line) const {
    line.clear();
    for (;;) {
        wchar_t c;
        DWORD n = 0;
        // Ctrl-Z ends the input as the end of a file would.
        if (!ReadConsoleW(F->In, &c, 1, &n, nullptr) || n == 0 || c == 0x1A) {
            return false;
        }
        if (c == L'\n') {
            if (!line.empty() && line.back() == u'\r') {
                line.pop_back();
            }
            return true;
        }
        if (line.size() < 4096) {
            line.push_back(static_cast<char16_t>(c));
        }
    }
}

void TTerminal::HideInput() {
    if (!F->Hidden && GetConsoleMode(F->In, &F->Saved)) {
        F->Hidden = SetConsoleMode(F->In, F->Saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    }
}

void TTerminal::ShowInput() {
    if (F->Hidden) {
        SetConsoleMode(F->In, F->Saved);
        F->Hidden = false;
    }
}

} // namespace za::detail

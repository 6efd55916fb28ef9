// Drives dvk-updater.exe as a user does, for the real-window tests under Wine:
// starts it, finds its windows and controls, clicks with the mouse where a
// control is on the screen (SendInput), reads what the windows show, and
// saves screenshots.
//
//   dvk-driver.exe UPDATER.exe LOG SHOTDIR STEP...
//
// Steps (each waits for what it needs; a step that cannot be done ends the
// run with exit status 1 after writing "fail: <why>" to the log):
//   start                 start the updater in the current folder, wait for its main window
//   shot NAME             screenshot of the main window: SHOTDIR\NAME.png
//   geometry NAME         the main window's controls (rectangles in its client area, texts)
//   click TEXT            click the main window's visible control with this text
//   waitprogress N        wait until the progress bar is at N or more
//   menu N                click item N of the main window's menu bar; wait for the menu
//   menuitem N            click item N of the open menu
//   menuclose             click beside the open menu (on the first title line); wait until it
//   closes shotscreen NAME       screenshot of the screen area around the main window progress log
//   the progress bar's position key VK                press and release a key (virtual-key code,
//   decimal) waitbox               wait for a dialog of the updater; log its caption and texts
//   shotbox NAME          screenshot of that dialog
//   boxgeometry NAME      the dialog's controls, as geometry
//   answer ID             click the dialog's button with this control id; wait until it closes
//   waitfinished          wait until the Update button is hidden
//   about                 (the About window) wait for it; log it as geometry "about"
//   shotabout NAME        screenshot of the About window
//   link ACTION           the About window's link: move, down, up, leave, upoff, click
//   close                 close the main window (its close box's request)
//   waitexit              wait for the program to end, log its exit status
//   exit                  click "Выход", wait for the program to end, log its exit status
// The log is UTF-8, one JSON object a line.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/win/Screenshot.h"

namespace {

FILE* gLog = nullptr;
std::wstring gShotDir;
PROCESS_INFORMATION gProcess{};
HWND gMain = nullptr;
HWND gBox = nullptr;
HWND gAbout = nullptr;

std::string Utf8(const std::wstring& s) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::string Json(const std::wstring& s) {
    std::string out = "\"";
    for (char c : Utf8(s)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\u%04x", c);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void Log(const std::string& line) {
    fputs(line.c_str(), gLog);
    fputc('\n', gLog);
    fflush(gLog);
}

[[noreturn]] void Fail(const std::string& why) {
    Log("{\"fail\": " + Json(std::wstring(why.begin(), why.end())) + "}");
    if (gProcess.hProcess != nullptr) {
        TerminateProcess(gProcess.hProcess, 99);
    }
    exit(1);
}

std::wstring Text(HWND w) {
    wchar_t buf[4096] = {};
    // Another process's window: WM_GETTEXT is sent across.
    SendMessageTimeoutW(w, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf), SMTO_BLOCK, 30000,
                        nullptr);
    return buf;
}

std::wstring Text(HWND w);

// Where item n of the main window's menu bar is on the screen: as the system
// reports it, or else worked out from the menu font (Wine keeps another
// process's menus to itself): the items follow each other from the client
// area's left edge, each its text's width and 12 pixels wide, in the bar of
// the menu's height right above the client area.
POINT MenuBarItemCentre(int n) {
    MENUBARINFO bar{};
    bar.cbSize = sizeof(bar);
    if (GetMenuBarInfo(gMain, OBJID_MENU, n + 1, &bar)) {
        return POINT{(bar.rcBar.left + bar.rcBar.right) / 2,
                     (bar.rcBar.top + bar.rcBar.bottom) / 2};
    }
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    HFONT font = CreateFontIndirectW(&metrics.lfMenuFont);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    const wchar_t* items[] = {L"Файл", L"О программе"};
    POINT origin{0, 0};
    ClientToScreen(gMain, &origin);
    int x = origin.x;
    POINT centre{};
    for (int i = 0; i <= n && i < 2; ++i) {
        SIZE size{};
        GetTextExtentPoint32W(dc, items[i], static_cast<int>(wcslen(items[i])), &size);
        centre = POINT{x + (size.cx + 12) / 2, origin.y - GetSystemMetrics(SM_CYMENU) / 2};
        x += size.cx + 12;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    return centre;
}

std::wstring ClassOf(HWND w) {
    wchar_t buf[256] = {};
    GetClassNameW(w, buf, 256);
    return buf;
}

// Waits (checking every 20 ms) until the condition holds; fails after a
// minute, or at once when the updater has ended.
void WaitFor(const std::function<bool()>& ready, const char* what, bool processMayEnd = false) {
    for (int i = 0; i < 3000; ++i) {
        if (ready()) {
            return;
        }
        if (!processMayEnd && WaitForSingleObject(gProcess.hProcess, 0) == WAIT_OBJECT_0) {
            Fail(std::string("the updater ended while waiting for ") + what);
        }
        Sleep(20);
    }
    Fail(std::string("timed out waiting for ") + what);
}

// The updater's visible top-level windows of a class.
std::vector<HWND> Windows(const wchar_t* cls) {
    struct Ctx {
        const wchar_t* cls;
        std::vector<HWND> found;
    } ctx{cls, {}};
    EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
            auto* c = reinterpret_cast<Ctx*>(lp);
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == gProcess.dwProcessId && IsWindowVisible(w) && ClassOf(w) == c->cls) {
                c->found.push_back(w);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&ctx));
    return ctx.found;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> out;
    EnumChildWindows(
        parent,
        [](HWND w, LPARAM lp) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

void Click(POINT p) {
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    INPUT in[3] = {};
    for (INPUT& i : in) {
        i.type = INPUT_MOUSE;
        i.mi.dx = MulDiv(p.x, 65535, sw - 1);
        i.mi.dy = MulDiv(p.y, 65535, sh - 1);
    }
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in[0], sizeof(INPUT));
    Sleep(50);
    SendInput(2, &in[1], sizeof(INPUT));
}

POINT Centre(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void Mouse(POINT p, DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = MulDiv(p.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    in.mi.dy = MulDiv(p.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
    SendInput(1, &in, sizeof(INPUT));
}

void Key(WORD vk) {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
}

void Geometry(const std::string& name, HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT frame{};
    GetWindowRect(window, &frame);
    std::string line =
        "{\"geometry\": " + Json(std::wstring(name.begin(), name.end())) +
        ", \"caption\": " + Json(Text(window)) + ", \"client\": [" + std::to_string(client.right) +
        ", " + std::to_string(client.bottom) + "], \"frame\": [" + std::to_string(frame.left) +
        ", " + std::to_string(frame.top) + ", " + std::to_string(frame.right - frame.left) + ", " +
        std::to_string(frame.bottom - frame.top) + "], \"origin\": [" + std::to_string(origin.x) +
        ", " + std::to_string(origin.y) + "], \"controls\": [";
    bool first = true;
    for (HWND c : Children(window)) {
        RECT r{};
        GetWindowRect(c, &r);
        POINT p{r.left, r.top};
        ScreenToClient(window, &p);
        if (!first) {
            line += ", ";
        }
        first = false;
        line += "{\"id\": " + std::to_string(GetDlgCtrlID(c)) + ", \"class\": " + Json(ClassOf(c)) +
                ", \"text\": " + Json(Text(c)) + ", \"rect\": [" + std::to_string(p.x) + ", " +
                std::to_string(p.y) + ", " + std::to_string(r.right - r.left) + ", " +
                std::to_string(r.bottom - r.top) +
                "], \"visible\": " + (IsWindowVisible(c) ? "true" : "false") +
                ", \"enabled\": " + (IsWindowEnabled(c) ? "true" : "false") + "}";
    }
    Log(line + "]}");
}

void Shot(HWND window, const std::string& name) {
    // Input sent before is handled and painted once the updater waits idle.
    WaitForInputIdle(gProcess.hProcess, 30000);
    // Let the updater paint first: a message it answers only once it has
    // worked through what came before.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 30000, &ignored);
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    const std::wstring path = gShotDir + L"\\" + std::wstring(name.begin(), name.end()) + L".png";
    if (!za::win::SaveWindowShot(window, path)) {
        Fail("cannot save " + name);
    }
    Log("{\"screenshot\": " + Json(path) + "}");
}

HWND ControlByText(HWND parent, const std::wstring& text) {
    for (HWND c : Children(parent)) {
        if (IsWindowVisible(c) && Text(c) == text) {
            return c;
        }
    }
    return nullptr;
}

HWND ControlByClass(HWND parent, const wchar_t* cls) {
    for (HWND c : Children(parent)) {
        if (ClassOf(c) == cls) {
            return c;
        }
    }
    return nullptr;
}

int Progress() {
    HWND bar = ControlByClass(gMain, PROGRESS_CLASSW);
    DWORD_PTR pos = 0;
    SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_BLOCK, 30000, &pos);
    return static_cast<int>(pos);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: dvk-driver UPDATER LOG SHOTDIR STEP...\n");
        return 2;
    }
    const std::wstring updater = argv[1];
    gLog = _wfopen(argv[2], L"wb");
    if (gLog == nullptr) {
        return 2;
    }
    gShotDir = argv[3];
    CreateDirectoryW(gShotDir.c_str(), nullptr);
    for (int i = 4; i < argc; ++i) {
        const std::wstring step = argv[i];
        const auto next = [&]() -> std::wstring {
            if (i + 1 >= argc) {
                Fail("a step lacks its argument");
            }
            return argv[++i];
        };
        Log("{\"step\": " + Json(step) + "}");
        if (step == L"start") {
            STARTUPINFOW si{};
            si.cb = sizeof(si);
            std::wstring cmd = L"\"" + updater + L"\"";
            if (!CreateProcessW(updater.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                nullptr, &si, &gProcess)) {
                Fail("cannot start the updater");
            }
            WaitFor(
                [] {
                    auto w = Windows(L"TfmMain");
                    gMain = w.empty() ? nullptr : w.front();
                    return gMain != nullptr;
                },
                "the main window");
        } else if (step == L"shot") {
            const std::wstring name = next();
            Shot(gMain, Utf8(name));
        } else if (step == L"geometry") {
            Geometry(Utf8(next()), gMain);
        } else if (step == L"click") {
            const std::wstring text = next();
            HWND c = ControlByText(gMain, text);
            if (c == nullptr) {
                Fail("no control " + Utf8(text));
            }
            Click(Centre(c));
        } else if (step == L"waitprogress") {
            const int n = _wtoi(next().c_str());
            WaitFor([n] { return Progress() >= n; }, "the progress bar");
        } else if (step == L"progress") {
            Log("{\"progress\": " + std::to_string(Progress()) + "}");
        } else if (step == L"menu") {
            const int n = _wtoi(next().c_str());
            Click(MenuBarItemCentre(n));
            WaitFor([] { return !Windows(L"#32768").empty(); }, "the menu");
        } else if (step == L"menuitem") {
            const int n = _wtoi(next().c_str());
            auto menus = Windows(L"#32768");
            if (menus.empty()) {
                Fail("no open menu");
            }
            // Items of equal height from the menu's top (its border of 3 pixels).
            RECT r{};
            GetWindowRect(menus.front(), &r);
            HMENU menu = reinterpret_cast<HMENU>(
                SendMessageW(menus.front(), 0x01E1 /* MN_GETHMENU */, 0, 0));
            RECT item{};
            if (menu != nullptr && GetMenuItemRect(gMain, menu, n, &item)) {
                Click(POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2});
            } else {
                const int count = 2;
                const int h = (r.bottom - r.top - 6) / count;
                Click(POINT{(r.left + r.right) / 2, r.top + 3 + h * n + h / 2});
            }
            WaitFor([] { return Windows(L"#32768").empty(); }, "the menu to close");
        } else if (step == L"shotscreen") {
            const std::wstring name = next();
            RECT r{};
            GetWindowRect(gMain, &r);
            InflateRect(&r, 40, 40);
            const std::wstring path = gShotDir + L"\\" + name + L".png";
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(gMain, WM_NULL, 0, 0, SMTO_BLOCK, 30000, &ignored);
            if (!za::win::SaveScreenRect(r, path)) {
                Fail("cannot save " + Utf8(name));
            }
            Log("{\"screenshot\": " + Json(path) + "}");
        } else if (step == L"menuclose") {
            // A click beside the menu, on the window's first title line.
            HWND title = ControlByText(gMain, L"Обновление программы \"Дравелкин-медиа\"");
            if (title == nullptr) {
                Fail("no title line");
            }
            RECT r{};
            GetWindowRect(title, &r);
            Click(POINT{r.right - 10, (r.top + r.bottom) / 2});
            WaitFor([] { return Windows(L"#32768").empty(); }, "the menu to close");
        } else if (step == L"key") {
            Key(static_cast<WORD>(_wtoi(next().c_str())));
        } else if (step == L"waitbox") {
            WaitFor(
                [] {
                    auto w = Windows(L"#32770");
                    gBox = w.empty() ? nullptr : w.front();
                    return gBox != nullptr;
                },
                "a dialog");
            std::string line = "{\"box\": " + Json(Text(gBox)) + ", \"texts\": [";
            bool first = true;
            for (HWND c : Children(gBox)) {
                const std::wstring cls = ClassOf(c);
                if (cls == L"Static" && !Text(c).empty()) {
                    line += (first ? "" : ", ") + Json(Text(c));
                    first = false;
                }
            }
            line += "], \"buttons\": [";
            first = true;
            for (HWND c : Children(gBox)) {
                if (ClassOf(c) == L"Button" && IsWindowVisible(c)) {
                    line += (first ? "" : ", ") + std::to_string(GetDlgCtrlID(c));
                    first = false;
                }
            }
            Log(line + "]}");
        } else if (step == L"shotbox") {
            Shot(gBox, Utf8(next()));
        } else if (step == L"boxgeometry") {
            Geometry(Utf8(next()), gBox);
        } else if (step == L"answer") {
            const int id = _wtoi(next().c_str());
            HWND button = GetDlgItem(gBox, id);
            if (button == nullptr) {
                Fail("the dialog has no button " + std::to_string(id));
            }
            Click(Centre(button));
            HWND box = gBox;
            WaitFor([box] { return !IsWindow(box) || !IsWindowVisible(box); },
                    "the dialog to close");
        } else if (step == L"waitfinished") {
            WaitFor(
                [] {
                    HWND extract = ControlByText(gMain, L"Обновить");
                    return extract == nullptr && Windows(L"#32770").empty();
                },
                "the finished button row");
        } else if (step == L"about") {
            WaitFor(
                [] {
                    auto w = Windows(L"TfmAbout");
                    gAbout = w.empty() ? nullptr : w.front();
                    return gAbout != nullptr;
                },
                "the About window");
            Geometry("about", gAbout);
        } else if (step == L"shotabout") {
            Shot(gAbout, Utf8(next()));
        } else if (step == L"link") {
            // The About window's link: move (onto it), down, up (on it), leave
            // (move off it), upoff (release off it), click.
            const std::wstring action = next();
            HWND link = ControlByText(gAbout, L"dravelkin.example");
            if (link == nullptr) {
                Fail("no link");
            }
            const POINT on = Centre(link);
            RECT r{};
            GetWindowRect(link, &r);
            const POINT off{r.left + 10, r.top - 30};
            if (action == L"move") {
                Mouse(on, 0);
            } else if (action == L"down") {
                Mouse(on, MOUSEEVENTF_LEFTDOWN);
            } else if (action == L"up") {
                Mouse(on, MOUSEEVENTF_LEFTUP);
            } else if (action == L"upoff") {
                Mouse(off, MOUSEEVENTF_LEFTUP);
            } else if (action == L"leave") {
                Mouse(off, 0);
            } else if (action == L"click") {
                Click(on);
            } else {
                Fail("unknown link action");
            }
            WaitForInputIdle(gProcess.hProcess, 30000);
            // Under Wine the wait above may return before the window has
            // handled the input it was sent: give it time to repaint before
            // the next screenshot reads the link's look.
            Sleep(500);
        } else if (step == L"close") {
            // What the title bar's close box asks of the window.
            PostMessageW(gMain, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else if (step == L"waitexit") {
            WaitFor([] { return WaitForSingleObject(gProcess.hProcess, 0) == WAIT_OBJECT_0; },
                    "the updater to end", true);
            DWORD code = 0;
            GetExitCodeProcess(gProcess.hProcess, &code);
            Log("{\"exit\": " + std::to_string(code) + "}");
        } else if (step == L"exit") {
            HWND exit = ControlByText(gMain, L"Выход");
            if (exit == nullptr) {
                Fail("no Exit button");
            }
            Click(Centre(exit));
            WaitFor([] { return WaitForSingleObject(gProcess.hProcess, 0) == WAIT_OBJECT_0; },
                    "the updater to end", true);
            DWORD code = 0;
            GetExitCodeProcess(gProcess.hProcess, &code);
            Log("{\"exit\": " + std::to_string(code) + "}");
        } else {
            Fail("unknown step " + Utf8(step));
        }
    }
    Log("{\"done\": true}");
    fclose(gLog);
    return 0;
}

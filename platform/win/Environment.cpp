// Environment and the Windows directory, from the system.
#include "platform/Environment.h"

#include "platform/Path.h"
#include "platform/win/WinApi.h"

#include <shellapi.h>

#include <atomic>

#include <cstdlib>

namespace za {

std::u16string GetEnvironmentVariable(const std::u16string& name) {
    if (name.empty()) {
        return {};
    }
    const std::wstring wname = detail::Wide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n =
            GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            return {};
        }
        if (n < value.size()) {
            return detail::Narrow16(value.data(), n);
        }
        value.resize(n); // n counts the terminating zero here
    }
}

std::u16string GetWindowsDirectory() {
    wchar_t buf[MAX_PATH + 1] = {};
    const UINT n = GetWindowsDirectoryW(buf, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) {
        return {};
    }
    return detail::Narrow16(buf, n);
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i) {
        args.push_back(ToUtf8(detail::Narrow16(wide[i], wcslen(wide[i]))));
    }
    LocalFree(wide);
    return args;
}

namespace {

UINT gSavedOutputCodePage = 0;
DWORD gSavedConsoleMode = 0;
HANDLE gConsole = nullptr;

void RestoreConsoleOutput() {
    SetConsoleOutputCP(gSavedOutputCodePage);
    SetConsoleMode(gConsole, gSavedConsoleMode);
}

} // namespace

void PrepareConsoleOutput() {
    HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (gConsole != nullptr || !GetConsoleMode(console, &mode)) {
        return; // not a console, or done already
    }
    gConsole = console;
    gSavedConsoleMode = mode;
    gSavedOutputCodePage = GetConsoleOutputCP();
    // The console outlives the program: what it had is given back at exit.
    std::atexit(RestoreConsoleOutput);
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// ---------------------------------------------------------------- stop requests

namespace {

// The exit status of the first request (0: none), and whether a scope waits
// for one.
std::atomic<int> gStopStatus{0};
std::atomic<bool> gStopScopeActive{false};
static_assert(std::atomic<int>::is_always_lock_free);
// Set when the scope ends: a close event waits for it, since the system ends
// the program as soon as the handler of that event returns.
HANDLE gStopScopeEnded = nullptr;

// Runs on a thread of its own, started by the system for each console event.
// A request the program was started to ignore (Ctrl-C in a new process group)
// never reaches the handlers. Returning FALSE hands the event on to the
// handlers installed before, down to the system's own, which ends the program.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (!gStopScopeActive.load()) {
        return FALSE;
    }
    const int status = event == CTRL_C_EVENT ? 130 : 143;
    int none = 0;
    if (!gStopStatus.compare_exchange_strong(none, status)) {
        return FALSE; // the second request ends the program at once
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system gives a closing console about five seconds; finish
        // cleanly within them if the program gets there.
        if (gStopScopeEnded != nullptr) {
            WaitForSingleObject(gStopScopeEnded, 4500);
        }
    }
    return TRUE;
}

} // namespace

TStopRequestScope::TStopRequestScope() {
    gStopStatus.store(0);
    if (gStopScopeEnded == nullptr) {
        gStopScopeEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    } else {
        ResetEvent(gStopScopeEnded);
    }
    gStopScopeActive.store(true);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

TStopRequestScope::~TStopRequestScope() {
    gStopScopeActive.store(false);
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    if (gStopScopeEnded != nullptr) {
        SetEvent(gStopScopeEnded);
    }
}

int StopRequest() {
    return gStopStatus.load();
}

} // namespace za

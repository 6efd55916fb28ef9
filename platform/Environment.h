#pragma once

#include <string>
#include <vector>

namespace za {

// Value of an environment variable; empty when it is not set.
std::u16string GetEnvironmentVariable(const std::u16string& name);
// The Windows directory: GetWindowsDirectoryW on Windows; on POSIX the value
// of WINDIR when set, otherwise "".
std::u16string GetWindowsDirectory();

// Requests from outside to stop the program: SIGINT (Ctrl-C) and SIGTERM; on
// Windows the console's Ctrl-C, Ctrl-Break and close events. While a
// TStopRequestScope lives, the first request is only recorded, so that the
// program can finish cleanly (StopRequest() tells it), and what handled such
// requests before the scope is put back at once: a second request ends the
// program as it would have without the scope. A request the program was
// started to ignore stays ignored. Scopes do not nest; a new one starts with
// no request recorded.
class TStopRequestScope {
public:
    TStopRequestScope();
    ~TStopRequestScope();
    TStopRequestScope(const TStopRequestScope&) = delete;
    TStopRequestScope& operator=(const TStopRequestScope&) = delete;
};
// 0 while no stop was requested; otherwise the exit status the program
// should leave with: 130 for an interrupt (Ctrl-C), 143 for a termination.
int StopRequest();
// The program's arguments (the program's name first) as UTF-8 text. POSIX
// hands over argv as it is; Windows reads the wide command line, so that
// names outside the ANSI code page reach the program intact.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Lets a console show the program's UTF-8 output and terminal sequences
// ("\r\033[K"): on Windows the console's output code page becomes UTF-8 and
// its sequence processing is turned on until the program ends; POSIX
// terminals need nothing.
void PrepareConsoleOutput();

} // namespace za

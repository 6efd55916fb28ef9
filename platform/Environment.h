#pragma once

#include <string>
#include <vector>

namespace za {

// Value of an environment variable; empty when it is not set.
std::u16string GetEnvironmentVariable(const std::u16string& name);
// The Windows directory: GetWindowsDirectoryW on Windows; on POSIX the value
// of WINDIR when set, otherwise "".
std::u16string GetWindowsDirectory();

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

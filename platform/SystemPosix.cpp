// What POSIX systems tell the portable platform sources, and the POSIX rule
// for file-name components.
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/SystemInternal.h"

#include <unistd.h>

namespace za {

namespace detail {

void SystemCodePages(uint16_t& oemCodePage, uint16_t& ansiCodePage) {
    // No such pair exists here; the Russian pair stands in for it.
    oemCodePage = 866;
    ansiCodePage = 1251;
}

bool SystemCodePageTable(uint16_t, char16_t*) {
    return false;
}

uint32_t ProcessId() {
    return static_cast<uint32_t>(getpid());
}

} // namespace detail

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void PrepareConsoleOutput() {}

bool IsValidNameComponent(const std::u16string& name) {
    // A NUL would end the name at the system boundary: another file.
    return name.find(u'\0') == std::u16string::npos;
}

} // namespace za

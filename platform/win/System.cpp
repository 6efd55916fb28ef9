// What Windows tells the portable platform sources.
#include "platform/SystemInternal.h"
#include "platform/win/WinApi.h"

namespace za::detail {

void SystemCodePages(uint16_t& oemCodePage, uint16_t& ansiCodePage) {
    oemCodePage = static_cast<uint16_t>(GetOEMCP());
    ansiCodePage = static_cast<uint16_t>(GetACP());
}

bool SystemCodePageTable(uint16_t codePage, char16_t* toUnicode) {
    CPINFO info{};
    // Only pages of one byte per character keep names the same length.
    if (codePage == CP_UTF7 || codePage == CP_UTF8 || !IsValidCodePage(codePage) ||
        !GetCPInfo(codePage, &info) || info.MaxCharSize != 1) {
        return false;
    }
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        wchar_t c = L'?';
        if (MultiByteToWideChar(codePage, 0, &byte, 1, &c, 1) != 1) {
            c = L'?';
        }
        toUnicode[b] = static_cast<char16_t>(c);
    }
    return true;
}

uint32_t ProcessId() {
    return static_cast<uint32_t>(GetCurrentProcessId());
}

} // namespace za::detail

// What Windows tells the portable platform sources.
#include "platform/SystemInternal.h"
#include "platform/win/WinApi.h"

namespace za::detail {

void SystemCodePages(uint16_t& oemCodePage, uint16_t& ansiCodePage) {
    oemCodePage = static_cast<uint16_t>(GetOEMCP());
    ansiCodePage = static_cast<uint16_t>(GetACP());
}

} // namespace za::detail

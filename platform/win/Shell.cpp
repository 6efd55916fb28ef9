// The shell's "open" request: ShellExecuteW, fire-and-forget.
#include "platform/Shell.h"

#include "platform/win/WinApi.h"

#include <shellapi.h>

namespace za {

// Does nothing for an empty program. An empty parameter string is passed as null, not as an empty
// wide string. The result of ShellExecuteW is not checked, so a failed request reports nothing.
void ShellOpen(const std::u16string& program, const std::u16string& parameters) {
    if (program.empty()) {
        return;
    }
    const std::wstring file = detail::Wide(program);
    const std::wstring params = detail::Wide(parameters);
    ShellExecuteW(nullptr, L"open", file.c_str(), params.empty() ? nullptr : params.c_str(),
                  nullptr, SW_SHOWNORMAL);
}

} // namespace za

// Environment and the Windows directory, from the system.
#include "platform/Environment.h"

#include "platform/win/WinApi.h"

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

} // namespace za

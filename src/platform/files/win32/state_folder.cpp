// The user's local application data: %LOCALAPPDATA%\Strovane.
#include "platform/files/state_folder.h"

#include <windows.h>

namespace platform::files {

// The folder sits under %LOCALAPPDATA%\Strovane; unlike the Linux version, it gets no mode, owner
// or link check.
std::filesystem::path StateFolder(const std::string& name, std::string* why) {
    wchar_t local[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    // A zero return means the variable is unset, and one of MAX_PATH or more means it did not fit
    // in local; either way no path is made.
    if (length == 0 || length >= MAX_PATH) {
        *why = "this user has no local application data folder";
        return {};
    }
    const std::filesystem::path folder = std::filesystem::path(local) / L"Strovane" / name;
    std::error_code error;
    // This makes each missing level, and succeeds when all are already there.
    std::filesystem::create_directories(folder, error);
    if (error) {
        *why = folder.string() + ": " + error.message();
        return {};
    }
    return folder;
}

} // namespace platform::files

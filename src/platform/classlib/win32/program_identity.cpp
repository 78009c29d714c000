// The program's name and icons, from the running module.
#include "platform/classlib/app_title.h"

#include "platform/process/process.h"

#include <filesystem>
#include <string>

namespace platform::classlib {

std::u16string ProgramName() {
    return std::filesystem::path(platform::process::ProgramPath()).stem().u16string();
}

// The shared icon of the resource section, at the system's large-icon size.
HICON LoadResourceIcon(WORD id) {
    return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
}

} // namespace platform::classlib

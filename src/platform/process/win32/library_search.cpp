// Where Windows loads libraries from. By default a library named without a
// path is looked for in the program's folder first, then in the current
// folder: a library put there beside a program started with an
// administrator's rights would run with them. From the start of the program
// on, only the system's own folder is searched.
#include "platform/process/process.h"

#include "platform/wintypes.h"

namespace platform::process {
namespace {

using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);

} // namespace

void LoadLibrariesFromSystemOnly() {
    // Windows 7 has the call only with its update KB2533623; asked for by
    // name, so that the program still starts without it. The kernel's
    // library is loaded in every process, so asking loads nothing.
    const FARPROC call = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
    if (call != nullptr)
        reinterpret_cast<SetDefaultDllDirectoriesCall>(reinterpret_cast<void (*)()>(call))(
            LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Takes the current folder out of the search where the call above is
    // missing, and out of the older search functions' way where it is not.
    SetDllDirectoryW(L"");
}

} // namespace platform::process

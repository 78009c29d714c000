// The written files on Windows: the record opened to append through the
// C library, the settings file rewritten in place by the system's own call.
#include "platform/files/written_files.h"

#include <windows.h>

namespace platform::files {

std::FILE* OpenToAppend(const std::filesystem::path& path, std::string* why) {
    if (*why = RefusedTarget(path); !why->empty())
        return nullptr;
    std::FILE* file = _wfopen(path.c_str(), L"ab");
    if (file == nullptr)
        *why = "not writable";
    return file;
}

std::string ReplaceWhole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "not writable";
    DWORD written = 0;
    const bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size();
    CloseHandle(file);
    return whole ? "" : "not writable: the bytes were not all written";
}

} // namespace platform::files

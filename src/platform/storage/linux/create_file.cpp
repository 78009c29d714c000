// CreateFileW for ordinary files by path (the settings file), each turned
// into a handle of the handle table. A card is reached through its run's
// card session (card_session.h), never through a handle: a volume's or a
// physical disk's name is refused here.
#include "platform/storage/linux/device_path.h"
#include "platform/storage/linux/fd_device.h"
#include "platform/storage/linux/handle_table.h"
#include "platform/storage/storage.h"
#include "platform/text/wide_format.h"

#include <fcntl.h>

#include <filesystem>
#include <string>

namespace {

using platform::storage::FdDevice;
using platform::storage::HandleObject;

HANDLE Fail(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

int AccessFlags(bool read, bool write) {
    if (read && write)
        return O_RDWR;
    return write ? O_WRONLY : O_RDONLY;
}

bool FolderExists(const std::string& fileName) {
    const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    std::error_code ec;
    return std::filesystem::is_directory(folder.empty() ? std::filesystem::path(".") : folder, ec);
}

// An ordinary file. Only regular files qualify: a path that names a device
// node (typed into a file dialog, say) must never become a raw write.
HANDLE OpenFile(std::u16string_view path, bool read, bool write, DWORD disposition, bool unbuffered) {
    if (disposition != OPEN_EXISTING && disposition != CREATE_ALWAYS)
        return Fail(ERROR_INVALID_PARAMETER);
    const std::string name = platform::text::ToUtf8(path);
    if (name.empty())
        return Fail(ERROR_PATH_NOT_FOUND);
    const int flags = AccessFlags(read, write) | (disposition == CREATE_ALWAYS ? O_CREAT : 0);
    std::uint32_t error = 0;
    std::unique_ptr<FdDevice> file = FdDevice::Open(name, flags, unbuffered, &error);
    if (!file && error == ERROR_FILE_NOT_FOUND && !FolderExists(name))
        return Fail(ERROR_PATH_NOT_FOUND);  // the folder is missing, not just the file
    if (!file)
        return Fail(error);
    if (file->GetKind() != FdDevice::Kind::regular)
        return Fail(ERROR_ACCESS_DENIED);
    if (disposition == CREATE_ALWAYS && (error = file->Truncate()) != 0)
        return Fail(error);
    auto object = std::make_unique<HandleObject>();
    object->canRead = read;
    object->canWrite = write;
    object->device = std::move(file);
    return platform::storage::RegisterHandle(std::move(object));
}

} // namespace

HANDLE CreateFileW(const char16_t* fileName, DWORD desiredAccess, DWORD /*shareMode: Linux has no share modes*/,
                   void* /*securityAttributes*/, DWORD creationDisposition, DWORD flagsAndAttributes,
                   HANDLE /*templateFile*/) {
    if (fileName == nullptr)
        return Fail(ERROR_PATH_NOT_FOUND);
    const std::u16string_view path(fileName);
    const bool read = (desiredAccess & GENERIC_READ) != 0;
    const bool write = (desiredAccess & GENERIC_WRITE) != 0;
    const bool unbuffered = (flagsAndAttributes & FILE_FLAG_NO_BUFFERING) != 0;
    if (platform::storage::ParseDevicePath(path).kind != platform::storage::DevicePath::Kind::file)
        return Fail(ERROR_ACCESS_DENIED);
    return OpenFile(path, read, write, creationDisposition, unbuffered);
}

// Ejecting on Windows: the card's volume is locked and dismounted, its
// medium's removal allowed, and the medium ejected, as the system's "Eject"
// does. An image drive has nothing to eject.
#include "platform/storage/card_eject.h"

#include "platform/storage/win32/image_drives.h"

#include <windows.h>
#include <winioctl.h>

namespace platform::storage {

std::string EjectCard(char letter) {
    if (ImageDrives::Instance().ByLetter(letter) != nullptr)
        return {};
    const wchar_t path[] = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(letter), L':', 0};
    const HANDLE volume = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        return {};
    DWORD returned = 0;
    PREVENT_MEDIA_REMOVAL allow{FALSE};
    const bool ejected = ::DeviceIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr) &&
                         ::DeviceIoControl(volume, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr) &&
                         ::DeviceIoControl(volume, IOCTL_STORAGE_MEDIA_REMOVAL, &allow, sizeof allow, nullptr, 0,
                                           &returned, nullptr) &&
                         ::DeviceIoControl(volume, IOCTL_STORAGE_EJECT_MEDIA, nullptr, 0, nullptr, 0, &returned,
                                           nullptr);
    ::CloseHandle(volume);
    return ejected ? "ejected" : "";
}

} // namespace platform::storage

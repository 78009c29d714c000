// Ejecting on Windows, as the system's "Eject" does: every volume of the
// card is locked (tried again for a while: the system's own indexer or
// antivirus may hold it a moment) and dismounted, the medium's removal
// allowed, and the medium ejected. An image drive has nothing to eject.
#include "platform/storage/card_eject.h"

#include "platform/storage/drives.h"
#include "platform/storage/letter_disk.h"
#include "platform/storage/win32/image_drives.h"

#include <windows.h>
#include <winioctl.h>

#include <memory>
#include <vector>

namespace platform::storage {

namespace {

constexpr int kLockTries = 20;
constexpr DWORD kLockWaitMs = 100;

using Handle = std::unique_ptr<void, decltype(&::CloseHandle)>;

Handle OpenVolume(char letter) {
    const wchar_t path[] = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(letter), L':', 0};
    HANDLE volume = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    return Handle(volume == INVALID_HANDLE_VALUE ? nullptr : volume, &::CloseHandle);
}

bool Control(HANDLE volume, DWORD code, void* in = nullptr, DWORD inBytes = 0) {
    DWORD returned = 0;
    return ::DeviceIoControl(volume, code, in, inBytes, nullptr, 0, &returned, nullptr) != 0;
}

bool Lock(HANDLE volume) {
    for (int attempt = 0; attempt < kLockTries; ++attempt) {
        if (Control(volume, FSCTL_LOCK_VOLUME))
            return true;
        ::Sleep(kLockWaitMs);
    }
    return false;
}

std::string Failed(const char* what, char letter) {
    return std::string(what) + " " + std::string(1, letter) + ": (system error " + std::to_string(::GetLastError()) +
           ")";
}

} // namespace

Ejection EjectCard(char letter) {
    if (ImageDrives::Instance().ByLetter(letter) != nullptr)
        return {};
    // Every letter of the card's disk, the one asked for first.
    const int disk = DiskOfLetter(letter);
    std::vector<char> letters{letter};
    for (const char other : CardLetters())
        if (other != letter && disk >= 0 && DiskOfLetter(other) == disk)
            letters.push_back(other);
    std::vector<Handle> volumes;
    for (const char each : letters) {
        Handle volume = OpenVolume(each);
        if (!volume)
            return {"", Failed("could not open the volume", each)};
        if (!Lock(volume.get()))
            return {"", Failed("could not lock the volume (a program still uses it)", each)};
        if (!Control(volume.get(), FSCTL_DISMOUNT_VOLUME))
            return {"", Failed("could not dismount the volume", each)};
        volumes.push_back(std::move(volume));
    }
    PREVENT_MEDIA_REMOVAL allow{FALSE};
    if (!Control(volumes.front().get(), IOCTL_STORAGE_MEDIA_REMOVAL, &allow, sizeof allow) ||
        !Control(volumes.front().get(), IOCTL_STORAGE_EJECT_MEDIA))
        return {"", Failed("could not eject the medium of", letter)};
    return {"ejected", ""};
}

} // namespace platform::storage

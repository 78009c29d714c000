// The storage calls of the system's code on Windows: the system's own
// services, reached with the tool's UTF-16 text, with the image drives
// answered from their files. A physical disk that is an image keeps to its
// size as a card does: a read must lie wholly on it and not start past it.
// Volumes and physical disks of the system are opened and asked through
// SystemCalls. No volume or disk opens here for writing, and a raw disk
// found behind any handle takes no write: a card is written by its card
// session only (card_session.h), which checks every write.
#include "platform/storage/access_notes.h"
#include "platform/storage/win32/device_records.h"
#include "platform/storage/win32/disk_queries.h"
#include "platform/storage/win32/image_drives.h"
#include "platform/storage/win32/system_calls.h"
#include "platform/text/wide_format.h"

#include <cstddef>
#include <optional>

using platform::storage::ImageDrives;
using platform::storage::ImageHandle;
using platform::storage::ImageHandleKind;

namespace {

// The system's own transfer calls (no overlapped record).
constexpr OVERLAPPED* kNoOverlap = nullptr;

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

HANDLE Refuse(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

std::uint64_t Position(HANDLE file) {
    LARGE_INTEGER position{};
    SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT);
    return static_cast<std::uint64_t>(position.QuadPart);
}

HANDLE OpenImage(ImageHandleKind kind, const platform::storage::ImageDrive& drive, DWORD desiredAccess,
                 DWORD shareMode, SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags) {
    // A volume is opened for its extents only, like a mounted volume, and a
    // disk for its geometry and reads: the card session alone writes a card.
    if (desiredAccess & GENERIC_WRITE) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (disposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The image is a file: its reads come through the system's cache, which
    // holds what was written, so unbuffered access (which a file on a disk
    // of 4096-byte sectors would refuse for 512-byte transfers) is dropped.
    const HANDLE file = ::CreateFileW(AsWide(drive.path.c_str()), kind == ImageHandleKind::volume ? GENERIC_READ : desiredAccess,
                             shareMode, security, OPEN_EXISTING, flags & ~static_cast<DWORD>(FILE_FLAG_NO_BUFFERING),
                             nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return file;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    ImageDrives::Instance().Opened(file, ImageHandle{kind, drive.letter, static_cast<std::uint64_t>(size.QuadPart)});
    return file;
}

BOOL VolumeDiskExtents(const ImageHandle& image, void* out, DWORD outSize, DWORD* returned) {
    if (image.kind != ImageHandleKind::volume)
        return Fail(ERROR_INVALID_FUNCTION);
    const platform::storage::ExtentRecord extent{
        ImageDrives::Instance().ByLetter(image.letter)->diskNumber, 0, image.sizeBytes};
    return platform::storage::FillVolumeDiskExtents({&extent, 1}, out, outSize, returned);
}

BOOL DriveGeometryEx(const ImageHandle& image, void* out, DWORD outSize, DWORD* returned) {
    if (image.kind != ImageHandleKind::disk)
        return Fail(ERROR_INVALID_FUNCTION);
    return platform::storage::FillDriveGeometryEx(image.sizeBytes, RemovableMedia, out, outSize, returned);
}

// A volume ("\\?\e:", "\\?\Volume{...}") or a device ("\\.\PhysicalDrive2"),
// as opposed to a file, which "\\?\" may also begin.
bool IsDevicePath(std::u16string_view path) {
    constexpr std::u16string_view kDevicePrefix = u"\\\\.\\";
    constexpr std::u16string_view kLongPrefix = u"\\\\?\\";
    if (path.starts_with(kDevicePrefix))
        return true;
    return path.starts_with(kLongPrefix) && path.substr(kLongPrefix.size()).find(u'\\') == std::u16string_view::npos;
}

// A device the system refused to open. Without the rights of an
// administrator no volume or disk opens; the operator is told how to go on.
void NoteRefusedOpen(std::u16string_view path) {
    if (GetLastError() != ERROR_ACCESS_DENIED || platform::storage::Windows().Elevated())
        return;
    platform::storage::ReportRightsRefusal("not allowed to open " + platform::text::ToUtf8(path) +
                                           ": run it from an administrator prompt");
}

HANDLE OpenDevice(std::u16string_view path, DWORD desiredAccess, DWORD creationDisposition, DWORD flags) {
    if (creationDisposition != OPEN_EXISTING)
        return Refuse(ERROR_INVALID_PARAMETER);
    // Raw writes go through a card session only, where they are checked.
    if (desiredAccess & GENERIC_WRITE)
        return Refuse(ERROR_ACCESS_DENIED);
    const HANDLE handle = platform::storage::Windows().Open(std::u16string(path), desiredAccess, flags);
    if (handle == INVALID_HANDLE_VALUE)
        NoteRefusedOpen(path);
    return handle;
}

} // namespace

HANDLE CreateFileW(const char16_t* fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    const platform::storage::ImageDrive* drive = nullptr;
    if (fileName != nullptr) {
        if (const auto kind = ImageDrives::Instance().Resolve(fileName, &drive))
            return OpenImage(*kind, *drive, desiredAccess, shareMode, security, creationDisposition,
                             flagsAndAttributes);
    }
    const bool device = fileName != nullptr && IsDevicePath(fileName);
    const HANDLE handle = device ? OpenDevice(fileName, desiredAccess, creationDisposition, flagsAndAttributes)
                                 : ::CreateFileW(AsWide(fileName), desiredAccess, shareMode, security,
                                                 creationDisposition, flagsAndAttributes, templateFile);
    if (handle != INVALID_HANDLE_VALUE)
        ImageDrives::Instance().Forget(handle);
    return handle;
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, void* inBuffer, DWORD inBufferSize, void* outBuffer,
                     DWORD outBufferSize, DWORD* bytesReturned, std::nullptr_t) {
    const ImageHandle* image = ImageDrives::Instance().Find(device);
    if (image == nullptr) {
        return platform::storage::Windows().Control(device, ioControlCode, inBuffer, inBufferSize, outBuffer,
                                                    outBufferSize, bytesReturned);
    }
    DWORD returned = 0;
    BOOL result = FALSE;
    if (ioControlCode == IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS)
        result = VolumeDiskExtents(*image, outBuffer, outBufferSize, &returned);
    else if (ioControlCode == IOCTL_DISK_GET_DRIVE_GEOMETRY_EX)
        result = DriveGeometryEx(*image, outBuffer, outBufferSize, &returned);
    else
        result = Fail(ERROR_INVALID_FUNCTION);
    if (bytesReturned != nullptr)
        *bytesReturned = returned;
    return result;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, std::nullptr_t) {
    const ImageHandle* image = ImageDrives::Instance().Find(file);
    if (image != nullptr && image->kind == ImageHandleKind::disk) {
        if (bytesRead != nullptr)
            *bytesRead = 0;
        const std::uint64_t position = Position(file);
        if (position >= image->sizeBytes || bytesToRead > image->sizeBytes - position)
            return Fail(ERROR_SECTOR_NOT_FOUND);
    }
    return ::ReadFile(file, buffer, bytesToRead, bytesRead, kNoOverlap);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, std::nullptr_t) {
    // However a handle on a raw disk was come by, it is not written here.
    if (platform::storage::DiskNumberOf(file))
        return Fail(ERROR_ACCESS_DENIED);
    return ::WriteFile(file, buffer, bytesToWrite, bytesWritten, kNoOverlap);
}

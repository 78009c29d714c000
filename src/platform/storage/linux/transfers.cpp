// ReadFile, WriteFile, SetFilePointerEx and CloseHandle on the file handles
// of CreateFileW. Each transfer starts at the handle's position and moves it
// on. A handle that wrote is flushed when it is closed.
#include "platform/storage/linux/handle_table.h"
#include "platform/storage/storage.h"

#include <limits>

namespace {

using platform::storage::HandleObject;

// Sets the thread's last error and returns FALSE, so each failure path can end with a single
// return.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// A caller may pass no count pointer; then nothing is written.
void Report(DWORD* count, std::uint32_t value) {
    if (count != nullptr)
        *count = value;
}

} // namespace

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* /*overlapped*/) {
    // The count is zeroed before any check, so every failure leaves it at 0.
    Report(bytesRead, 0);
    HandleObject* h = platform::storage::LookupHandle(file);
    if (h == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    if (!h->canRead)
        return Fail(ERROR_ACCESS_DENIED);
    if (bytesToRead == 0)
        return TRUE;
    std::uint32_t done = 0;
    const std::uint32_t error = h->device->ReadAt(h->position, buffer, bytesToRead, &done);
    // The position moves by the bytes actually read even when ReadAt reports an error, though the
    // caller's count then stays 0.
    h->position += done;
    if (error != 0)
        return Fail(error);
    Report(bytesRead, done);
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void* /*overlapped*/) {
    Report(bytesWritten, 0);
    HandleObject* h = platform::storage::LookupHandle(file);
    if (h == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    if (!h->canWrite)
        return Fail(ERROR_ACCESS_DENIED);
    if (bytesToWrite == 0)
        return TRUE;
    std::uint32_t done = 0;
    const std::uint32_t error = h->device->WriteAt(h->position, buffer, bytesToWrite, &done);
    // Once any byte lands, even on a failed write, the handle stays marked as written so
    // CloseHandle flushes it.
    h->wrote = h->wrote || done > 0;
    h->position += done;
    if (error != 0)
        return Fail(error);
    Report(bytesWritten, done);
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, LARGE_INTEGER* newFilePointer, DWORD moveMethod) {
    HandleObject* h = platform::storage::LookupHandle(file);
    if (h == nullptr)
        return Fail(ERROR_INVALID_HANDLE);
    std::uint64_t base = 0;
    switch (moveMethod) {
    case FILE_BEGIN:
        break;
    case FILE_CURRENT:
        base = h->position;
        break;
    case FILE_END:
        base = h->device->SizeBytes();
        break;
    default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max());
    const LONGLONG distance = distanceToMove.QuadPart;
    // Negating distance + 1 and then adding 1 avoids overflow at the LONGLONG minimum; e.g.
    // distance -5 gives 4 + 1 = 5 bytes back, refused when base is 3.
    if (distance < 0 && static_cast<std::uint64_t>(-(distance + 1)) + 1 > base)
        return Fail(ERROR_NEGATIVE_SEEK);
    // Keeps the new position at most the LONGLONG maximum, so the cast below is exact; e.g. base
    // kMax - 2 with distance 3 is refused.
    if (distance > 0 && static_cast<std::uint64_t>(distance) > kMax - base)
        return Fail(ERROR_INVALID_PARAMETER);
    h->position = distance < 0 ? base - (static_cast<std::uint64_t>(-(distance + 1)) + 1)
                               : base + static_cast<std::uint64_t>(distance);
    if (newFilePointer != nullptr)
        newFilePointer->QuadPart = static_cast<LONGLONG>(h->position);
    return TRUE;
}

BOOL CloseHandle(HANDLE object) {
    HandleObject* h = platform::storage::LookupHandle(object);
    // The flush runs before ReleaseHandle, while the handle is still found.
    const std::uint32_t flushError = h != nullptr && h->wrote && h->device ? h->device->Flush() : 0;
    if (!platform::storage::ReleaseHandle(object))
        return Fail(ERROR_INVALID_HANDLE);
    // A release failure wins; otherwise the handle is closed even when the flush failed, and the
    // flush error is returned.
    return flushError == 0 ? TRUE : Fail(flushError);
}

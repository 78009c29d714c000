/*
 * Maps errno values to system error codes and back through one table, scanned in order. Several
 * errno values share a code (EPERM, EACCES and EISDIR all give ERROR_ACCESS_DENIED), so the
 * reverse lookup returns the first row with that code, EPERM in that case. Table order therefore
 * decides which errno a code prints as.
 */
#include "platform/storage/linux/error_map.h"

#include "platform/storage/storage.h"

#include <cerrno>

namespace platform::storage {
namespace {

struct ErrnoCode {
    int err;
    DWORD code;
};

// Read-only media (a locked SD card) answer EROFS; a reader without a card
// answers ENOMEDIUM or ENXIO; a device claimed by a mount answers EBUSY.
constexpr ErrnoCode kErrnoCodes[] = {
    {EPERM, ERROR_ACCESS_DENIED},      {EACCES, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},     {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},   {ENAMETOOLONG, ERROR_INVALID_NAME},
    {ELOOP, ERROR_INVALID_NAME},       {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES}, {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY}, {EROFS, ERROR_WRITE_PROTECT},
    {ENXIO, ERROR_NOT_READY},          {ENODEV, ERROR_NOT_READY},
    {ENOMEDIUM, ERROR_NOT_READY},      {EBUSY, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION}, {EIO, ERROR_IO_DEVICE},
    {EINVAL, ERROR_INVALID_PARAMETER}, {ENOSPC, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},          {EDQUOT, ERROR_DISK_FULL},
    {ENOTTY, ERROR_INVALID_FUNCTION},  {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
};

} // namespace

DWORD ErrorFromErrno(int err) {
    for (const ErrnoCode& entry : kErrnoCodes)
        if (entry.err == err)
            return entry.code;
    // Anything not in the table, 0 included, becomes ERROR_GEN_FAILURE.
    return ERROR_GEN_FAILURE;
}

int ErrnoOfError(DWORD error) {
    for (const ErrnoCode& entry : kErrnoCodes)
        if (entry.code == error)
            return entry.err;
    // ERROR_GEN_FAILURE also gives 0, since no row holds it, so TransferErrorText prints it as a
    // bare system error number.
    return 0;
}

} // namespace platform::storage

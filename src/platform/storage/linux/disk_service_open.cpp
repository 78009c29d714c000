/*
 * Opens or claims a card's block device by asking the disk service (udisks::OpenDevice) instead of
 * calling open itself. It turns the service's answer into what callers expect: a system error code
 * from OpenThroughDiskService and an errno value from ClaimThroughDiskService. ReportRefusal
 * writes the service's reason as an access note when the policy refuses, when the service is
 * missing, and when a read open fails for any reason. DiskServiceKnows only asks whether the
 * service lists a /dev device.
 */
#include "platform/storage/linux/disk_service_open.h"

#include "platform/storage/access_notes.h"
#include "platform/storage/linux/udisks_client.h"
#include "platform/storage/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::storage {
namespace {

// Every transfer of the card is direct; no descriptor reaches a program
// the tool starts.
constexpr int kOpenFlags = O_DIRECT | O_CLOEXEC;
// Claims ask for O_EXCL without O_DIRECT, and ClaimThroughDiskService requests them read-only.
constexpr int kClaimFlags = O_EXCL | O_CLOEXEC;

// The text after the last '/', as "/dev/sdb" gives "sdb"; with no '/', rfind gives npos, npos + 1
// wraps to 0, and the whole path comes back.
std::string KernelName(const std::string& devicePath) { return devicePath.substr(devicePath.rfind('/') + 1); }

// True when the answer is final: the policy refused, or there is no service to ask.
bool StopAsking(const udisks::Opened& opened) { return opened.refusedByPolicy || opened.failure.serviceMissing; }

void ReportRefusal(const std::string& devicePath, const udisks::Failure& failure) {
    ReportAccess(AccessNote::reason, "not allowed to open " + devicePath + ": " + udisks::Why(failure));
}

} // namespace

std::unique_ptr<FdDevice> OpenThroughDiskService(const Disk& disk, const OpenMode& mode, std::uint32_t* error) {
    const udisks::Opened opened =
        udisks::OpenDevice(disk.name, mode.write, kOpenFlags | (mode.exclusive ? O_EXCL : 0));
    // kOpenFlags always carries O_DIRECT, so the descriptor is adopted as direct; Adopt closes it
    // and sets *error if fstat fails.
    if (opened.fd >= 0)
        return FdDevice::Adopt(opened.fd, true, error);
    // A failed read open is always reported as refused; only a write the service did not refuse is
    // read as the disk being held (exclusive) or as a general failure.
    if (StopAsking(opened) || !mode.write) {
        ReportRefusal(disk.devicePath, opened.failure);
        *error = ERROR_ACCESS_DENIED;
    } else {
        *error = mode.exclusive ? ERROR_SHARING_VIOLATION : ERROR_GEN_FAILURE;
    }
    return nullptr;
}

int ClaimThroughDiskService(const std::string& name) {
    const std::string devicePath = "/dev/" + name;
    // Only the exclusive hold is asked for; the descriptor is opened without write access.
    const udisks::Opened opened = udisks::OpenDevice(name, false, kClaimFlags);
    if (opened.fd >= 0)
        return opened.fd;
    if (StopAsking(opened)) {
        ReportRefusal(devicePath, opened.failure);
        errno = EACCES;
    } else {
        errno = EBUSY;  // the service could not claim it: something holds it
    }
    return -1;
}

bool DiskServiceKnows(const Volume& volume) {
    udisks::Failure failure;
    // Only paths under /dev/ are asked about; for any other path the service is not called and the
    // failure is reported as constructed.
    if (volume.devicePath.rfind("/dev/", 0) == 0 && udisks::Knows(KernelName(volume.devicePath), &failure))
        return true;
    ReportRefusal(volume.devicePath, failure);
    return false;
}

} // namespace platform::storage

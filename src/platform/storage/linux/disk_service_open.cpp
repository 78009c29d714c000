#include "platform/storage/linux/disk_service_open.h"

#include "platform/storage/access_notes.h"
#include "platform/storage/linux/udisks_client.h"
#include "platform/storage/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace platform::storage {
namespace {

// Every transfer of the card is direct; no descriptor reaches a program
// the tool starts.
constexpr int kOpenFlags = O_DIRECT | O_CLOEXEC;
constexpr int kClaimFlags = O_EXCL | O_CLOEXEC;

std::string KernelName(const std::string& devicePath) { return devicePath.substr(devicePath.rfind('/') + 1); }

bool StopAsking(const udisks::Opened& opened) { return opened.refusedByPolicy || opened.failure.serviceMissing; }

void ReportRefusal(const std::string& devicePath, const udisks::Failure& failure) {
    ReportAccess(AccessNote::reason, "not allowed to open " + devicePath + ": " + udisks::Why(failure));
}

// A volume opened for its extents only: it can be neither read nor written.
class ExtentsOnly final : public RawDevice {
public:
    explicit ExtentsOnly(std::uint64_t size) : m_size(size) {}
    std::uint32_t ReadAt(std::uint64_t, void*, std::uint32_t, std::uint32_t* done) override { return Refuse(done); }
    std::uint32_t WriteAt(std::uint64_t, const void*, std::uint32_t, std::uint32_t* done) override {
        return Refuse(done);
    }
    std::uint64_t SizeBytes() const override { return m_size; }

private:
    static std::uint32_t Refuse(std::uint32_t* done) {
        *done = 0;
        return ERROR_ACCESS_DENIED;
    }
    std::uint64_t m_size;
};

} // namespace

std::unique_ptr<FdDevice> OpenThroughDiskService(const Disk& disk, const OpenMode& mode, std::uint32_t* error) {
    const udisks::Opened opened =
        udisks::OpenDevice(disk.name, mode.write, kOpenFlags | (mode.exclusive ? O_EXCL : 0));
    if (opened.fd >= 0)
        return FdDevice::Adopt(opened.fd, true, error);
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

std::unique_ptr<RawDevice> VolumeThroughDiskService(const Volume& volume, std::uint32_t* error) {
    udisks::Failure failure;
    if (volume.devicePath.rfind("/dev/", 0) != 0 || !udisks::Knows(KernelName(volume.devicePath), &failure)) {
        ReportRefusal(volume.devicePath, failure);
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    *error = 0;
    return VolumeForExtents(volume);
}

std::unique_ptr<RawDevice> VolumeForExtents(const Volume& volume) {
    const std::uint64_t size = std::accumulate(volume.extents.begin(), volume.extents.end(), std::uint64_t{0},
                                               [](std::uint64_t sum, const Extent& e) { return sum + e.range.length; });
    return std::make_unique<ExtentsOnly>(size);
}

} // namespace platform::storage

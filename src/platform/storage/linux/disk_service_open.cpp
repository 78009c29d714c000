#include "platform/storage/linux/disk_service_open.h"

#include "platform/storage/access_notes.h"
#include "platform/storage/linux/udisks_client.h"
#include "platform/storage/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace platform::storage {
namespace {

// Every transfer of the card is direct; the descriptor never reaches a
// program the tool starts.
constexpr int kOpenFlags = O_DIRECT | O_CLOEXEC;

struct KeptDescriptor {
    std::string devicePath;
    dev_t device = 0;
    bool writable = false;
    int fd = -1;
};

// Present while a run lasts.
std::optional<std::vector<KeptDescriptor>>& Kept() {
    static std::optional<std::vector<KeptDescriptor>> kept;
    return kept;
}

int& RunDepth() {
    static int depth = 0;
    return depth;
}

void Close(std::vector<KeptDescriptor>& kept) {
    for (const KeptDescriptor& entry : kept)
        ::close(entry.fd);
    kept.clear();
}

bool StillNames(const std::string& devicePath, dev_t device) {
    struct stat st {};
    return ::stat(devicePath.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device;
}

// A duplicate of the run's descriptor of the disk, or -1. Descriptors of a
// device that the node no longer names are dropped.
int FromRun(const Disk& disk, bool forWrite) {
    if (!Kept())
        return -1;
    std::vector<KeptDescriptor>& kept = *Kept();
    for (auto entry = kept.begin(); entry != kept.end();) {
        if (entry->devicePath != disk.devicePath) {
            ++entry;
        } else if (!StillNames(entry->devicePath, entry->device)) {
            ::close(entry->fd);
            entry = kept.erase(entry);
        } else if (entry->writable || !forWrite) {
            return ::fcntl(entry->fd, F_DUPFD_CLOEXEC, 0);
        } else {
            ++entry;
        }
    }
    return -1;
}

void Keep(const Disk& disk, int fd, bool writable) {
    struct stat st {};
    if (!Kept() || ::fstat(fd, &st) != 0)
        return;
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept >= 0)
        Kept()->push_back(KeptDescriptor{disk.devicePath, st.st_rdev, writable, kept});
}

std::string KernelName(const std::string& devicePath) { return devicePath.substr(devicePath.rfind('/') + 1); }

// What the service hands over cannot be read or written here.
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

std::unique_ptr<FdDevice> OpenThroughDiskService(const Disk& disk, bool forWrite, std::uint32_t* error) {
    *error = ERROR_ACCESS_DENIED;
    if (disk.isImageFile)
        return nullptr;
    if (const int fd = FromRun(disk, forWrite); fd >= 0)
        return FdDevice::Adopt(fd, true, error);

    // A run asks for writing at once, even for its first read, so that the
    // operator is asked only once.
    const bool inRun = Kept().has_value();
    bool writable = forWrite || inRun;
    udisks::Opened opened = udisks::OpenDevice(disk.name, writable, kOpenFlags);
    if (opened.fd < 0 && writable && !forWrite && !opened.refusedByPolicy && !opened.failure.serviceMissing) {
        // A write-protected card still opens for reading.
        writable = false;
        opened = udisks::OpenDevice(disk.name, false, kOpenFlags);
    }
    if (opened.fd < 0) {
        ReportAccess(AccessNote::reason, "not allowed to open " + disk.devicePath + ": " + udisks::Why(opened.failure));
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    Keep(disk, opened.fd, writable);
    return FdDevice::Adopt(opened.fd, true, error);
}

std::unique_ptr<RawDevice> VolumeThroughDiskService(const Volume& volume, std::uint32_t* error) {
    udisks::Failure failure;
    if (volume.devicePath.rfind("/dev/", 0) != 0 || !udisks::Knows(KernelName(volume.devicePath), &failure)) {
        ReportAccess(AccessNote::reason, "not allowed to open " + volume.devicePath + ": " + udisks::Why(failure));
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    *error = 0;
    const std::uint64_t size = std::accumulate(volume.extents.begin(), volume.extents.end(), std::uint64_t{0},
                                               [](std::uint64_t sum, const Extent& e) { return sum + e.range.length; });
    return std::make_unique<ExtentsOnly>(size);
}

void BeginRunDescriptors() {
    ++RunDepth();
    if (!Kept())
        Kept().emplace();
}

void EndRunDescriptors() {
    if (RunDepth() == 0 || --RunDepth() > 0 || !Kept())
        return;
    Close(*Kept());
    Kept().reset();
}

} // namespace platform::storage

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

struct KeptDescriptor {
    std::string devicePath;
    dev_t device = 0;
    bool writable = false;
    bool exclusive = false;
    bool claimOnly = false;  // held for the claims only, not for transfers
    int fd = -1;
};

int& RunDepth() {
    static int depth = 0;
    return depth;
}

// Present while a run lasts.
std::optional<std::vector<KeptDescriptor>>& Kept() {
    static std::optional<std::vector<KeptDescriptor>> kept;
    return kept;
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

// A duplicate of the first kept descriptor of devicePath that fits, or -1.
// Descriptors of a device that the node no longer names are dropped.
template <typename Fits>
int FromRun(const std::string& devicePath, Fits fits) {
    if (!Kept())
        return -1;
    std::vector<KeptDescriptor>& kept = *Kept();
    for (auto entry = kept.begin(); entry != kept.end();) {
        if (entry->devicePath != devicePath) {
            ++entry;
        } else if (!StillNames(entry->devicePath, entry->device)) {
            ::close(entry->fd);
            entry = kept.erase(entry);
        } else if (fits(*entry)) {
            return ::fcntl(entry->fd, F_DUPFD_CLOEXEC, 0);
        } else {
            ++entry;
        }
    }
    return -1;
}

// Keeps a duplicate of fd for the run, when a run lasts.
void Keep(const std::string& devicePath, int fd, KeptDescriptor entry) {
    struct stat st {};
    if (!Kept() || ::fstat(fd, &st) != 0)
        return;
    entry.devicePath = devicePath;
    entry.device = st.st_rdev;
    entry.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (entry.fd >= 0)
        Kept()->push_back(std::move(entry));
}

std::string KernelName(const std::string& devicePath) { return devicePath.substr(devicePath.rfind('/') + 1); }

// Device `name` is disk `diskName` or one of its partitions.
bool OnDisk(const std::string& name, const std::string& diskName) {
    std::error_code error;
    return name == diskName || std::filesystem::exists("/sys/block/" + diskName + "/" + name + "/partition", error);
}

bool StopAsking(const udisks::Opened& opened) { return opened.refusedByPolicy || opened.failure.serviceMissing; }

void ReportRefusal(const std::string& devicePath, const udisks::Failure& failure) {
    ReportAccess(AccessNote::reason, "not allowed to open " + devicePath + ": " + udisks::Why(failure));
}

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

struct Attempt {
    bool writable;
    bool exclusive;
};

} // namespace

std::unique_ptr<FdDevice> OpenThroughDiskService(const Disk& disk, bool forWrite, std::uint32_t* error) {
    *error = ERROR_ACCESS_DENIED;
    const int kept = FromRun(disk.devicePath, [&](const KeptDescriptor& entry) {
        return !entry.claimOnly && (entry.writable || !forWrite);
    });
    if (kept >= 0)
        return FdDevice::Adopt(kept, true, error);

    // A run asks at once for what all its opens and claims need, so that the
    // operator is asked once; what the card refuses (a write-protected card,
    // a partition in use) is asked for with less.
    const bool inRun = Kept().has_value();
    std::vector<Attempt> attempts;
    if (inRun && DiskNamespace::Current().InUseRanges(disk.number).empty())
        attempts.push_back({true, true});
    if (inRun || forWrite)
        attempts.push_back({true, false});
    if (!forWrite)
        attempts.push_back({false, false});
    udisks::Opened opened;
    for (const Attempt& attempt : attempts) {
        opened = udisks::OpenDevice(disk.name, attempt.writable, kOpenFlags | (attempt.exclusive ? O_EXCL : 0));
        if (opened.fd >= 0) {
            Keep(disk.devicePath, opened.fd, KeptDescriptor{{}, 0, attempt.writable, attempt.exclusive, false, -1});
            return FdDevice::Adopt(opened.fd, true, error);
        }
        if (StopAsking(opened))
            break;
    }
    ReportRefusal(disk.devicePath, opened.failure);
    return nullptr;
}

int ClaimThroughDiskService(const Disk& disk, const std::string& name) {
    const std::string devicePath = "/dev/" + name;
    // The run holding the whole card exclusively claims every part of it.
    int fd = -1;
    if (OnDisk(name, disk.name))
        fd = FromRun(disk.devicePath, [](const KeptDescriptor& entry) { return entry.exclusive; });
    if (fd < 0)
        fd = FromRun(devicePath, [](const KeptDescriptor& entry) { return entry.exclusive; });
    if (fd >= 0)
        return fd;
    const udisks::Opened opened = udisks::OpenDevice(name, false, kClaimFlags);
    if (opened.fd >= 0) {
        Keep(devicePath, opened.fd, KeptDescriptor{{}, 0, false, true, true, -1});
        return opened.fd;
    }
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

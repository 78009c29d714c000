#include "platform/storage/linux/write_claims.h"

#include "platform/storage/linux/disk_rules.h"
#include "platform/storage/linux/disk_service_open.h"
#include "platform/storage/linux/error_map.h"
#include "platform/storage/linux/file_sharers.h"
#include "platform/storage/linux/partitions_reached.h"
#include "platform/storage/linux/run_session.h"
#include "platform/storage/linux/system_view.h"
#include "platform/storage/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform::storage {
namespace {

// The devices of disk `name` that bytes [offset, offset + length) lie on:
// the partitions they overlap, or the disk itself when it has none; for a
// loop device over a block device, that device too. A run that claimed the
// whole disk for itself has claimed the disk and its partitions already.
// Returns whether some of the bytes lie outside every partition.
bool AddTargets(const SystemView& view, const std::string& name, std::uint64_t offset, std::uint64_t length,
                bool wholeDiskClaimed, std::vector<std::string>& targets) {
    const BlockDevice* disk = view.Find(name);
    if (disk == nullptr)
        return false;
    const PartitionsReached reached = ReachedBy(view, name, offset, length);
    if (!wholeDiskClaimed) {
        for (const BlockDevice* partition : reached.partitions)
            targets.push_back(partition->name);
        if (!reached.partitioned)
            targets.push_back(name);
    }
    if (!disk->backingDevice.empty())
        targets.push_back(disk->backingDevice);
    return reached.outsidePartitions;
}

} // namespace

WriteClaims::~WriteClaims() { Release(); }

void WriteClaims::Release() {
    for (int fd : m_fds)
        ::close(fd);
    m_fds.clear();
}

std::uint32_t WriteClaims::Claim(RunSession* run, const SystemView& view, const Disk& disk,
                                 std::uint64_t offset, std::uint64_t length) {
    Release();
    m_busy.clear();
    std::vector<std::string> targets;
    if (run != nullptr && !run->Serves(disk))
        run = nullptr;
    if (!disk.isImageFile) {
        const bool outsidePartitions =
            AddTargets(view, disk.name, offset, length, run != nullptr && run->ClaimsWholeDisk(disk), targets);
        // Another program holds the card the run could not claim whole:
        // only its partitions, each claimed on its own, may be written.
        if (outsidePartitions && run != nullptr && run->HeldElsewhere(disk)) {
            m_busy = disk.devicePath;
            return ERROR_SHARING_VIOLATION;
        }
        // The same bytes through another loop device over the card's file.
        if (const BlockDevice* card = view.Find(disk.name); card != nullptr)
            for (const BlockDevice* sharer : FileSharers(view, *card))
                if (const std::optional<ByteRange> there = FileRangeSeenBy(*card, {offset, length}, *sharer))
                    AddTargets(view, sharer->name, there->offset, there->length, false, targets);
    } else {
        struct stat st {};
        if (::stat(disk.devicePath.c_str(), &st) == 0) {
            for (const std::string& loop : LoopDevicesOf(view, st.st_dev, st.st_ino))
                if (const std::optional<ByteRange> there = FileRangeSeenBy({offset, length}, *view.Find(loop)))
                    AddTargets(view, loop, there->offset, there->length, false, targets);
        }
    }
    for (const std::string& name : targets) {
        const std::string node = UnderRoot(view.root, "/dev/" + name);
        int fd = ::open(node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
        // A desktop user claims through the system's disk service, once per
        // device for the whole run.
        if (fd < 0 && (errno == EACCES || errno == EPERM)) {
            fd = run != nullptr ? run->KeptClaim(node) : -1;
            if (fd < 0) {
                fd = ClaimThroughDiskService(name);
                if (fd >= 0 && run != nullptr)
                    run->KeepClaim(node, fd);
            }
        }
        if (fd < 0) {
            const int error = errno;
            Release();
            m_busy = node;
            return error == EBUSY ? ERROR_SHARING_VIOLATION : ErrorFromErrno(error);
        }
        m_fds.push_back(fd);
    }
    return 0;
}

} // namespace platform::storage

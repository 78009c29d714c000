#include "platform/storage/linux/write_claims.h"

#include "platform/storage/linux/disk_rules.h"
#include "platform/storage/linux/error_map.h"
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
// loop device over a block device, that device too.
void AddTargets(const SystemView& view, const std::string& name, std::uint64_t offset, std::uint64_t length,
                std::vector<std::string>& targets) {
    const BlockDevice* disk = view.Find(name);
    if (disk == nullptr)
        return;
    bool partitioned = false;
    for (const BlockDevice& device : view.devices) {
        if (device.disk != name)
            continue;
        partitioned = true;
        if (ByteRange{device.start * 512, device.sectors * 512}.Overlaps(offset, length))
            targets.push_back(device.name);
    }
    if (!partitioned)
        targets.push_back(name);
    if (!disk->backingDevice.empty())
        targets.push_back(disk->backingDevice);
}

} // namespace

WriteClaims::~WriteClaims() { Release(); }

void WriteClaims::Release() {
    for (int fd : m_fds)
        ::close(fd);
    m_fds.clear();
}

std::uint32_t WriteClaims::Claim(const std::string& root, const Disk& disk, std::uint64_t offset,
                                 std::uint64_t length) {
    Release();
    m_busy.clear();
    const SystemView view = ReadSystemView(root);
    std::vector<std::string> targets;
    if (!disk.isImageFile) {
        AddTargets(view, disk.name, offset, length, targets);
    } else {
        struct stat st {};
        if (::stat(disk.devicePath.c_str(), &st) == 0) {
            for (const std::string& loop : LoopDevicesOf(view, st.st_dev, st.st_ino)) {
                const BlockDevice* device = view.Find(loop);
                const std::uint64_t start = std::max(offset, device->loopOffset);
                const std::uint64_t end = std::min(offset + length, device->loopOffset + device->sectors * 512);
                if (end > start)
                    AddTargets(view, loop, start - device->loopOffset, end - start, targets);
            }
        }
    }
    for (const std::string& name : targets) {
        const std::string node = UnderRoot(root, "/dev/" + name);
        const int fd = ::open(node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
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

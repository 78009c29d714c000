#include "platform/storage/linux/disk_rules.h"

#include "platform/storage/linux/desktop_mounts.h"
#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/file_sharers.h"
#include "platform/storage/linux/in_use.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace platform::storage {
namespace {

// Stacked volumes are never deeper than this; the limit guards against a
// sysfs that links in a circle.
constexpr int kMaxStackDepth = 16;

// Kernel name prefixes of whole devices that are never disks here: optical
// and floppy drives.
constexpr std::string_view kNotDisks[] = {"sr", "fd"};

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsLoop(const BlockDevice& device) { return StartsWith(device.name, "loop"); }

bool OnBus(const BlockDevice& device, std::string_view pathPart) {
    return device.sysfsTarget.find(pathPart) != std::string::npos;
}

void CollectComponents(const SystemView& view, const std::string& name, int depth,
                       std::vector<const BlockDevice*>& out) {
    const BlockDevice* device = view.Find(name);
    if (device == nullptr || depth > kMaxStackDepth)
        return;
    if (!device->slaves.empty()) {
        for (const std::string& slave : device->slaves)
            CollectComponents(view, slave, depth + 1, out);
        return;
    }
    // A partition of a stacked volume (md126p2 of md126) lies on the
    // volume's members.
    const BlockDevice* parent = device->disk.empty() ? nullptr : view.Find(device->disk);
    if (parent != nullptr && !parent->slaves.empty()) {
        CollectComponents(view, parent->name, depth + 1, out);
        return;
    }
    out.push_back(device);
}

void CollectDisks(const SystemView& view, const std::string& name, int depth, std::vector<std::string>& disks) {
    if (depth > kMaxStackDepth)
        return;
    for (const BlockDevice* component : Components(view, name)) {
        const std::string disk = component->disk.empty() ? component->name : component->disk;
        if (std::find(disks.begin(), disks.end(), disk) != disks.end())
            continue;
        disks.push_back(disk);
        // A loop device over a block device lies on that device's disks too.
        const BlockDevice* device = view.Find(disk);
        if (device != nullptr && !device->backingDevice.empty())
            CollectDisks(view, device->backingDevice, depth + 1, disks);
    }
}

// Where a loop device over a block device starts on that device's disk.
std::uint64_t AliasBase(const SystemView& view, const BlockDevice& loop, const BlockDevice** disk) {
    const BlockDevice* backing = view.Find(loop.backingDevice);
    *disk = backing == nullptr ? nullptr : backing->disk.empty() ? backing : view.Find(backing->disk);
    return (backing == nullptr ? 0 : backing->start * 512) + loop.loopOffset;
}

// The ranges of disk `name` in use by its own partitions and by the loop
// devices set up over it or over its partitions (mapped onto the disk).
std::vector<ByteRange> RangesUsedOn(const SystemView& view, const std::string& name, int depth) {
    const BlockDevice* disk = view.Find(name);
    if (disk == nullptr || depth > kMaxStackDepth)
        return {};
    if (!UseOf(view, name).empty())
        return {ByteRange{0, disk->sectors * 512}};
    std::vector<ByteRange> ranges;
    for (const BlockDevice& device : view.devices)
        if (device.disk == name && !UseOf(view, device.name).empty())
            ranges.push_back(ByteRange{device.start * 512, device.sectors * 512});
    for (const BlockDevice& loop : view.devices) {
        const BlockDevice* below = nullptr;
        if (loop.backingDevice.empty())
            continue;
        const std::uint64_t base = AliasBase(view, loop, &below);
        if (below == nullptr || below->name != name)
            continue;
        for (const ByteRange& range : RangesUsedOn(view, loop.name, depth + 1))
            ranges.push_back(ByteRange{base + range.offset, range.length});
    }
    return ranges;
}

std::vector<ByteRange> InUseRangesAt(const SystemView& view, const std::string& name, int depth) {
    std::vector<ByteRange> ranges = RangesUsedOn(view, name, depth);
    const BlockDevice* loop = view.Find(name);
    // Another loop device over the loop's file is another name for its
    // bytes: what is in use through it is in use here.
    if (loop != nullptr)
        for (const BlockDevice* sharer : FileSharers(view, *loop))
            for (const ByteRange& range : RangesUsedOn(view, sharer->name, depth + 1))
                if (const std::optional<ByteRange> here = FileRangeSeenBy(*sharer, range, *loop))
                    ranges.push_back(*here);
    if (loop == nullptr || loop->backingDevice.empty() || depth > kMaxStackDepth)
        return ranges;
    // A loop device over a block device is another name for part of it:
    // what is in use there is in use here.
    const BlockDevice* below = nullptr;
    const std::uint64_t base = AliasBase(view, *loop, &below);
    if (below == nullptr)
        return {ByteRange{0, loop->sectors * 512}};
    const std::uint64_t size = loop->sectors * 512;
    for (const ByteRange& range : InUseRangesAt(view, below->name, depth + 1)) {
        const std::uint64_t first = std::max(range.offset, base) - base;
        const std::uint64_t end = std::min(range.offset + range.length, base + size);
        if (end > base + first)
            ranges.push_back(ByteRange{first, end - base - first});
    }
    return ranges;
}

} // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    // A run of digits at i, without its leading zeros, and where it ends.
    auto number = [&](const std::string& s, std::size_t& i) {
        const std::size_t start = i;
        while (i < s.size() && digit(s[i]))
            ++i;
        std::string_view run = std::string_view(s).substr(start, i - start);
        return run.substr(std::min(run.find_first_not_of('0'), run.size()));
    };
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            const std::string_view na = number(a, i), nb = number(b, j);
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

bool CountsAsDisk(const BlockDevice& device) {
    if (!device.disk.empty() || !device.slaves.empty())
        return false;
    for (std::string_view prefix : kNotDisks)
        if (StartsWith(device.name, prefix))
            return false;
    return !IsLoop(device) || !device.backingFile.empty();
}

bool CanBeCard(const SystemView& view, const BlockDevice& device) {
    if (!device.backingDevice.empty()) {
        const std::vector<std::string> below = UnderlyingDisks(view, device.name);
        return !device.readOnly && std::all_of(below.begin(), below.end(), [&](const std::string& name) {
            const BlockDevice* disk = view.Find(name);
            return disk != nullptr && (disk == &device || CanBeCard(view, *disk));
        });
    }
    if (IsLoop(device))
        return !device.backingFile.empty() && !device.readOnly;
    if (OnBus(device, "/mmc_host/"))
        return device.mmcType == "SD" || device.removable;
    return device.removable || OnBus(device, "/usb");
}

std::vector<const BlockDevice*> Components(const SystemView& view, const std::string& name) {
    std::vector<const BlockDevice*> out;
    CollectComponents(view, name, 0, out);
    return out;
}

std::vector<std::string> UnderlyingDisks(const SystemView& view, const std::string& name) {
    std::vector<std::string> disks;
    CollectDisks(view, name, 0, disks);
    std::sort(disks.begin(), disks.end(), NaturalLess);
    return disks;
}

std::string RootDisk(const SystemView& view) {
    // A later mount on "/" hides an earlier one; the last is the root in use.
    for (auto mount = view.mounts.rbegin(); mount != view.mounts.rend(); ++mount) {
        if (mount->mountPoint != "/")
            continue;
        const BlockDevice* device = view.DeviceOf(*mount);
        if (device == nullptr)
            break;
        const std::vector<std::string> disks = UnderlyingDisks(view, device->name);
        return disks.empty() ? std::string() : disks.front();
    }
    // No block device in the mount table for "/" (a chroot, a container):
    // the device that "/" itself lies on.
    if (view.rootDevice.empty())
        return {};
    const std::vector<std::string> disks = UnderlyingDisks(view, view.rootDevice);
    return disks.empty() ? std::string() : disks.front();
}

std::set<std::string> SystemDisks(const SystemView& view) {
    std::set<std::string> disks;
    auto add = [&](const std::string& deviceName) {
        for (const std::string& disk : UnderlyingDisks(view, deviceName))
            disks.insert(disk);
    };
    for (const MountEntry& mount : view.mounts) {
        const BlockDevice* device = view.DeviceOf(mount);
        if (device != nullptr && MountOwnerOf(mount.mountPoint) == MountOwner::system)
            add(device->name);
    }
    for (const std::string& swap : view.swapDevices)
        add(swap);
    for (const std::string& device : view.systemDirDevices)
        add(device);
    // A loop device over part of a system disk is part of the system too.
    for (const BlockDevice& loop : view.devices) {
        if (loop.backingDevice.empty())
            continue;
        const std::vector<std::string> below = UnderlyingDisks(view, loop.name);
        if (std::any_of(below.begin(), below.end(), [&](const std::string& d) { return disks.count(d) != 0; }))
            disks.insert(loop.name);
    }
    // So is another loop device over the file of a system loop.
    for (const BlockDevice& loop : view.devices) {
        const std::vector<const BlockDevice*> sharers = FileSharers(view, loop);
        if (std::any_of(sharers.begin(), sharers.end(),
                        [&](const BlockDevice* sharer) { return disks.count(sharer->name) != 0; }))
            disks.insert(loop.name);
    }
    return disks;
}

std::string WhyNotUsable(const SystemView& view, const std::string& diskName) {
    // The card's own devices first, then those set up over it (a loop
    // device over a partition's bytes, mounted at an offset).
    auto onCard = [&](const BlockDevice& device) { return device.name == diskName || device.disk == diskName; };
    auto overCard = [&](const BlockDevice& device) {
        if (device.backingDevice.empty() || onCard(device))
            return false;
        const std::vector<std::string> below = UnderlyingDisks(view, device.name);
        return std::find(below.begin(), below.end(), diskName) != below.end();
    };
    auto firstUse = [&](const auto& belongs) -> std::string {
        for (const BlockDevice& device : view.devices)
            if (belongs(device))
                if (const std::string use = UseOf(view, device.name); !use.empty())
                    return "in use: /dev/" + device.name + " " + use;
        return {};
    };
    if (std::string why = firstUse(onCard); !why.empty())
        return why;
    if (std::string why = firstUse(overCard); !why.empty())
        return why;
    return "not a card";
}

std::vector<ByteRange> InUseRanges(const SystemView& view, const std::string& diskName) {
    return InUseRangesAt(view, diskName, 0);
}

} // namespace platform::storage

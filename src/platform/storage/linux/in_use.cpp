/*
 * Checks mounts, then swap, then holders; the first match gives the reason.
 */
#include "platform/storage/linux/in_use.h"

#include <algorithm>

namespace platform::storage {

std::string UseOf(const SystemView& view, const std::string& name) {
    // Mounts are matched through the view's device, not by the mount's source text.
    for (const MountEntry& mount : view.mounts) {
        const BlockDevice* device = view.DeviceOf(mount);
        if (device != nullptr && device->name == name)
            return "mounted at " + mount.mountPoint;
    }
    if (std::find(view.swapDevices.begin(), view.swapDevices.end(), name) != view.swapDevices.end())
        return "as swap";
    const BlockDevice* device = view.Find(name);
    // Only the first holder is named, even when several are stacked.
    if (device != nullptr && !device->holders.empty())
        return "held by " + device->holders.front();
    return {};
}

} // namespace platform::storage

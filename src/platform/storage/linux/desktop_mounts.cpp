/*
 * Classifies a mount point by its path: strictly below /media or /run/media is the desktop's,
 * those folders themselves or /mnt and below are by hand, anything else is the system's.
 * DesktopMountsOf applies that rule to every mount of one device.
 */
#include "platform/storage/linux/desktop_mounts.h"

#include <algorithm>
#include <string_view>

namespace platform::storage {
namespace {

// Where a desktop mounts removable media: a folder of its own below these.
constexpr std::string_view kDesktopPlaces[] = {"/media", "/run/media"};
// Where an administrator mounts removable media by hand.
constexpr std::string_view kByHandPlace = "/mnt";

// Needs at least one character after the slash, so "/media/" and "/mediax" are not below "/media".
bool IsStrictlyBelow(std::string_view path, std::string_view dir) {
    return path.size() > dir.size() + 1 && path.substr(0, dir.size()) == dir && path[dir.size()] == '/';
}

} // namespace

MountOwner MountOwnerOf(const std::string& mountPoint) {
    for (std::string_view place : kDesktopPlaces) {
        if (IsStrictlyBelow(mountPoint, place))
            return MountOwner::desktop;
        // Checked after the strictly-below test, so "/run/media/u/card" is the desktop's while
        // "/run/media" alone is by hand.
        if (mountPoint == place)
            return MountOwner::byHand;
    }
    if (mountPoint == kByHandPlace || IsStrictlyBelow(mountPoint, kByHandPlace))
        return MountOwner::byHand;
    return MountOwner::system;
}

std::vector<std::string> DesktopMountsOf(const SystemView& view, const BlockDevice& device) {
    std::vector<std::string> mountPoints;
    for (const MountEntry& mount : view.mounts)
        if (view.DeviceOf(mount) == &device)
            mountPoints.push_back(mount.mountPoint);
    // One non-desktop mount empties the whole list; an unmounted device also ends empty, since
    // all_of holds on no entries.
    if (!std::all_of(mountPoints.begin(), mountPoints.end(),
                     [](const std::string& mountPoint) { return MountOwnerOf(mountPoint) == MountOwner::desktop; }))
        mountPoints.clear();
    return mountPoints;
}

} // namespace platform::storage

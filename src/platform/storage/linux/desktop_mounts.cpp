#include "platform/storage/linux/desktop_mounts.h"

#include <algorithm>

namespace platform::storage {
namespace {

constexpr const char* kDesktopMountPlaces[] = {"/media/", "/run/media/"};

bool IsDesktopMount(const std::string& mountPoint) {
    return std::any_of(std::begin(kDesktopMountPlaces), std::end(kDesktopMountPlaces),
                       [&](const char* place) { return mountPoint.rfind(place, 0) == 0; });
}

} // namespace

std::vector<std::string> DesktopMountsOf(const SystemView& view, const BlockDevice& device) {
    std::vector<std::string> mountPoints;
    for (const MountEntry& mount : view.mounts)
        if (view.DeviceOf(mount) == &device)
            mountPoints.push_back(mount.mountPoint);
    if (!std::all_of(mountPoints.begin(), mountPoints.end(), IsDesktopMount))
        mountPoints.clear();
    return mountPoints;
}

} // namespace platform::storage

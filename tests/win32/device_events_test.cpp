// The watch's device notifications on the system's own calls under wine:
// the system takes the registration for disk and volume notifications, so
// the watch has a source and says nothing of reading the drives instead,
// and a volume's arrival, as the system broadcasts it to the top-level
// windows of the desktop, wakes the wait once.
#include "platform/devices/device_events.h"

#include <windows.h>
#include <dbt.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The system's broadcast of a volume, by the message it sends each window.
void BroadcastVolume(WPARAM event) {
    const HWND window = FindWindowW(L"StrovaneDeviceEvents", nullptr);
    ASSERT_NE(window, nullptr) << "no top-level window takes the broadcasts";
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = 1u << ('P' - 'A');
    volume.dbcv_flags = DBTF_MEDIA;
    SendMessageW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume));
}

TEST(DeviceEvents, HasASourceOfNotifications) {
    platform::devices::DeviceEvents events;
    EXPECT_EQ(events.Problem(), "");
    EXPECT_FALSE(events.WaitForChange(50ms));
}

TEST(DeviceEvents, AVolumesArrivalAndRemovalEachWakeTheWaitOnce) {
    platform::devices::DeviceEvents events;
    for (const WPARAM event : {DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE}) {
        BroadcastVolume(event);
        EXPECT_TRUE(events.WaitForChange(1s));
        EXPECT_FALSE(events.WaitForChange(50ms)) << "the notice was taken";
    }
    BroadcastVolume(DBT_DEVICEQUERYREMOVE);
    EXPECT_FALSE(events.WaitForChange(50ms)) << "a question is no change";
}

} // namespace

#include "platform/storage/win32/volume_locks.h"

#include <winioctl.h>

#include <algorithm>

namespace platform::storage {
namespace {

constexpr OVERLAPPED* kNoOverlap = nullptr;
// Room for the extents of a volume spread over many disks.
constexpr DWORD kMaxExtents = 32;

std::u16string WithoutTrailingBackslash(const wchar_t* name) {
    std::u16string text(reinterpret_cast<const char16_t*>(name));
    if (!text.empty() && text.back() == u'\\')
        text.pop_back();
    return text;
}

HANDLE OpenForQuery(const std::u16string& volume) {
    return ::CreateFileW(AsWide(volume.c_str()), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
}

void AddExtents(const std::u16string& volume, std::vector<VolumeExtent>& out) {
    const HANDLE handle = OpenForQuery(volume);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    struct {
        VOLUME_DISK_EXTENTS head;
        DISK_EXTENT more[kMaxExtents - 1];
    } record{};
    DWORD returned = 0;
    if (::DeviceIoControl(handle, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &record, sizeof record, &returned,
                          kNoOverlap)) {
        const DISK_EXTENT* extents = record.head.Extents;
        for (DWORD i = 0; i < std::min(record.head.NumberOfDiskExtents, kMaxExtents); ++i)
            out.push_back(VolumeExtent{volume, extents[i].DiskNumber,
                                       static_cast<ULONGLONG>(extents[i].StartingOffset.QuadPart),
                                       static_cast<ULONGLONG>(extents[i].ExtentLength.QuadPart)});
    }
    ::CloseHandle(handle);
}

// The system's own calls.
class WindowsVolumes final : public VolumeSystem {
public:
    std::vector<VolumeExtent> Volumes() override {
        std::vector<VolumeExtent> volumes;
        wchar_t name[MAX_PATH];
        const HANDLE find = ::FindFirstVolumeW(name, MAX_PATH);
        if (find == INVALID_HANDLE_VALUE)
            return volumes;
        do
            AddExtents(WithoutTrailingBackslash(name), volumes);
        while (::FindNextVolumeW(find, name, MAX_PATH));
        ::FindVolumeClose(find);
        return volumes;
    }
    std::vector<DWORD> SystemDisks() override {
        wchar_t windows[MAX_PATH], mountPoint[MAX_PATH], volume[MAX_PATH];
        if (::GetSystemWindowsDirectoryW(windows, MAX_PATH) == 0 ||
            !::GetVolumePathNameW(windows, mountPoint, MAX_PATH) ||
            !::GetVolumeNameForVolumeMountPointW(mountPoint, volume, MAX_PATH))
            return {};
        std::vector<VolumeExtent> extents;
        AddExtents(WithoutTrailingBackslash(volume), extents);
        std::vector<DWORD> disks;
        for (const VolumeExtent& extent : extents)
            disks.push_back(extent.disk);
        return disks;
    }
    std::optional<DWORD> DiskNumberOf(HANDLE handle) override {
        STORAGE_DEVICE_NUMBER number{};
        DWORD returned = 0;
        if (!::DeviceIoControl(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned,
                               kNoOverlap) ||
            number.DeviceType != FILE_DEVICE_DISK || number.PartitionNumber != 0)
            return std::nullopt;
        return number.DeviceNumber;
    }
    HANDLE OpenVolume(const std::u16string& volume) override {
        return ::CreateFileW(AsWide(volume.c_str()), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    }
    BOOL Control(HANDLE volume, DWORD code) override {
        DWORD returned = 0;
        return ::DeviceIoControl(volume, code, nullptr, 0, nullptr, 0, &returned, kNoOverlap);
    }
    void CloseVolume(HANDLE volume) override { ::CloseHandle(volume); }
    BOOL Flush(HANDLE handle) override { return ::FlushFileBuffers(handle); }
};

bool Overlaps(const VolumeExtent& extent, ULONGLONG offset, ULONGLONG length) {
    return length > 0 && extent.length > 0 && offset < extent.offset + extent.length && extent.offset < offset + length;
}

} // namespace

VolumeLocks& VolumeLocks::Instance() {
    static VolumeLocks locks;
    return locks;
}

void VolumeLocks::SetSystemForTests(std::unique_ptr<VolumeSystem> system) { m_system = std::move(system); }

VolumeSystem& VolumeLocks::System() {
    if (!m_system)
        m_system = std::make_unique<WindowsVolumes>();
    return *m_system;
}

void VolumeLocks::BeginRun(DWORD disk) {
    ReleaseAll();
    m_runDisk = disk;
}

void VolumeLocks::EndRun() {
    ReleaseAll();
    m_runDisk.reset();
}

DWORD VolumeLocks::BeforeWrite(DWORD disk, ULONGLONG offset, ULONGLONG length) {
    VolumeSystem& system = System();
    const std::vector<DWORD> systemDisks = system.SystemDisks();
    if (std::find(systemDisks.begin(), systemDisks.end(), disk) != systemDisks.end())
        return ERROR_ACCESS_DENIED;
    for (const VolumeExtent& extent : system.Volumes()) {
        if (extent.disk != disk || !Overlaps(extent, offset, length))
            continue;
        if (std::any_of(m_held.begin(), m_held.end(), [&](const Held& held) { return held.volume == extent.volume; }))
            continue;
        const HANDLE volume = system.OpenVolume(extent.volume);
        if (volume == INVALID_HANDLE_VALUE)
            return ERROR_ACCESS_DENIED;
        if (!system.Control(volume, FSCTL_LOCK_VOLUME)) {
            system.CloseVolume(volume);
            return ERROR_SHARING_VIOLATION;
        }
        m_held.push_back(Held{extent.volume, volume});
        if (!system.Control(volume, FSCTL_DISMOUNT_VOLUME))
            return ERROR_ACCESS_DENIED;
    }
    return 0;
}

void VolumeLocks::AfterWrite() {
    if (!m_runDisk)
        ReleaseAll();
}

void VolumeLocks::ReleaseAll() {
    for (const Held& held : m_held)
        System().CloseVolume(held.handle);  // closing the handle ends the lock
    m_held.clear();
}

} // namespace platform::storage

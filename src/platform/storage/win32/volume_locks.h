// Raw writes into a mounted volume are refused by Windows (since Vista)
// unless the volume is locked and dismounted first. Before a write reaches
// one of the card's volumes, that volume is locked (FSCTL_LOCK_VOLUME) and
// dismounted (FSCTL_DISMOUNT_VOLUME); a volume that cannot be locked (a
// program has files open on it) refuses the write. During a fusing run the
// locks are kept until the run ends, so that nothing mounts the volume
// again between the run's writes; outside a run they go after the write.
// No volume of the disk that holds Windows is ever locked: a write there is
// refused. The system calls this needs are behind VolumeSystem, which tests
// replace with a recording stand-in.
#pragma once

#include "platform/wintypes.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::storage {

// One piece of a volume on one physical disk.
struct VolumeExtent {
    std::u16string volume;  // "\\?\Volume{...}", without the trailing backslash
    DWORD disk = 0;
    ULONGLONG offset = 0, length = 0;  // bytes
};

class VolumeSystem {
public:
    virtual ~VolumeSystem() = default;
    virtual std::vector<VolumeExtent> Volumes() = 0;
    // The disks the volume holding the Windows directory lies on.
    virtual std::vector<DWORD> SystemDisks() = 0;
    // The physical disk a handle was opened on; none for anything else.
    virtual std::optional<DWORD> DiskNumberOf(HANDLE handle) = 0;
    virtual HANDLE OpenVolume(const std::u16string& volume) = 0;
    // FSCTL_LOCK_VOLUME or FSCTL_DISMOUNT_VOLUME on an opened volume.
    virtual BOOL Control(HANDLE volume, DWORD code) = 0;
    virtual void CloseVolume(HANDLE volume) = 0;
    virtual BOOL Flush(HANDLE handle) = 0;
};

class VolumeLocks {
public:
    static VolumeLocks& Instance();

    // Test seam: the system calls; nullptr restores the system's own.
    void SetSystemForTests(std::unique_ptr<VolumeSystem> system);
    VolumeSystem& System();

    // A fusing run on disk starts or ends; the end releases its locks.
    void BeginRun(DWORD disk);
    void EndRun();

    // Before a write of length bytes at offset of disk: locks and dismounts
    // each volume the write reaches that is not locked yet. Returns 0, or
    // the error that refuses the write.
    DWORD BeforeWrite(DWORD disk, ULONGLONG offset, ULONGLONG length);
    // After the write: outside a run, the locks taken for it go.
    void AfterWrite();

private:
    struct Held {
        std::u16string volume;
        HANDLE handle;
    };
    void ReleaseAll();
    std::unique_ptr<VolumeSystem> m_system;
    std::optional<DWORD> m_runDisk;
    std::vector<Held> m_held;
};

} // namespace platform::storage

// What the storage layer asks the system about volumes and physical disks,
// through SystemCalls. Every answer that guards a write is optional: a query
// that fails gives nothing, and the write it guards is refused.
#pragma once

#include "platform/wintypes.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::storage {

// A volume or disk opened for queries only (which needs no rights), closed
// when it goes.
class QueryHandle {
public:
    explicit QueryHandle(const std::u16string& path);
    ~QueryHandle();
    QueryHandle(const QueryHandle&) = delete;
    QueryHandle& operator=(const QueryHandle&) = delete;
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// One piece of a volume on one physical disk.
struct VolumeExtent {
    std::u16string volume;  // "\\?\Volume{...}", without the trailing backslash
    DWORD disk = 0;
    ULONGLONG offset = 0, length = 0;  // bytes
};

// The extents of the volume of that name; nullopt when it cannot be opened
// or asked (an empty card-reader slot: ERROR_NOT_READY). A volume spread
// over more disks than the first record holds is asked again with room for
// all of them.
std::optional<std::vector<VolumeExtent>> ExtentsOf(const std::u16string& volume);

// The extents of every volume that answers.
std::vector<VolumeExtent> AllVolumeExtents();

// The disks the volume holding the Windows directory lies on; nullopt when
// the system cannot say, or names none.
std::optional<std::vector<DWORD>> SystemDisks();

// Why the system forbids writing disk `number`: it holds Windows, or the
// system cannot say which disk does. Empty when it may be written.
std::string SystemDiskRefusal(DWORD number);

// "\\.\PhysicalDriveN": the path that opens physical disk N.
std::u16string DiskPath(DWORD number);

// The physical disk a handle was opened on; nullopt for anything that is
// not a whole disk, or when the system does not say.
std::optional<DWORD> DiskNumberOf(HANDLE handle);

// What the disk says it is: vendor and product, and its serial number;
// each empty where the disk reports none.
struct DeviceNames {
    std::string maker;
    std::string serial;
};
DeviceNames NamesOf(HANDLE disk);

// What a physical disk is, so that a run writes the card the drive check
// found and no other that took its number meanwhile.
struct DiskIdentity {
    DWORD number = 0;
    ULONGLONG sizeBytes = 0;
    std::string serial;  // empty where the system gives none
    bool operator==(const DiskIdentity&) const = default;
};
// The identity of an opened disk, its size as geometry reported it;
// nullopt when the system does not give its number.
std::optional<DiskIdentity> IdentityOf(HANDLE disk, ULONGLONG sizeBytes);

// The size in bytes and the bytes per sector of an opened disk; nullopt
// when the geometry query fails.
struct DiskGeometry {
    ULONGLONG sizeBytes = 0;
    DWORD bytesPerSector = 0;
};
std::optional<DiskGeometry> GeometryOf(HANDLE disk);

} // namespace platform::storage

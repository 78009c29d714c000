// DeviceIoControl: the two queries the drive check makes, answered from the
// handle's volume or disk.
#include "platform/storage/access_notes.h"
#include "platform/storage/device_records.h"
#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/handle_table.h"

#include <string>
#include <vector>

namespace {

using platform::storage::HandleObject;

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Only a volume handle has extents; each becomes a record of disk number, byte offset and length
// for the filler to lay out in out.
BOOL VolumeDiskExtents(const HandleObject& h, void* out, DWORD outSize, DWORD* returned) {
    if (h.type != HandleObject::Type::volume)
        return Fail(ERROR_INVALID_FUNCTION);
    std::vector<platform::storage::ExtentRecord> extents;
    for (const auto& extent : h.volume.extents)
        extents.push_back({static_cast<DWORD>(extent.diskNumber), extent.range.offset, extent.range.length});
    return platform::storage::FillVolumeDiskExtents(extents, out, outSize, returned);
}

BOOL DriveGeometryEx(const HandleObject& h, void* out, DWORD outSize, DWORD* returned) {
    if (h.type != HandleObject::Type::disk)
        return Fail(ERROR_INVALID_FUNCTION);
    // A non-512 size is only reported as the reason the card cannot be fused; the query still
    // answers, with the real size, e.g. 4096.
    const std::uint32_t sectorBytes = h.device->LogicalSectorBytes();
    if (sectorBytes != 512)
        platform::storage::ReportAccess(platform::storage::AccessNote::reason,
                                        "the card's sectors are " + std::to_string(sectorBytes) +
                                            " bytes long; only cards of 512-byte sectors can be fused");
    // The media type comes from the handle's removableMedia flag, not from the device.
    return platform::storage::FillDriveGeometryEx(h.device->SizeBytes(), h.removableMedia ? RemovableMedia : FixedMedia,
                                                  out, outSize, returned, sectorBytes);
}

} // namespace

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, void* /*inBuffer*/, DWORD /*inBufferSize*/,
                     void* outBuffer, DWORD outBufferSize, DWORD* bytesReturned, void* /*overlapped*/) {
    // Starts at 0 so that every failure, an unknown handle included, stores 0; bytesReturned may
    // be null and is then left alone.
    DWORD returned = 0;
    const HandleObject* h = platform::storage::LookupHandle(device);
    BOOL result = FALSE;
    if (h == nullptr)
        result = Fail(ERROR_INVALID_HANDLE);
    else if (ioControlCode == IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS)
        result = VolumeDiskExtents(*h, outBuffer, outBufferSize, &returned);
    else if (ioControlCode == IOCTL_DISK_GET_DRIVE_GEOMETRY_EX)
        result = DriveGeometryEx(*h, outBuffer, outBufferSize, &returned);
    else
        result = Fail(ERROR_INVALID_FUNCTION);
    if (bytesReturned != nullptr)
        *bytesReturned = returned;
    return result;
}

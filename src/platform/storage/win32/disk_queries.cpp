#include "platform/storage/win32/disk_queries.h"

#include "platform/storage/win32/system_calls.h"
#include "platform/text/wide_format.h"

#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace platform::storage {
namespace {

// Room for the extents of a volume on one disk, the usual case; the query
// tells how many more there are.
constexpr DWORD kFirstExtents = 1;
// A volume on more disks than this is not believed.
constexpr DWORD kMostExtents = 4096;

std::string Trimmed(const char* text) {
    std::string s(text);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    const std::size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}

} // namespace

QueryHandle::QueryHandle(const std::u16string& path) : m_handle(Windows().Open(path, 0, 0)) {}

QueryHandle::~QueryHandle() {
    if (m_handle != INVALID_HANDLE_VALUE)
        Windows().Close(m_handle);
}

DeviceNames NamesOf(HANDLE disk) {
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    alignas(STORAGE_DEVICE_DESCRIPTOR) char buffer[1024] = {};
    DWORD returned = 0;
    if (!Windows().Control(disk, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer, sizeof buffer - 1,
                           &returned))
        return {};
    const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer);
    // Each text is NUL-ended inside what the query returned; the buffer's
    // last byte stays NUL whatever the device sent.
    auto text = [&](DWORD offset) {
        return offset == 0 || offset >= returned ? std::string() : Trimmed(buffer + offset);
    };
    DeviceNames names;
    for (const DWORD offset : {descriptor->VendorIdOffset, descriptor->ProductIdOffset}) {
        const std::string part = text(offset);
        if (!part.empty())
            names.maker += (names.maker.empty() ? "" : " ") + part;
    }
    names.serial = text(descriptor->SerialNumberOffset);
    return names;
}

std::optional<std::vector<VolumeExtent>> ExtentsOf(const std::u16string& volume) {
    const QueryHandle handle(volume);
    if (handle.Get() == INVALID_HANDLE_VALUE)
        return std::nullopt;
    constexpr std::size_t kHeader = offsetof(VOLUME_DISK_EXTENTS, Extents);
    DWORD room = kFirstExtents;
    std::vector<std::byte> record;
    for (;;) {
        record.assign(kHeader + room * sizeof(DISK_EXTENT), std::byte{0});
        DWORD returned = 0;
        if (Windows().Control(handle.Get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, record.data(),
                              static_cast<DWORD>(record.size()), &returned))
            break;
        DWORD count = 0;
        std::memcpy(&count, record.data(), sizeof count);
        if (::GetLastError() != ERROR_MORE_DATA || count <= room || count > kMostExtents)
            return std::nullopt;
        room = count;
    }
    DWORD count = 0;
    std::memcpy(&count, record.data(), sizeof count);
    std::vector<VolumeExtent> extents;
    for (DWORD i = 0; i < count && i < room; ++i) {
        DISK_EXTENT extent{};
        std::memcpy(&extent, record.data() + kHeader + i * sizeof(DISK_EXTENT), sizeof extent);
        extents.push_back(VolumeExtent{volume, extent.DiskNumber, static_cast<ULONGLONG>(extent.StartingOffset.QuadPart),
                                       static_cast<ULONGLONG>(extent.ExtentLength.QuadPart)});
    }
    return extents;
}

std::vector<VolumeExtent> AllVolumeExtents() {
    std::vector<VolumeExtent> all;
    for (const std::u16string& volume : Windows().VolumeNames())
        if (const auto extents = ExtentsOf(volume))
            all.insert(all.end(), extents->begin(), extents->end());
    return all;
}

std::optional<std::vector<DWORD>> SystemDisks() {
    const std::u16string volume = Windows().WindowsVolume();
    if (volume.empty())
        return std::nullopt;
    const auto extents = ExtentsOf(volume);
    if (!extents || extents->empty())
        return std::nullopt;
    std::vector<DWORD> disks;
    for (const VolumeExtent& extent : *extents)
        disks.push_back(extent.disk);
    return disks;
}

std::string SystemDiskRefusal(DWORD number) {
    const std::optional<std::vector<DWORD>> systemDisks = SystemDisks();
    if (!systemDisks)
        return "the disk that holds Windows cannot be found: nothing is written";
    if (std::find(systemDisks->begin(), systemDisks->end(), number) != systemDisks->end())
        return "disk " + std::to_string(number) + " holds Windows: nothing is written";
    return {};
}

std::u16string DiskPath(DWORD number) {
    return text::Format(u"\\\\.\\PhysicalDrive%u", static_cast<unsigned>(number));
}

std::optional<DWORD> DiskNumberOf(HANDLE handle) {
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    if (!Windows().Control(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned) ||
        number.DeviceType != FILE_DEVICE_DISK || number.PartitionNumber != 0)
        return std::nullopt;
    return number.DeviceNumber;
}

std::optional<DiskIdentity> IdentityOf(HANDLE disk, ULONGLONG sizeBytes) {
    const std::optional<DWORD> number = DiskNumberOf(disk);
    if (!number)
        return std::nullopt;
    return DiskIdentity{*number, sizeBytes, NamesOf(disk).serial};
}

std::optional<DiskGeometry> GeometryOf(HANDLE disk) {
    DISK_GEOMETRY_EX geometry{};
    DWORD returned = 0;
    if (!Windows().Control(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof geometry, &returned))
        return std::nullopt;
    return DiskGeometry{static_cast<ULONGLONG>(geometry.DiskSize.QuadPart), geometry.Geometry.BytesPerSector};
}

} // namespace platform::storage

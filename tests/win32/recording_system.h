// A recording stand-in for the Windows calls of the storage layer (wine has
// no raw disks, volume locks or card readers): volumes and disks answered
// from a table, every call on a volume logged. Disk 0 holds Windows (volume
// S); disk 2 is a card of 16 MiB, a temporary file standing for its raw
// disk, with volumes A (P:, 10 MiB from 1 MiB) and B (Q:, the next 10 MiB);
// the letters are none that other tests give to image files.
// Handles are real ones (events for volumes, the file for the disk), so
// that no made-up value can meet a handle of the process.
#pragma once

#include "card_image.h"
#include "platform/storage/win32/device_records.h"
#include "platform/storage/win32/system_calls.h"

#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace recording {

constexpr ULONGLONG kMiB = 1 << 20;

struct Volume {
    std::string name;  // in the log
    char letter = 0;   // 0: mounted on no letter
    UINT driveType = DRIVE_REMOVABLE;
    std::vector<platform::storage::ExtentRecord> extents;
    DWORD openError = 0;      // opening it fails with this (ERROR_NOT_READY: an empty slot)
    int lockRefusals = 0;     // tries refused before a lock is granted; -1: never granted
    DWORD lockOpenError = 0;  // opening it for locking (for writing) fails with this
    bool dismountRefused = false;
};

struct Disk {
    std::filesystem::path file;
    ULONGLONG sizeBytes = 16 * kMiB;
    DWORD bytesPerSector = 512;
    std::string serial = "CARD-0001";
    bool numberKnown = true;  // IOCTL_STORAGE_GET_DEVICE_NUMBER answers
    bool writeProtected = false;  // the card's lock switch is on
    // The reader's count of media put in (IOCTL_STORAGE_CHECK_VERIFY2);
    // none where its driver keeps no count.
    std::optional<ULONG> mediaChanges = 1;
    DWORD ejectError = 0;  // the reader refuses to eject the medium with this
};

class RecordingSystem final : public platform::storage::SystemCalls {
public:
    RecordingSystem() {
        volumes = {
            {"S", 'C', DRIVE_FIXED, {{0, kMiB, 100 * kMiB}}, 0, 0},
            {"A", 'P', DRIVE_REMOVABLE, {{2, kMiB, 10 * kMiB}}, 0, 0},
            {"B", 'Q', DRIVE_REMOVABLE, {{2, 11 * kMiB, 10 * kMiB}}, 0, 0},
        };
        static int made = 0;  // each stand-in has a card of its own
        disks[2].file = TempFile("recorded_disk2_" + std::to_string(++made) + ".img");
        WriteFileBytes(disks[2].file, std::vector<std::uint8_t>(16 * kMiB, 0));
    }
    ~RecordingSystem() override {
        for (auto& [number, disk] : disks)
            std::filesystem::remove(disk.file);
    }

    std::vector<Volume> volumes;
    std::map<DWORD, Disk> disks;
    std::string windowsVolume = "S";  // empty: the system cannot say
    bool elevated = true;
    std::vector<std::string> log;
    int diskOpens = 0;  // opens of a disk for transfers (access other than 0)
    std::vector<DWORD> waits;

    std::vector<std::u16string> VolumeNames() override {
        std::vector<std::u16string> names;
        for (const Volume& volume : volumes)
            names.push_back(Name(volume));
        return names;
    }
    std::u16string WindowsVolume() override {
        return windowsVolume.empty() ? std::u16string() : std::u16string(windowsVolume.begin(), windowsVolume.end());
    }
    std::u16string MountPoints(const std::u16string& name) override {
        const Volume* volume = ByName(name);
        if (volume == nullptr || volume->letter == 0)
            return {};
        return {static_cast<char16_t>(volume->letter), u':', u'\\'};
    }
    UINT DriveType(char letter) override {
        for (const Volume& volume : volumes)
            if (volume.letter == letter)
                return volume.driveType;
        return DRIVE_NO_ROOT_DIR;
    }
    HANDLE Open(const std::u16string& path, DWORD access, DWORD flags) override {
        const std::string text(path.begin(), path.end());
        if (const auto number = DiskNumber(text)) {
            const auto disk = disks.find(*number);
            if (disk == disks.end())
                return Refuse(ERROR_FILE_NOT_FOUND);
            // As for volumes, only queries need no rights; asking a disk's
            // attributes is a query.
            const bool query = (access & ~static_cast<DWORD>(FILE_READ_ATTRIBUTES)) == 0;
            if (!elevated && !query)
                return Refuse(ERROR_ACCESS_DENIED);
            if (!query)
                ++diskOpens;
            const HANDLE handle = ::CreateFileW(disk->second.file.wstring().c_str(), access ? access : GENERIC_READ,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                flags & ~static_cast<DWORD>(FILE_FLAG_NO_BUFFERING), nullptr);
            if (handle != INVALID_HANDLE_VALUE)
                {
                Forget(handle);
                m_disks[handle] = *number;
            }
            return handle;
        }
        Volume* volume = ByPath(text);
        if (volume == nullptr)
            return Refuse(ERROR_FILE_NOT_FOUND);
        if (volume->openError != 0)
            return Refuse(volume->openError);
        if (!elevated && access != 0)  // only queries need no rights
            return Refuse(ERROR_ACCESS_DENIED);
        if (access & GENERIC_WRITE) {
            log.push_back("open " + volume->name);
            if (volume->lockOpenError != 0)
                return Refuse(volume->lockOpenError);
        }
        const HANDLE handle = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Forget(handle);
        m_volumes[handle] = volume->name;
        return handle;
    }
    BOOL Control(HANDLE device, DWORD code, const void*, DWORD, void* out, DWORD outSize, DWORD* returned) override {
        DWORD ignored = 0;
        DWORD* filled = returned ? returned : &ignored;
        if (const auto volume = m_volumes.find(device); volume != m_volumes.end())
            return VolumeControl(VolumeNamed(volume->second), code, out, outSize, filled);
        if (const auto disk = m_disks.find(device); disk != m_disks.end())
            return DiskControl(disk->second, code, out, outSize, filled);
        return Fail(ERROR_INVALID_FUNCTION);
    }
    BOOL Flush(HANDLE handle) override {
        log.push_back("flush");
        return ::FlushFileBuffers(handle);
    }
    void Close(HANDLE handle) override {
        if (const auto volume = m_volumes.find(handle); volume != m_volumes.end()) {
            if (m_logged.count(handle))
                log.push_back("close " + volume->second);
            m_volumes.erase(volume);
            m_logged.erase(handle);
        }
        m_disks.erase(handle);
        ::CloseHandle(handle);
    }
    bool Elevated() override { return elevated; }
    void Wait(DWORD milliseconds) override { waits.push_back(milliseconds); }

    Volume& VolumeNamed(const std::string& name) { return *ByName(std::u16string(name.begin(), name.end())); }

private:
    static HANDLE Refuse(DWORD error) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    static BOOL Fail(DWORD error) {
        SetLastError(error);
        return FALSE;
    }
    static std::u16string Name(const Volume& volume) { return std::u16string(volume.name.begin(), volume.name.end()); }
    static std::optional<DWORD> DiskNumber(const std::string& path) {
        const std::string prefix = "\\\\.\\PhysicalDrive";
        if (path.rfind(prefix, 0) != 0)
            return std::nullopt;
        return static_cast<DWORD>(std::stoul(path.substr(prefix.size())));
    }
    Volume* ByName(const std::u16string& name) {
        for (Volume& volume : volumes)
            if (Name(volume) == name)
                return &volume;
        return nullptr;
    }
    // A volume by its name, or by its letter's path ("\\?\e:").
    Volume* ByPath(const std::string& path) {
        for (Volume& volume : volumes) {
            if (volume.name == path)
                return &volume;
            if (volume.letter != 0 && path.size() == 6 && path.rfind("\\\\?\\", 0) == 0 && path[5] == ':' &&
                std::toupper(static_cast<unsigned char>(path[4])) == volume.letter)
                return &volume;
        }
        return nullptr;
    }
    BOOL VolumeControl(Volume& volume, DWORD code, void* out, DWORD outSize, DWORD* returned) {
        switch (code) {
        case IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS:
            return platform::storage::FillVolumeDiskExtents(volume.extents, out, outSize, returned);
        case FSCTL_LOCK_VOLUME:
            log.push_back("lock " + volume.name);
            MarkLogged(volume);
            if (volume.lockRefusals < 0)
                return Fail(ERROR_ACCESS_DENIED);
            if (volume.lockRefusals > 0) {
                --volume.lockRefusals;
                return Fail(ERROR_ACCESS_DENIED);
            }
            return TRUE;
        case FSCTL_DISMOUNT_VOLUME:
            log.push_back("dismount " + volume.name);
            return volume.dismountRefused ? Fail(ERROR_ACCESS_DENIED) : TRUE;
        default:
            return Fail(ERROR_INVALID_FUNCTION);
        }
    }
    BOOL DiskControl(DWORD number, DWORD code, void* out, DWORD outSize, DWORD* returned) {
        const Disk& disk = disks.at(number);
        switch (code) {
        case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX: {
            if (!platform::storage::FillDriveGeometryEx(disk.sizeBytes, RemovableMedia, out, outSize, returned))
                return FALSE;
            static_cast<DISK_GEOMETRY_EX*>(out)->Geometry.BytesPerSector = disk.bytesPerSector;
            return TRUE;
        }
        case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
            if (!disk.numberKnown)
                return Fail(ERROR_INVALID_FUNCTION);
            STORAGE_DEVICE_NUMBER device{FILE_DEVICE_DISK, number, 0};
            std::memcpy(out, &device, std::min<std::size_t>(outSize, sizeof device));
            *returned = sizeof device;
            return TRUE;
        }
        case IOCTL_STORAGE_QUERY_PROPERTY: {
            auto* descriptor = static_cast<STORAGE_DEVICE_DESCRIPTOR*>(out);
            std::memset(out, 0, outSize);
            const DWORD at = sizeof(STORAGE_DEVICE_DESCRIPTOR) + 8;
            std::memcpy(static_cast<char*>(out) + at, disk.serial.c_str(), disk.serial.size() + 1);
            descriptor->SerialNumberOffset = at;
            *returned = at + static_cast<DWORD>(disk.serial.size()) + 1;
            return TRUE;
        }
        case IOCTL_DISK_IS_WRITABLE:
            return disk.writeProtected ? Fail(ERROR_WRITE_PROTECT) : TRUE;
        case IOCTL_DISK_UPDATE_PROPERTIES:
            log.push_back("update properties");
            return TRUE;
        case IOCTL_STORAGE_CHECK_VERIFY2:
            if (!disk.mediaChanges || outSize < sizeof(ULONG))
                return Fail(ERROR_INVALID_FUNCTION);
            std::memcpy(out, &*disk.mediaChanges, sizeof(ULONG));
            *returned = sizeof(ULONG);
            return TRUE;
        case IOCTL_STORAGE_MEDIA_REMOVAL:
            log.push_back("allow removal");
            return TRUE;
        case IOCTL_STORAGE_EJECT_MEDIA:
            log.push_back("eject");
            return disk.ejectError != 0 ? Fail(disk.ejectError) : TRUE;
        default:
            return Fail(ERROR_INVALID_FUNCTION);
        }
    }
    // The code under test closes some handles itself (CloseHandle): a value
    // the system hands out again is a new handle.
    void Forget(HANDLE handle) {
        m_volumes.erase(handle);
        m_disks.erase(handle);
        m_logged.erase(handle);
    }
    // A volume handle opened for locking is closed in the log.
    void MarkLogged(const Volume& volume) {
        for (const auto& [handle, name] : m_volumes)
            if (name == volume.name)
                m_logged.insert(handle);
    }

    std::map<HANDLE, std::string> m_volumes;
    std::map<HANDLE, DWORD> m_disks;
    std::set<HANDLE> m_logged;
};

// Makes calls the storage layer's Windows calls from now on
// (recording_calls.cpp, which this test program links in place of the
// system's own); nullptr: a fresh stand-in at the next call.
void Install(std::unique_ptr<platform::storage::SystemCalls> calls);

// A test on a stand-in of its own, the calls in use for as long as it runs.
class RecordedTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto system = std::make_unique<RecordingSystem>();
        calls = system.get();
        Install(std::move(system));
    }
    void TearDown() override { Install(nullptr); }

    RecordingSystem* calls = nullptr;
};

} // namespace recording

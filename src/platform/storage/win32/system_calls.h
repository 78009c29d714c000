// The Windows calls the storage layer makes on volumes and physical disks,
// behind one interface so that a test program can link a recording
// stand-in in their place (wine has no raw disks, volume locks or card
// readers to try them on). Reads and writes are not among them: they go to whatever handle Open
// returned.
#pragma once

#include "platform/wintypes.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::storage {

class SystemCalls {
public:
    virtual ~SystemCalls() = default;
    // FindFirstVolumeW and FindNextVolumeW: every volume's name
    // ("\\?\Volume{...}"), without the trailing backslash.
    virtual std::vector<std::u16string> VolumeNames() = 0;
    // The name of the volume that holds the Windows directory; empty when
    // the system cannot say.
    virtual std::u16string WindowsVolume() = 0;
    // GetVolumePathNamesForVolumeNameW: where a volume is mounted ("E:\"),
    // joined by spaces; empty when it is mounted nowhere.
    virtual std::u16string MountPoints(const std::u16string& volume) = 0;
    // GetDriveTypeW of the letter's root ("E:\").
    virtual UINT DriveType(char letter) = 0;
    // CreateFileW of a volume or physical-disk path, shared for reading and
    // writing, OPEN_EXISTING; access 0 opens for queries only.
    virtual HANDLE Open(const std::u16string& path, DWORD access, DWORD flags) = 0;
    // DeviceIoControl without an overlapped record; a failure leaves its
    // error as the thread's last error.
    virtual BOOL Control(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD* returned) = 0;
    virtual BOOL Flush(HANDLE handle) = 0;
    virtual void Close(HANDLE handle) = 0;
    // Whether the process runs with the rights of an administrator.
    virtual bool Elevated() = 0;
    // Waits between two tries of a volume lock that was refused.
    virtual void Wait(DWORD milliseconds) = 0;
};

// The calls in use: the system's own (native_system_calls.cpp) in the
// program; a test program that stands in for the system links its own
// definition instead.
SystemCalls& Windows();

} // namespace platform::storage

// The objects behind the HANDLE values of the storage services: ordinary
// files.
#pragma once

#include "platform/storage/linux/disk_namespace.h"
#include "platform/wintypes.h"

#include <memory>
#include <vector>

namespace platform::storage {

struct HandleObject {
    bool canRead = false;
    bool canWrite = false;
    std::uint64_t position = 0;
    std::unique_ptr<RawDevice> device;
    bool wrote = false;  // written since the last flush
};

// Registers an open object; the handle stays valid until ReleaseHandle.
HANDLE RegisterHandle(std::unique_ptr<HandleObject> object);
// The object behind handle, or nullptr for a handle that is not open.
HandleObject* LookupHandle(HANDLE handle);
// Closes the object; false for a handle that is not open.
bool ReleaseHandle(HANDLE handle);

} // namespace platform::storage

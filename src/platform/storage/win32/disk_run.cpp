// A fusing run on one disk. Windows: each transfer opens the physical disk
// through the system, so the run keeps nothing open.
#include "platform/storage/disk_run.h"

namespace platform::storage {

DiskRun::DiskRun(int /*diskNumber*/) {}

DiskRun::~DiskRun() = default;

} // namespace platform::storage

// A fusing run on one disk: the disk namespace keeps the run's devices open.
#include "platform/storage/disk_run.h"

#include "platform/storage/linux/disk_namespace.h"

namespace platform::storage {

DiskRun::DiskRun(int diskNumber) { DiskNamespace::Current().BeginRun(diskNumber); }

DiskRun::~DiskRun() { DiskNamespace::Current().EndRun(); }

} // namespace platform::storage

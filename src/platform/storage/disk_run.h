// One fusing run on one physical disk, for as long as the object lives.
//
// On Linux the disk is opened once per mode (for the read-back, and for the
// writes) on its first transfer in that mode, and that device serves every
// later transfer of the run: the sector transfer still opens, positions,
// moves and closes a handle for each run of sectors, with every check of an
// open made each time, but no transfer reopens the device or asks again for
// what cannot change during the run (its size). On Windows every transfer
// opens the disk through the system, as without a run.
#pragma once

namespace platform::storage {

class DiskRun {
public:
    explicit DiskRun(int diskNumber);
    ~DiskRun();
    DiskRun(const DiskRun&) = delete;
    DiskRun& operator=(const DiskRun&) = delete;
};

} // namespace platform::storage

// A fusing run's hold on its card, for as long as the run lasts: the card
// must still be the one the drive check found, nothing of the system probes
// or mounts it while it is written, and when the run is over the system
// learns of what changed on it. Linux holds a BSD lock on the disk's node,
// opens the disk once per mode for all the run's transfers (each still
// checked as it opens, and each write against what is in use at that
// moment), and re-reads the partition table after a run that wrote into
// the card's first MiB; Windows opens the disk once for the run (checked
// against the drive check as it opens), locks and dismounts the card's
// volumes that the run's writes reach and keeps them so until the run ends,
// and tells the system of a new partition table before it lets them go.
#pragma once

#include <memory>
#include <string>

namespace platform::storage {

class CardHold {
public:
    explicit CardHold(int diskNumber);
    ~CardHold();
    CardHold(const CardHold&) = delete;
    CardHold& operator=(const CardHold&) = delete;

    // Ends the hold before the object goes. Returns a notice for the
    // operator, empty when there is nothing to tell: the card's new
    // partition table could not be read while its partitions are in use.
    std::u16string Release();

private:
    bool m_held = true;
};

} // namespace platform::storage

// A fusing run's hold on its card, for as long as the run lasts: the card
// must still be the one the drive check found, nothing of the system probes
// or mounts it while it is written, and when the run is over the system
// learns of what changed on it. Linux holds a BSD lock on the disk's node
// and re-reads the partition table after a run that wrote into the card's
// first MiB; Windows locks and dismounts the card's volumes that the run's
// writes reach, and keeps them so until the run ends.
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

// Letters that name one card each: a card with several partitions has a
// letter for each, and two runs must never write the same card at once.
#include "platform/storage/drives.h"

#include <algorithm>

namespace platform::storage {

std::vector<char> OneLetterPerDisk(const std::vector<char>& letters) {
    std::vector<char> kept;
    std::vector<int> taken;
    for (const char letter : letters) {
        const std::vector<int> disks = DisksOf(letter);
        if (std::any_of(disks.begin(), disks.end(),
                        [&](int disk) { return std::find(taken.begin(), taken.end(), disk) != taken.end(); }))
            continue;
        taken.insert(taken.end(), disks.begin(), disks.end());
        kept.push_back(letter);
    }
    return kept;
}

} // namespace platform::storage

// One fusing run on a card, from START until the run ends, as the storage
// services see it. While it lives, a disk that the process may open only
// with the system's permission is opened with it once, and every open of
// the run reuses that permission, so the operator is asked at most once per
// run. Before the run's first write, file systems of the card that the
// desktop mounted and that the run's writes overlap are unmounted; what
// cannot be unmounted stays in use and refuses the writes into it.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::storage {

// Bytes of a disk that a run writes.
struct WriteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

class CardRun {
public:
    CardRun();
    ~CardRun();
    CardRun(const CardRun&) = delete;
    CardRun& operator=(const CardRun&) = delete;

    // Called once the card is known, before the first write to disk `diskNumber`.
    void PrepareWrites(int diskNumber, const std::vector<WriteRange>& writes);
};

} // namespace platform::storage

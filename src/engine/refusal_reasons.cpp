/*
 * Turns a failed layout check into a message naming the check and the numbers it compared, or an
 * empty string when everything fits. Each reason function builds its conditions in the order the
 * plan meets them and reports the first that does not hold. The bootloader and kernel functions
 * check BL1 on its own before their other conditions. The root file-system function checks the
 * eFuse bound before looking for overlaps with earlier areas.
 */
#include "engine/refusal_reasons.h"

#include "engine/run_plan.h"

namespace engine {

namespace {

using std::to_string;

// One condition of a layout check and what the operator is told when it
// does not hold; the first that fails is the reason.
struct Condition {
    bool holds;
    std::string reason;
};

// Every condition's message is built before the loop runs, so nothing is saved by a condition
// failing early. An empty list returns an empty string, which means it fits.
std::string FirstFailing(std::initializer_list<Condition> conditions) {
    for (const Condition& condition : conditions)
        if (!condition.holds)
            return condition.reason;
    return {};
}

std::string Sectors(std::uint64_t first, std::uint64_t count) {
    // The last sector is inclusive: first 100 and count 16 give "sectors 100 to 115".
    return "sectors " + to_string(first) + " to " + to_string(first + count - 1);
}

// BL1, below the SDHC reserve and the eFuse area, lies on the card.
Condition Bl1OnCard(const CardLayout& layout) {
    return {layout.Bl1Fits(), "BL1 check: the card's " + to_string(layout.totalSectors) +
                                  " sectors do not hold the eFuse area (" + to_string(layout.efuseSectors) +
                                  " sectors), BL1 (" + to_string(layout.bl1Sectors) + ") and the SDHC reserve (" +
                                  to_string(layout.sdhcReserve) + ")"};
}

Condition BeforeEfuse(const char* check, const CardLayout& layout, std::uint32_t start, std::uint64_t sectors) {
    // The sum is made in 64 bits so a start near the top of the 32-bit range cannot wrap. For
    // example, start 1000, 16 sectors, 1 eFuse sector and a 1017-sector card give 1017 <= 1017,
    // which holds.
    return {std::uint64_t{start} + sectors + layout.efuseSectors <= layout.totalSectors,
            std::string(check) + ": " + Sectors(start, sectors) + " run into the eFuse area, which begins at sector " +
                to_string(std::uint64_t{layout.totalSectors} - layout.efuseSectors)};
}

} // namespace

std::string WhyBootloaderDoesNotFit(const CardLayout& layout, std::uint64_t imageLength) {
    const std::uint32_t gap = layout.Bl2SlotSectors();
    // The BL2 conditions use Bl1Start and Bl2Start, so they are only built once BL1 is known to
    // fit.
    if (const std::string bl1 = FirstFailing({Bl1OnCard(layout)}); !bl1.empty())
        return bl1;
    return FirstFailing({
        {gap >= kBl2BlockSectors, "BL2 check: the bootloader partition (" + to_string(layout.bootloaderSectors) +
                                      " sectors) and the 32 sectors below BL1 are smaller than the " +
                                      to_string(kBl2BlockSectors) + "-sector BL2 block"},
        {layout.Bl1Start() >= gap, "BL2 check: the BL2 block would begin below sector 0"},
        {imageLength <= kBl2BlockBytes, "BL2 check: the bootloader image is " + to_string(imageLength) +
                                            " bytes, more than the BL2 block's " + to_string(kBl2BlockBytes)},
        BeforeEfuse("BL2 check", layout, layout.Bl2Start(), SectorCount(static_cast<std::uint32_t>(imageLength))),
    });
}

std::string WhyKernelDoesNotFit(const CardLayout& layout, std::uint64_t imageLength) {
    if (const std::string bl1 = FirstFailing({Bl1OnCard(layout)}); !bl1.empty())
        return bl1;
    // The kernel partition ends where the BL2 block begins, so Bl2Start must be at least
    // kernelSectors for it to start at or above sector 0.
    return FirstFailing({
        {layout.Bl1Start() >= layout.Bl2SlotSectors() &&
             layout.Bl2Start() >= layout.kernelSectors,
         "kernel check: the kernel partition would begin below sector 0"},
        {imageLength <= std::uint64_t{layout.kernelSectors} * kSectorSize,
         "kernel check: the kernel image is " + to_string(imageLength) + " bytes, more than its partition of " +
             to_string(layout.kernelSectors) + " sectors (" + to_string(std::uint64_t{layout.kernelSectors} * kSectorSize) +
             " bytes)"},
        BeforeEfuse("kernel check", layout, layout.KernelStart(), SectorCount(static_cast<std::uint32_t>(imageLength))),
    });
}

std::string WhyRootfsDoesNotFit(const CardLayout& layout, std::uint32_t start, std::uint64_t sectors,
                                const std::vector<AreaWrite>& earlier) {
    // Running past the eFuse area is reported before any overlap.
    if (const std::string past = FirstFailing({BeforeEfuse("rootfs check", layout, start, sectors)}); !past.empty())
        return past;
    // The ranges are half-open and compared in 64 bits. An area at 100 with 16 sectors and a
    // rootfs at 110 with 10 sectors overlap because 110 < 116 and 100 < 120. Areas with zero
    // sectors are skipped, and only the first overlap found is named.
    for (const AreaWrite& area : earlier)
        if (area.sectors > 0 && start < std::uint64_t{area.first} + area.sectors && area.first < std::uint64_t{start} + sectors)
            return "rootfs check: " + Sectors(start, sectors) + " overlap " + AreaName(area.area) + " at " +
                   Sectors(area.first, area.sectors);
    return {};
}

} // namespace engine

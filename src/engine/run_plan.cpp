#include "engine/run_plan.h"

#include "engine/refusal_reasons.h"
#include "engine/step_reporting.h"

#include <algorithm>

namespace engine {

namespace {

// The plan of one step, its checks made in the order in which the step
// itself would come upon them: the first refusal ends it, and a refused
// step has no areas, for it writes nothing.
class StepPlanner {
public:
    StepPlanner(const PlanInputs& inputs, const PlanInputs::Image& image, const TargetCheck& canWrite)
        : m_in(inputs), m_layout(inputs.layout), m_canWrite(canWrite) {
        m_plan.step = image.step;
        m_plan.imageLength = image.length;
        m_plan.identity = image.identity;
    }

    StepPlan Bootloader() {
        const std::uint64_t length = m_plan.imageLength;
        m_plan.rangeFrom = m_layout.Bl2Start();
        m_plan.rangeTo = m_layout.BootloaderRangeEnd();
        if (const char16_t* missing = MissingPartitionSize(m_in.partitionSizes))
            return Refuse(missing, false, "partition sizes check: a partition size is 0");
        // BL1 takes the image's first bytes: none to take.
        if (length == 0)
            return Refuse(kCanNotReadFile, false, "bootloader check: the bootloader image is empty");
        if (m_in.bl1Bytes == 0)
            return Refuse(kCanNotReadFile, false, "bootloader check: no SRAM size is chosen, so BL1 has no size");
        // BL1 is only written when BL2 can follow it whole and in its place:
        // a card left with a new BL1 and no matching BL2 would not boot.
        if (!m_layout.Bl2BlockFits(length))
            return Refuse(kCheckPartitionAndFileSize, true, WhyBootloaderDoesNotFit(m_layout, length));
        const std::uint32_t image = static_cast<std::uint32_t>(length);
        // BL1: the image's bytes up to the checksum, which takes the last four.
        const std::uint32_t bl1Data = m_in.bl1Bytes - kBl1ChecksumBytes;
        const std::uint32_t bl1Image = std::min(image, bl1Data);
        if (!Add({CardArea::bl1, m_layout.Bl1Start(), m_layout.bl1Sectors, bl1Image, bl1Data - bl1Image}))
            return RefuseTarget(m_layout.Bl1Start(), m_layout.bl1Sectors, false);
        if (!Add({CardArea::bl2, m_layout.Bl2Start(), kBl2BlockSectors, image, kBl2BlockBytes - image}))
            return RefuseTarget(m_layout.Bl2Start(), kBl2BlockSectors, true);
        return m_plan;
    }

    StepPlan Kernel() {
        const std::uint64_t length = m_plan.imageLength;
        const std::uint32_t image = static_cast<std::uint32_t>(length);
        const std::uint32_t sectors = SectorCount(image);
        m_plan.rangeFrom = m_layout.KernelStart();
        m_plan.rangeTo = m_layout.KernelStart() + sectors - 1;
        if (const char16_t* missing = MissingPartitionSize(m_in.partitionSizes))
            return Refuse(missing, false, "partition sizes check: a partition size is 0");
        if (length == 0)
            return Refuse(kCanNotReadFile, false, "kernel check: the kernel image is empty");
        // Inside its partition, off the BL2 block and BL1 above it; written
        // in chunks of one transfer buffer, as the root file system is.
        if (!m_layout.KernelFits(length))
            return Refuse(kCheckPartitionAndFileSize, true, WhyKernelDoesNotFit(m_layout, length));
        if (!m_canWrite(m_layout.KernelStart(), sectors))
            return RefuseTarget(m_layout.KernelStart(), sectors, true);
        AddChunks(m_plan.areas, CardArea::kernel, m_layout.KernelStart(), sectors, image);
        return m_plan;
    }

    StepPlan Rootfs(const std::vector<AreaWrite>& earlier) {
        const std::uint64_t length = m_plan.imageLength;
        if (!m_in.rootfsMapRefusal.empty())
            return Refuse(kCanNotReadFile, false, m_in.rootfsMapRefusal);
        if (length >= kRootfsLengthLimit)
            return Refuse(kCheckPartitionAndFileSize, false,
                          "rootfs check: the root file-system image is " + std::to_string(length) +
                              " bytes; at most " + std::to_string(kRootfsLengthLimit - 1) + " can be fused");
        // Every chunk is written whole: all of them must end before the eFuse
        // area and stay off what the bootloader and kernel steps write.
        const std::uint64_t chunks = (length + kChunkBytes - 1) / kChunkBytes;
        const std::uint64_t sectors = chunks * kChunkSectors;
        if (chunks == 0)
            return m_plan;
        if (!m_layout.RootfsFits(m_in.rootfsStart, sectors, earlier))
            return Refuse(kCheckPartitionAndFileSize, false,
                          WhyRootfsDoesNotFit(m_layout, m_in.rootfsStart, sectors, earlier));
        if (!m_canWrite(m_in.rootfsStart, sectors))
            return RefuseTarget(m_in.rootfsStart, sectors, false);
        if (m_in.rootfsMap == nullptr) {
            AddChunks(m_plan.areas, CardArea::rootfs, m_in.rootfsStart, sectors, length);
            return m_plan;
        }
        // With a map, each mapped range in chunks of its own: the card
        // between ranges is left as it is.
        m_plan.map = *m_in.rootfsMap;
        for (const ImageRange& range : m_in.rootfsMap->ranges)
            AddChunks(m_plan.areas, CardArea::rootfs, m_in.rootfsStart + static_cast<std::uint32_t>(range.offset / kSectorSize),
                      (range.length + kSectorSize - 1) / kSectorSize, range.length);
        return m_plan;
    }

private:
    StepPlan Refuse(const char16_t* message, bool rangeShown, std::string why) {
        m_plan.areas.clear();  // a refused step writes nothing
        m_plan.refusal = StepRefusal{message, rangeShown, std::move(why)};
        return m_plan;
    }
    // The card cannot take a write there: the system's disk, a part of the
    // card in use that the run leaves in place, or a locked card.
    StepPlan RefuseTarget(std::uint32_t first, std::uint64_t sectors, bool rangeShown) {
        return Refuse(kCanNotWriteImageFile, rangeShown,
                      "card check: sectors " + std::to_string(first) + " to " + std::to_string(first + sectors - 1) +
                          " lie on a disk or in a part of the card that cannot be written now (the system's disk, "
                          "a file system in use that the run leaves mounted, or a read-only card)");
    }
    // Adds the area when its target can be written.
    bool Add(const AreaWrite& area) {
        if (!m_canWrite(area.first, area.sectors))
            return false;
        m_plan.areas.push_back(area);
        return true;
    }

    const PlanInputs& m_in;
    const CardLayout& m_layout;
    const TargetCheck& m_canWrite;
    StepPlan m_plan;
};

} // namespace

void AddChunks(std::vector<AreaWrite>& areas, CardArea area, std::uint32_t first, std::uint64_t sectors,
               std::uint64_t imageBytes, const char* piece) {
    for (std::uint64_t offset = 0; offset < sectors; offset += kChunkSectors) {
        const std::uint32_t chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkSectors, sectors - offset));
        const std::uint64_t left = imageBytes > offset * kSectorSize ? imageBytes - offset * kSectorSize : 0;
        const std::uint32_t bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, chunk * kSectorSize));
        areas.push_back({area, first + static_cast<std::uint32_t>(offset), chunk, bytes, chunk * kSectorSize - bytes, piece});
    }
}

const char16_t* MissingPartitionSize(const std::uint32_t (&sizes)[3]) {
    // In the order the operator is told about them.
    static constexpr const char16_t* kMessages[] = {
        u"Insert Bootloader partition size",
        u"Insert Kernel partition size",
        u"Insert Rootfs partition size",
    };
    for (std::size_t i = 0; i < std::size(kMessages); ++i)
        if (sizes[i] == 0)
            return kMessages[i];
    return nullptr;
}

RunPlan MakeRunPlan(const PlanInputs& inputs, const TargetCheck& canWrite) {
    RunPlan plan;
    std::vector<AreaWrite> earlier;
    for (const PlanInputs::Image& image : inputs.images) {
        StepPlanner planner(inputs, image, canWrite);
        switch (image.step) {
        case ImageStep::bootloader:
            plan.steps.push_back(planner.Bootloader());
            break;
        case ImageStep::kernel:
            plan.steps.push_back(planner.Kernel());
            break;
        case ImageStep::rootfs:
            plan.steps.push_back(planner.Rootfs(earlier));
            break;
        case ImageStep::pieces:
            continue;  // a board's pieces are planned by the board (board_plan.h)
        }
        if (plan.steps.back().refusal)
            break;
        earlier.insert(earlier.end(), plan.steps.back().areas.begin(), plan.steps.back().areas.end());
    }
    return plan;
}

const StepPlan* RunPlan::Find(ImageStep step) const {
    for (const StepPlan& planned : steps)
        if (planned.step == step)
            return &planned;
    return nullptr;
}

const StepPlan* RunPlan::Refused() const {
    return !steps.empty() && steps.back().refusal ? &steps.back() : nullptr;
}

std::vector<platform::storage::WriteRange> RunPlan::Ranges() const {
    std::vector<platform::storage::WriteRange> ranges;
    for (const StepPlan& step : steps)
        for (const AreaWrite& area : step.areas)
            ranges.push_back({std::uint64_t{area.first} * kSectorSize, std::uint64_t{area.sectors} * kSectorSize});
    return ranges;
}

} // namespace engine

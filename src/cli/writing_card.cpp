#include "cli/writing_card.h"

#include "device/disk_sectors.h"
#include "engine/card_layout.h"
#include "engine/run_plan.h"

namespace cli {

namespace {

// The step an area belongs to, as the progress line names it.
const char* StepOf(engine::CardArea area) {
    static constexpr const char* kSteps[] = {"bootloader", "bootloader", "kernel", "rootfs", "pieces"};
    return kSteps[static_cast<int>(area)];
}

} // namespace

bool WritingCard::MayWriteArea(std::uint32_t first, std::uint64_t sectors) {
    return device::AreaMayBeWritten(m_session, m_diskNumber, first, sectors);
}

void WritingCard::HoldPlan(const engine::RunPlan* plan) {
    if (plan == nullptr || m_total != 0)
        return;
    if (m_record != nullptr)
        m_record->SetPlan(*plan);
    // Every area is written once and read back once.
    for (const engine::StepPlan& step : plan->steps)
        for (const engine::AreaWrite& area : step.areas)
            m_total += 2 * std::uint64_t{area.sectors} * engine::kSectorSize;
}

void WritingCard::Moved(engine::CardArea area, std::uint32_t sectors) {
    m_moved += std::uint64_t{sectors} * engine::kSectorSize;
    m_report.Moved(StepOf(area), m_moved, m_total > m_moved ? m_total : m_moved);
}

int WritingCard::WriteArea(const engine::AreaWrite& write, const std::uint8_t* buffer) {
    if (m_moved == 0)
        m_report.Moved(StepOf(write.area), 0, m_total);
    const device::SectorWrite written = device::WriteDiskSectors(m_session, m_diskNumber, write.first, write.sectors, buffer);
    if (!written.done)
        return 0;
    if (written.sectorsWritten != write.sectors) {
        m_report.MessageBox(device::ShortWriteMessage(written.sectorsWritten), u"ERROR");
        return 0;
    }
    Moved(write.area, write.sectors);
    return 1;
}

int WritingCard::ReadArea(const engine::AreaWrite& write, std::uint32_t count, std::uint8_t* buffer) {
    if (!device::ReadDiskSectors(m_session, m_diskNumber, write.first, count, buffer))
        return 0;
    if (m_record != nullptr)
        m_record->ReadBack(write, count, buffer);
    // The area counts whole once read back (BL2 reads back only the
    // image's sectors of its block), so that a completed run shows 100 %.
    Moved(write.area, write.sectors);
    return 1;
}

// Neither the record's digest of the area nor the progress counts it twice.
int WritingCard::ReadAgain(const engine::AreaWrite& part, std::uint8_t* buffer) {
    return device::ReadDiskSectors(m_session, m_diskNumber, part.first, part.sectors, buffer) ? 1 : 0;
}

bool WritingCard::ReadCardSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) {
    return device::ReadDiskSectors(m_session, m_diskNumber, first, count, buffer) != 0;
}

} // namespace cli

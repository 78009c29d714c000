#include "cli/card_areas.h"

#include "device/disk_sectors.h"
#include "engine/card_layout.h"
#include "engine/transfer_buffers.h"

#include <cstring>

namespace cli {

using engine::kSectorSize;

AreaRecord& CardAreas::Record(const engine::AreaWrite& write, const BYTE* buffer) {
    // The chunks of the root file system, or of a kernel larger than one
    // transfer, add up to one area.
    const bool nextChunk = !m_areas.empty() && m_areas.back().area == write.area && m_areas.back().piece == write.piece;
    if (!nextChunk) {
        m_areas.push_back(AreaRecord{write.area, write.piece});
        m_areas.back().first = write.first;
    }
    AreaRecord& record = m_areas.back();
    if (record.writes == 0 || write.first != record.last + 1)
        ++record.ranges;
    record.last = write.first + write.sectors - 1;
    record.sectors += write.sectors;
    record.writes += 1;
    record.imageBytes += write.imageBytes;
    record.fillBytes += write.fillBytes;
    if (write.area == engine::CardArea::bl1) {
        const DWORD at = write.sectors * kSectorSize - engine::kBl1ChecksumBytes;
        for (DWORD byte = 0; byte < engine::kBl1ChecksumBytes; ++byte)
            record.checksum |= DWORD{buffer[at + byte]} << (8 * byte);
    }
    return record;
}

void CardAreas::Compare(AreaRecord& record, const engine::AreaWrite& write, const BYTE* buffer) {
    if (record.firstDifference)
        return;  // the area already differs at an earlier sector
    if (!device::ReadDiskSectors(m_session, m_diskNumber, write.first, write.sectors, g_VerifyBuffer)) {
        record.firstDifference = write.first;
        record.unreadable = true;
        return;
    }
    if (m_record != nullptr)
        m_record->ReadBack(write, write.sectors, g_VerifyBuffer);
    for (DWORD sector = 0; sector < write.sectors; ++sector) {
        const DWORD at = sector * kSectorSize;
        if (std::memcmp(g_VerifyBuffer + at, buffer + at, kSectorSize) != 0) {
            record.firstDifference = write.first + sector;
            return;
        }
    }
}

bool CardAreas::MayWriteArea(std::uint32_t first, std::uint64_t sectors) {
    // A plan refuses what the real run would; a check reads whatever the
    // card holds, mounted or not.
    return m_mode == Mode::verify || device::AreaMayBeWritten(m_session, m_diskNumber, first, sectors);
}

void CardAreas::HoldPlan(const engine::RunPlan* plan) {
    if (plan == nullptr || m_planned)
        return;
    m_planned = true;
    if (const engine::StepPlan* rootfs = plan->Find(engine::ImageStep::rootfs))
        m_rootfsMap = rootfs->map;
    if (m_record != nullptr)
        m_record->SetPlan(*plan);
}

int CardAreas::WriteArea(const engine::AreaWrite& write, const std::uint8_t* buffer) {
    AreaRecord& record = Record(write, buffer);
    if (m_mode == Mode::verify)
        Compare(record, write, buffer);
    m_handedOver = buffer;
    m_handedOverFirst = write.first;
    return 1;
}

int CardAreas::ReadArea(const engine::AreaWrite& write, std::uint32_t count, std::uint8_t* buffer) {
    // The step reads back from the area it has just handed over (the whole
    // area, or a piece of it), never more sectors than that: it gets back
    // those bytes, so its own comparison holds.
    const std::size_t offset = std::size_t{write.first - m_handedOverFirst} * kSectorSize;
    std::memmove(buffer, m_handedOver + offset, std::size_t{count} * kSectorSize);
    return 1;
}

bool CardAreas::ReadCardSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) {
    return device::ReadDiskSectors(m_session, m_diskNumber, first, count, buffer) != 0;
}

} // namespace cli

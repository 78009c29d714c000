#include "cli/card_areas_dialog.h"

#include "engine/card_layout.h"

#include <cstring>

namespace cli {

using engine::kSectorSize;

AreaRecord& CCardAreasDlg::Record(const engine::AreaWrite& write, const BYTE* buffer) {
    const bool nextChunk = !m_areas.empty() && m_areas.back().area == write.area && write.area == engine::CardArea::rootfs;
    if (!nextChunk) {
        m_areas.push_back(AreaRecord{write.area});
        m_areas.back().first = write.first;
    }
    AreaRecord& record = m_areas.back();
    const ULONGLONG bytes = ULONGLONG{write.sectors} * kSectorSize;
    record.last = write.first + write.sectors - 1;
    record.writes += 1;
    record.imageBytes += write.imageBytes;
    if (write.area == engine::CardArea::bl1) {
        const DWORD at = write.sectors * kSectorSize - engine::kBl1ChecksumBytes;
        for (DWORD byte = 0; byte < engine::kBl1ChecksumBytes; ++byte)
            record.checksum |= DWORD{buffer[at + byte]} << (8 * byte);
        record.fillBytes += bytes - write.imageBytes - engine::kBl1ChecksumBytes;
    } else {
        record.fillBytes += bytes - write.imageBytes;
    }
    return record;
}

void CCardAreasDlg::Compare(AreaRecord& record, const engine::AreaWrite& write, const BYTE* buffer) {
    if (record.firstDifference)
        return;  // the area already differs at an earlier sector
    if (!ReadSectors(write.first, write.sectors, g_VerifyBuffer)) {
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

int CCardAreasDlg::WriteArea(const engine::AreaWrite& write, const BYTE* buffer) {
    // The run would be refused here, before anything reached the card.
    if (m_mode == Mode::plan && !MayWriteDisk())
        return 0;
    AreaRecord& record = Record(write, buffer);
    if (m_mode == Mode::verify)
        Compare(record, write, buffer);
    m_handedOver = buffer;
    return 1;
}

int CCardAreasDlg::ReadArea(const engine::AreaWrite&, DWORD count, BYTE* buffer) {
    // The step reads back from the area it has just handed over, never more
    // sectors than that: it gets back those bytes, so its own comparison holds.
    std::memmove(buffer, m_handedOver, std::size_t{count} * kSectorSize);
    return 1;
}

} // namespace cli

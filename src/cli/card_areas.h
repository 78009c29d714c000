// The card of a run that writes nothing: the run goes through the same drive
// check, plan and image steps as a fusing run, and each area of the plan
// that a step hands over to be written is taken here instead. A plan notes
// where it would go and what it would hold; a check of a card fused earlier
// reads those sectors from the card (unbuffered) and compares them with
// what the run would write. Either way the card is never opened for
// writing, and the step's own read-back gets back what it handed over.
#pragma once

#include "cli/card_record.h"
#include "engine/card_area.h"
#include "engine/image_map.h"
#include "engine/run_card.h"
#include "platform/storage/card_session.h"
#include "platform/wintypes.h"

#include <optional>
#include <vector>

namespace cli {

// One area of the run; the 8 MiB chunks of the root file system (and of a
// kernel larger than 8 MiB) are summed into one.
struct AreaRecord {
    engine::CardArea area;
    const char* piece = nullptr;  // a board piece's name
    DWORD first = 0, last = 0;  // first and last sector written
    DWORD writes = 0;           // chunks for the root file system, else 1
    DWORD ranges = 0;           // runs of sectors one after another (a map's ranges)
    ULONGLONG sectors = 0;      // sectors written
    ULONGLONG imageBytes = 0, fillBytes = 0;
    DWORD checksum = 0;         // BL1 only
    // Checking a card: the first sector that differs, or that could not be read.
    std::optional<DWORD> firstDifference;
    bool unreadable = false;

    bool Matches() const { return !firstDifference; }
};

class CardAreas : public engine::RunCard {
public:
    enum class Mode { plan, verify };
    // The card is disk `diskNumber`, read through the run's session;
    // record, when not null, gets what a check reads from the card.
    CardAreas(Mode mode, platform::storage::CardSession& session, int diskNumber, CardRecord* record = nullptr)
        : m_mode(mode), m_session(session), m_diskNumber(diskNumber), m_record(record) {}

    const std::vector<AreaRecord>& Areas() const { return m_areas; }
    // The map the root file system is written by, if any.
    const std::optional<engine::ImageMap>& RootfsMap() const { return m_rootfsMap; }

    bool WritesCard() const override { return false; }
    bool MayWriteArea(std::uint32_t first, std::uint64_t sectors) override;
    void HoldPlan(const engine::RunPlan* plan) override;
    int WriteArea(const engine::AreaWrite& write, const std::uint8_t* buffer) override;
    int ReadArea(const engine::AreaWrite& write, std::uint32_t count, std::uint8_t* buffer) override;
    bool ReadCardSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) override;

private:
    AreaRecord& Record(const engine::AreaWrite& write, const BYTE* buffer);
    void Compare(AreaRecord& record, const engine::AreaWrite& write, const BYTE* buffer);

    Mode m_mode;
    platform::storage::CardSession& m_session;
    int m_diskNumber;
    CardRecord* m_record;
    std::vector<AreaRecord> m_areas;
    std::optional<engine::ImageMap> m_rootfsMap;
    bool m_planned = false;
    const BYTE* m_handedOver = nullptr;
    DWORD m_handedOverFirst = 0;  // the sector its first byte goes to
};

} // namespace cli

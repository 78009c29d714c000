// The card of a fusing run started from the command line: each area written
// to the card's disk and read back from it, as the window's run does. After
// every area written or read back it tells the report how many bytes the
// run has moved of all its plan will move, and hands what was read back to
// the card's record.
#pragma once

#include "cli/card_record.h"
#include "cli/run_report.h"
#include "engine/run_card.h"
#include "platform/storage/card_session.h"

#include <cstdint>

namespace cli {

class WritingCard : public engine::RunCard {
public:
    // The card is disk `diskNumber`, written through the run's session;
    // record may be null (no --record).
    WritingCard(platform::storage::CardSession& session, int diskNumber, RunReport& report, CardRecord* record)
        : m_session(session), m_diskNumber(diskNumber), m_report(report), m_record(record) {}

    bool WritesCard() const override { return true; }
    bool MayWriteArea(std::uint32_t first, std::uint64_t sectors) override;
    void HoldPlan(const engine::RunPlan* plan) override;
    int WriteArea(const engine::AreaWrite& write, const std::uint8_t* buffer) override;
    int ReadArea(const engine::AreaWrite& write, std::uint32_t count, std::uint8_t* buffer) override;
    bool ReadCardSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) override;
    int ReadAgain(const engine::AreaWrite& part, std::uint8_t* buffer) override;

private:
    void Moved(engine::CardArea area, std::uint32_t sectors);

    platform::storage::CardSession& m_session;
    int m_diskNumber;
    RunReport& m_report;
    CardRecord* m_record;
    std::uint64_t m_moved = 0;
    std::uint64_t m_total = 0;  // what the run will move, from its plan
};

} // namespace cli

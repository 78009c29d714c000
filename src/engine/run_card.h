// The card as a fusing run reaches it: where its plan may write, the plan
// held while the run writes (nothing outside it is written meanwhile), and
// each area written and read back. The dialog writes and reads the card's
// sectors; a dry run or a check of a card fused earlier takes the areas
// instead and writes nothing.
#pragma once

#include "engine/card_area.h"
#include "engine/run_plan.h"

#include <cstdint>

namespace engine {

class RunCard {
public:
    virtual ~RunCard() = default;

    // False for a plan or a check: the run then neither unmounts the card's
    // file systems nor holds the card for writing.
    virtual bool WritesCard() const = 0;
    // Whether the plan may count on writing `sectors` sectors from `first`.
    virtual bool MayWriteArea(std::uint32_t first, std::uint64_t sectors) = 0;
    // The plan of the run under way, or null when it ends.
    virtual void HoldPlan(const RunPlan* plan) = 0;
    // Puts the area on the card from buffer; nonzero when it did.
    virtual int WriteArea(const AreaWrite& write, const std::uint8_t* buffer) = 0;
    // Reads `count` sectors from the area's first one into buffer.
    virtual int ReadArea(const AreaWrite& write, std::uint32_t count, std::uint8_t* buffer) = 0;
    // The card's sectors as they are before the run writes them (a piece
    // that keeps bytes the card holds); false when they cannot be read.
    virtual bool ReadCardSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) {
        (void)first, (void)count, (void)buffer;
        return false;
    }
    // The last pass's read of `part`, sectors of an area already read back
    // (last_pass.h): no second read-back of the area, for a face that counts them.
    virtual int ReadAgain(const AreaWrite& part, std::uint8_t* buffer) { return ReadArea(part, part.sectors, buffer); }
};

// The card holds a run's plan for as long as the hold lasts, however it
// ends (a file error raised by an image leaves the run too).
class RunPlanHold {
public:
    RunPlanHold(RunCard& card, const RunPlan& plan) : m_card(card) { m_card.HoldPlan(&plan); }
    RunPlanHold(const RunPlanHold&) = delete;
    RunPlanHold& operator=(const RunPlanHold&) = delete;
    ~RunPlanHold() { m_card.HoldPlan(nullptr); }

private:
    RunCard& m_card;
};

} // namespace engine

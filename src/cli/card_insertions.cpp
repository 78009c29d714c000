/*
 * Finds the cards in the machine and decides which insertions a watch starts a run for.
 * PresentCards keeps each card letter the system can describe. CardInsertions remembers one
 * insertion per device; Take returns a card only when its insertion differs from the remembered
 * one and its device has no run under way.
 */
#include "cli/card_insertions.h"

#include "platform/storage/drives.h"

namespace cli {

using platform::storage::CardFacts;

std::vector<CardFacts> PresentCards() {
    std::vector<CardFacts> cards;
    for (const char letter : platform::storage::CardLetters())
        if (auto facts = platform::storage::DescribeCard(letter))
            cards.push_back(std::move(*facts));
    return cards;
}

CardInsertions::CardInsertions(const std::vector<CardFacts>& present) {
    for (const CardFacts& card : present)
        m_taken[card.device] = card.insertion;
}

std::vector<CardFacts> CardInsertions::Take(const std::vector<CardFacts>& present,
                                            const std::function<bool(const std::string&)>& underWay) {
    std::vector<CardFacts> taken;
    for (const CardFacts& card : present)
        if (m_taken[card.device] != card.insertion && !underWay(card.device)) {
            // The insertion is noted only when taken, so a card passed over for a running disk is
            // looked at again by a later Take once that run has ended.
            m_taken[card.device] = card.insertion;
            taken.push_back(card);
        }
    return taken;
}

} // namespace cli

// Which cards the watch starts a run for. An insertion is known by what the
// system tells apart (card_facts.h): a card present as the watch starts is
// never touched, and each insertion after it is taken once, however many
// notices it raises. A disk with a run under way is never started again,
// whatever its insertion looks like meanwhile (the run itself rewrites the
// card, and the operator may swap it): what is in it then is left for a
// later look, and taken once that run is over.
#pragma once

#include "platform/storage/card_facts.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cli {

// The cards in the machine now, one per disk as --card all takes them.
std::vector<platform::storage::CardFacts> PresentCards();

class CardInsertions {
public:
    CardInsertions() = default;
    // The cards present as the watch starts.
    explicit CardInsertions(const std::vector<platform::storage::CardFacts>& present);

    // Of the cards present now, those to start a run for, each taken from
    // now on; underWay tells whether a disk (a card's device) has a run
    // under way.
    std::vector<platform::storage::CardFacts> Take(const std::vector<platform::storage::CardFacts>& present,
                                                   const std::function<bool(const std::string&)>& underWay);

private:
    // Each disk's last insertion, present at the start or already taken:
    // one a disk, so that a station that runs all day keeps no more of the
    // cards it has seen than it has disks.
    std::map<std::string, std::string> m_taken;
};

} // namespace cli

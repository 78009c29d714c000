// "strovane fuse --card F --card G ..." (or --card all): the same run on
// several cards at once, each card in a process of its own.
#pragma once

#include "cli/card_lines.h"
#include "cli/fuse_options.h"
#include "cli/shared_unpacking.h"
#include "cli/station_counts.h"

#include <memory>
#include <string>
#include <vector>

namespace cli {

// command is "fuse" or "verify"; args are the words after it, options what
// they say. Returns the exit status: 0 when every card is done.
int RunSeveralCards(const std::string& command, const std::vector<std::string>& args, const FuseOptions& options,
                    StationCounts& counts);

// The words of one card's run: the command, the arguments shared by all
// cards, and the card's --card.
std::vector<std::string> CardWords(const std::string& command, const std::vector<std::string>& shared, char letter,
                                   const CardLines& lines);

// Adds to a card's words the feeds of its images (one unpacking each for
// all the cards started together); the streams to pass to its run, in the
// order the words number them.
std::vector<const platform::process::ChildStream*> FeedWords(
    const std::vector<std::unique_ptr<SharedUnpacking>>& feeds, std::size_t card, std::vector<std::string>& words);

} // namespace cli

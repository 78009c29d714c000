// "strovane fuse --card F --card G ..." (or --card all): the same run on
// several cards at once, each card in a process of its own.
#pragma once

#include "cli/card_lines.h"
#include "cli/fuse_options.h"
#include "cli/station_counts.h"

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

} // namespace cli

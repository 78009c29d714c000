// "strovane fuse --watch": a station that fuses every card inserted while
// it runs, each in a process of its own, until it is interrupted.
#pragma once

#include "cli/fuse_options.h"
#include "cli/station_counts.h"

#include <string>
#include <vector>

namespace cli {

// args are the words after "fuse". Returns the exit status: 0 when every
// card inserted was done.
int WatchForCards(const std::vector<std::string>& args, const FuseOptions& options, StationCounts& counts);

} // namespace cli

// The exit statuses of `strovane fuse` and `strovane verify`, the same for a
// run on one card and for the summary of several.
#pragma once

namespace cli {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadArguments = 2;
constexpr int kExitNothingFused = 3;

} // namespace cli

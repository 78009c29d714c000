// The exit statuses of `strovane fuse`, `verify` and `probe`, the same for a
// run on one card and for the summary of several.
#pragma once

namespace cli {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadArguments = 2;
constexpr int kExitNothingFused = 3;
// The per-card record could not be written: the card was not written either,
// or its run's result is not on record.
constexpr int kExitNoRecord = 4;

} // namespace cli

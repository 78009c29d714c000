// The files "strovane fuse" writes besides the card: the --record file it
// appends to and the --save-settings file it replaces. Either is refused
// before anything is written when it is one of the other files of the run:
// an image, a card image file or card device, the file behind a loop device
// (which may be a card), the settings file loaded, or the other of the two. Files are told apart by device and inode, whatever
// names lead to them, so that a hard link or a second path to an image is
// found as surely as its own name.
#pragma once

#include "cli/command_settings.h"
#include "cli/fuse_options.h"

#include <string>

namespace cli {

// Why the lines of the record may not go to the --record file ("--record:
// ..."); empty when they may. A symbolic link or anything but a regular
// file is refused too (written_files.h). settings: the ones the run takes.
std::string RecordRefusal(const CommandSettings& settings, const FuseOptions& options);

// Why the --save-settings file is one of the other files of the run
// ("--save-settings: ..."); empty when it is none of them.
std::string SavedSettingsRefusal(const CommandSettings& settings, const FuseOptions& options);

} // namespace cli

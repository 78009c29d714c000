// Which card a drive letter names, told without the rights of an
// administrator: a program that is about to start again with those rights
// notes it, and the new program finds out whether the letter still names
// that very card, and not another one that was put in or took the letter
// meanwhile.
#pragma once

#include "platform/storage/win32/disk_queries.h"

#include <optional>

namespace platform::storage {

// The identity of the one disk the letter's volume lies on: its number, its
// size and, where the disk gives one, its serial number. An image drive's is
// its disk number and the image file's size. nullopt when the letter has no
// volume, or one spread over several disks, or the disk does not answer.
std::optional<DiskIdentity> LetterIdentity(char letter);

} // namespace platform::storage

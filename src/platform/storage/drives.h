// The drive letters the tool can fuse to, as the command line and the drive
// list see them: the system's letters, and image files given a letter with
// --drive L=PATH, which then stand in for a card. Text is UTF-8 here: it
// comes from the command line and goes to standard output.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::storage {

// Gives letter ('D'..'Z', either case) to an existing regular file, which
// becomes a disk of its own, never disk 0. Returns an error text, empty on
// success.
std::string AddImageDrive(char letter, const std::string& path);

// Reads the machine's drives again (a card may have come or gone).
void RefreshDrives();

// One line for a drive letter: the letter, the device or file, the disk
// number, the disk's size in sectors and what the system says the disk is.
// Empty when the letter has no volume.
std::string DescribeDrive(char letter);
// One line per letter that has a volume, D to Z.
std::vector<std::string> DescribeDrives();

// The letter of the card volume a device path names (/dev/sdb1, or a link
// to it such as /dev/disk/by-id/...): the volume itself, or for a whole
// disk its first letter; none when no letter names it.
std::optional<char> LetterOfDevice(const std::string& path);

// The loop devices set up over the file at path (by device and inode,
// whatever name set them up): such a file is a card's bytes. Empty for any
// other file, and on a system without loop devices.
std::vector<std::string> LoopDevicesOverFile(const std::string& path);

// The physical disks the volume of a letter lies on; empty when the letter
// has no volume.
std::vector<int> DisksOf(char letter);

// The letters of the list whose disks no earlier letter of it lies on.
std::vector<char> OneLetterPerDisk(const std::vector<char>& letters);

// The letters, D to Z, whose volume lies on a disk that can be a card
// (removable media, card readers, image drives): one letter per card, the
// first, since a card with several partitions has a letter for each.
std::vector<char> CardLetters();

} // namespace platform::storage

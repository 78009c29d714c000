// The system's disk service, UDisks2, on the system bus. It opens a block
// device for a process that has no rights to the device node, once polkit
// has allowed it (asking the user for a password where the policy says so),
// it unmounts the file systems that it mounted for the desktop, and it ejects
// a card's drive once the card is done. Devices
// are named by their kernel names ("sdb", "sdb1", "loop0").
#pragma once

#include "platform/storage/card_eject.h"

#include <string>

namespace platform::storage::udisks {

struct Failure {
    bool serviceMissing = false;  // no system bus, or no disk service on it
    std::string text;             // what the service said, with its error name
    std::string errorName;        // the bus's name of the error, where it gave one
};

struct Opened {
    int fd = -1;  // the caller owns it; -1 on failure
    Failure failure;
    // The policy refused the open: asking again would ask the user again.
    bool refusedByPolicy = false;
};

// Block.OpenDevice with mode "rw" (write) or "r", and the open(2) flags
// (O_DIRECT, O_CLOEXEC, O_EXCL) the descriptor is to have.
Opened OpenDevice(const std::string& kernelName, bool write, int flags);

// Whether the service lists the block device (polkit is not asked).
bool Knows(const std::string& kernelName, Failure* failure);

// Filesystem.Unmount; true when done.
bool Unmount(const std::string& kernelName, Failure* failure);

// Drive.Eject, then Drive.PowerOff, of the drive holding the block device,
// each where the drive allows it: what was done ("ejected", "powered off",
// both joined with ", "), and why a step the drive allows failed.
Ejection EjectDriveOf(const std::string& kernelName);

// The line that says why a device could not be used through the service:
// the service's own error; where no service answered, "install udisks2"
// only when the package is missing, else that its service does not answer
// (and, to a user who is not root, that root needs no service).
std::string Why(const Failure& failure);

} // namespace platform::storage::udisks

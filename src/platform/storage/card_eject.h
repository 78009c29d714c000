// Lets the system let go of a card that is done, where it offers that: the
// disk service ejects the medium and powers the drive off on Linux, the
// system ejects the volume's medium on Windows. Loop devices and image
// files have nothing to eject.
#pragma once

#include <string>

namespace platform::storage {

struct Ejection {
    std::string done;    // what was done ("ejected", "powered off"); empty when nothing
    std::string failed;  // why the system could not let go of the card; empty when it did or had nothing to do
};

Ejection EjectCard(char letter);

} // namespace platform::storage

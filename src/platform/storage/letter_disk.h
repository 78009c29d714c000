// The physical disk behind a drive letter, as the drive check asks for it:
// the letter's volume must lie on exactly one disk, and the process must
// have the rights that opening the volume asks for (on Linux, to its
// device node or through the system's disk service). When it cannot be
// told, the system's reasons are reported as access notes.
#pragma once

namespace platform::storage {

// letter is 'a' to 'z'; -1 when no disk can be told.
int DiskOfLetter(char letter);

} // namespace platform::storage

// Lines about the card access that the tool's own messages do not carry:
// what was done on the operator's behalf (a file system unmounted before a
// run wrote over it) and why a disk could not be opened or a file system not
// unmounted. The window has no place for them; the command line prints them.
#pragma once

#include <functional>
#include <string>

namespace platform::storage {

enum class AccessNote {
    done,    // something the storage services did for the run
    reason,  // why an open or an unmount failed; the failure's message follows
};

using AccessNoteSink = std::function<void(AccessNote kind, const std::string& line)>;

// Where the lines go; an empty sink drops them (the window).
void SetAccessNoteSink(AccessNoteSink sink);
void ReportAccess(AccessNote kind, const std::string& line);

// A card could not be opened for lack of the rights of an administrator (on
// Windows, where they can be had by starting the program again with them).
// With a sink, the line says how to go on; without one (the window), the
// refusal is noted, and the dialog offers to start again with those rights.
// Taking the note clears it: the dialog asks once for each refusal.
void ReportRightsRefusal(const std::string& line);
bool TakeRightsRefusal();

} // namespace platform::storage

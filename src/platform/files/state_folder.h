// Where the program keeps what must outlive a run on this machine (the undo
// files of capacity probes): a folder only its user can read, made when it
// is first needed. Root's is a fixed system folder, never one the
// environment names, so that nothing a user controls steers root's files;
// anyone else's is the user's own state folder.
#pragma once

#include <filesystem>
#include <string>

namespace platform::files {

// The folder `name` inside the program's state folder, made (mode 0700 on
// Linux) when it is not there; empty with *why set when it cannot be.
std::filesystem::path StateFolder(const std::string& name, std::string* why);

} // namespace platform::files

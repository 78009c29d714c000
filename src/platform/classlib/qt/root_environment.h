// What the window's toolkit takes from the environment that could make it
// load code or configuration a user chose: plugin folders, a style, the
// font configuration, the modules of a desktop theme. Root's window must
// not run such code (`sudo -E`, or any wrapper that keeps the caller's
// environment, would hand it to root), so for a process running as root
// these variables are dropped before the toolkit starts. The toolkit then
// loads its plugins from the system's own folders only.
#pragma once

namespace platform::classlib {

// For a process running as root, unsets those variables; for anyone
// else, changes nothing.
void DropUserChosenCodePaths();

} // namespace platform::classlib

// Where Linux loads libraries from: the loader's own paths, never the
// program's folder or the current one, so there is nothing to change.
#include "platform/process/process.h"

namespace platform::process {

void LoadLibrariesFromSystemOnly() {}

} // namespace platform::process

// Linux errno values turned into the system error codes callers of the
// storage services expect from GetLastError, so that "Error = %d," and the
// callers' tests see the same codes they would on the original system; and
// back, so that what is printed names the reason as Linux does.
#pragma once

#include "platform/wintypes.h"

namespace platform::storage {

// The error code for errno value err; ERROR_GEN_FAILURE for one without a
// closer match.
DWORD ErrorFromErrno(int err);

// The errno value the error code stands for (the first that maps to it), or
// 0 for a code no errno maps to.
int ErrnoOfError(DWORD error);

} // namespace platform::storage

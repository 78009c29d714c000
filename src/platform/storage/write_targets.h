// Whether the card refuses every write: asked before a probe or a run
// writes anything.
#pragma once

namespace platform::storage {

// The system keeps the whole disk read-only (an SD card's lock switch, as
// its reader reports it). Where the system tells this only at a write, no.
bool CardIsReadOnly(int diskNumber);

} // namespace platform::storage

/*
 * Keeps one process-wide sink for access notes; a rights refusal reported while no sink is set is
 * kept as a flag until TakeRightsRefusal reads it and clears it.
 */
#include "platform/storage/access_notes.h"

#include <utility>

namespace platform::storage {
namespace {

// Built on first call, so a sink set during another file's static initialization still finds it
// constructed.
AccessNoteSink& Sink() {
    static AccessNoteSink sink;
    return sink;
}

bool rightsRefused = false;

} // namespace

void SetAccessNoteSink(AccessNoteSink sink) { Sink() = std::move(sink); }

void ReportAccess(AccessNote kind, const std::string& line) {
    if (Sink())
        Sink()(kind, line);
}

void ReportRightsRefusal(const std::string& line) {
    if (Sink())
        Sink()(AccessNote::reason, line);
    else
        rightsRefused = true;
}

bool TakeRightsRefusal() { return std::exchange(rightsRefused, false); }

} // namespace platform::storage

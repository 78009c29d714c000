#include "platform/storage/access_notes.h"

namespace platform::storage {
namespace {

AccessNoteSink& Sink() {
    static AccessNoteSink sink;
    return sink;
}

} // namespace

void SetAccessNoteSink(AccessNoteSink sink) { Sink() = std::move(sink); }

void ReportAccess(AccessNote kind, const std::string& line) {
    if (Sink())
        Sink()(kind, line);
}

} // namespace platform::storage

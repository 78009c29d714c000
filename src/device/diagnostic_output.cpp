#include "device/diagnostic_output.h"

#include "platform/text/wide_format.h"

#include <cstdio>

namespace device {

namespace {
DiagnosticWriter& Writer() {
    static DiagnosticWriter writer;
    return writer;
}
} // namespace

void PrintDiagnostic(const char16_t* text) {
    if (Writer()) {
        Writer()(text);
        return;
    }
    const std::string utf8 = platform::text::ToUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    // Flushed at once: without a line end it would otherwise wait in the buffer.
    std::fflush(stdout);
}

void SetDiagnosticWriter(DiagnosticWriter writer) { Writer() = std::move(writer); }

} // namespace device

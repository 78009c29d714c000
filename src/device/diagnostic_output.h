// Diagnostics the operator of the windowed tool does not normally see:
// written to standard output as they are, without a line end.
#pragma once

#include <functional>
#include <string_view>

namespace device {

void PrintDiagnostic(const char16_t* text);

// Takes the diagnostics instead of standard output, for a program that
// writes lines of its own there and must know when a diagnostic left one
// open. Null: standard output again.
using DiagnosticWriter = std::function<void(std::u16string_view text)>;
void SetDiagnosticWriter(DiagnosticWriter writer);

} // namespace device

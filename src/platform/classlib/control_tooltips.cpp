/*
 * Keeps the one installed tooltip provider in a function-local static: setting replaces it,
 * getting returns it, and it stays empty until set.
 */
#include "platform/classlib/control_tooltips.h"

namespace platform::classlib {
namespace {
ControlToolTipProvider& Provider() {
    static ControlToolTipProvider provider;
    return provider;
}
} // namespace

void SetControlToolTipProvider(ControlToolTipProvider provider) { Provider() = std::move(provider); }
const ControlToolTipProvider& GetControlToolTipProvider() { return Provider(); }

} // namespace platform::classlib

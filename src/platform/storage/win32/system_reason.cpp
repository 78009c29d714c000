/*
 * Wraps the system's text for an error code and the number itself in parentheses, for the end of
 * an operator's line.
 */
#include "platform/storage/win32/system_reason.h"

#include "platform/classlib/system_error_text.h"
#include "platform/text/wide_format.h"

namespace platform::storage {

std::string SystemReason(DWORD error) {
    return "(" + text::ToUtf8(classlib::SystemErrorText(static_cast<LONG>(error))) + ", Error = " +
           std::to_string(error) + ")";
}

} // namespace platform::storage

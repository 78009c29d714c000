/*
 * While an AccessReasonsToDialog lives, each storage access note of kind reason is converted from
 * UTF-8 and appended to the dialog's m_accessReasons.
 */
#include "ui/access_reasons.h"

#include "platform/storage/access_notes.h"
#include "platform/text/wide_format.h"
#include "ui/VEXODlg.h"

AccessReasonsToDialog::AccessReasonsToDialog(CVEXODlg& dialog) {
    // The sink captures the dialog by reference, so the dialog must outlive this object.
    platform::storage::SetAccessNoteSink([&dialog](platform::storage::AccessNote kind, const std::string& line) {
        if (kind == platform::storage::AccessNote::reason)
            dialog.m_accessReasons.push_back(platform::text::FromUtf8(line));
    });
}

AccessReasonsToDialog::~AccessReasonsToDialog() { platform::storage::SetAccessNoteSink(nullptr); }

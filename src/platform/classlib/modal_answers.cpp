/*
 * Holds one process-wide message-box hook and one file-dialog hook in function-local statics built
 * on first use; setters move a hook in, and getters return a reference that stays empty until set.
 */
#include "platform/classlib/modal_answers.h"

namespace platform::classlib {
namespace {
MessageBoxHook& MessageBoxHookSlot() {
    static MessageBoxHook hook;
    return hook;
}
FileDialogHook& FileDialogHookSlot() {
    static FileDialogHook hook;
    return hook;
}
} // namespace

void SetMessageBoxHook(MessageBoxHook hook) { MessageBoxHookSlot() = std::move(hook); }
const MessageBoxHook& GetMessageBoxHook() { return MessageBoxHookSlot(); }
void SetFileDialogHook(FileDialogHook hook) { FileDialogHookSlot() = std::move(hook); }
const FileDialogHook& GetFileDialogHook() { return FileDialogHookSlot(); }

} // namespace platform::classlib

// Answerers for message boxes and file dialogs: set, a hook takes the place
// of the person at the screen, so that "strovane fuse" can turn every box
// into a line and give Load and Save their file, and tests can answer and
// record what the dialog asks. Unset, the real boxes and dialogs are shown.
#pragma once

#include "platform/wintypes.h"

#include <functional>
#include <string>

namespace platform::classlib {

struct MessageBoxCall {
    std::u16string text;
    std::u16string caption;
    UINT style = 0;
};
// Returns the button the box ends with (IDOK, ...).
using MessageBoxHook = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxHook(MessageBoxHook hook);
const MessageBoxHook& GetMessageBoxHook();

struct FileDialogCall {
    bool open = true;
    std::u16string defExt;
    std::u16string fileName;
    DWORD flags = 0;
    std::u16string filter;
};
struct FileDialogAnswer {
    int result = 2;            // IDOK or IDCANCEL
    std::u16string pathName;   // full path when IDOK
    // True: pathName is the file, as it stands. False: it is a name as the
    // operator types it, and gets the dialog's default extension when it
    // has none.
    bool exactName = false;
};
using FileDialogHook = std::function<FileDialogAnswer(const FileDialogCall&)>;
void SetFileDialogHook(FileDialogHook hook);
const FileDialogHook& GetFileDialogHook();

} // namespace platform::classlib

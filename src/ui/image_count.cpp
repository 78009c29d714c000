// The count of a compressed image's length, shown while it runs: gzip and
// bzip2 (and zstd written from a pipe) do not record the length of the image
// they hold, so the file is unpacked once whole before the run uses it. That
// takes seconds for a large root file system; meanwhile the progress box
// shows the share of the file counted, and the dialog repaints and moves.
#include "engine/step_reporting.h"
#include "ui/VEXODlg.h"

void CVEXODlg::ShowImageCount(const std::u16string&, int percent) {
    if (percent == m_nCountShown)
        return;
    // At the end the box is emptied, so that no share of a count is taken
    // for a share of the root file system written.
    m_nCountShown = percent < 100 ? percent : -1;
    m_strProgress = percent < 100 ? CString(engine::ProgressText(percent)) : CString();
    UpdateData(FALSE);
    UpdateWindow();
    PumpMessages();
}

// The count of a compressed image's length, shown while it runs: gzip and
// bzip2 (and zstd written from a pipe) do not record the length of the image
// they hold, so the file is unpacked once whole before the run uses it. That
// takes seconds for a large root file system; meanwhile the progress box
// shows the share of the file counted, and the dialog repaints and moves.
#include "ui/VEXODlg.h"

void CVEXODlg::WatchImageCounts() {
    for (CFile* image : {&m_fileBootloader, &m_fileKernel, &m_fileRootfs})
        image->SetCountProgress([this, image](ULONGLONG done, ULONGLONG total) {
            ShowImageCount(*image, total == 0 ? 100 : static_cast<int>(done * 100 / total));
        });
}

void CVEXODlg::ShowImageCount(const CFile&, int percent) {
    if (percent == m_nCountShown)
        return;
    // At the end the box is emptied, so that no share of a count is taken
    // for a share of the root file system written.
    m_nCountShown = percent < 100 ? percent : -1;
    if (percent < 100)
        m_strProgress.Format(u"  %d %%", percent);
    else
        m_strProgress.Empty();
    UpdateData(FALSE);
    UpdateWindow();
    PumpMessages();
}

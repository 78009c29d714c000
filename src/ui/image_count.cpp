// The count of a compressed image's length, shown while it runs: gzip and
// bzip2 (and zstd written from a pipe) do not record the length of the image
// they hold, so the file is unpacked once whole before the run uses it. That
// takes seconds for a large root file system. Meanwhile the window's title
// says what is counted and how far ("... - counting rootfs.img.gz: 42 %"),
// and the progress box stays empty, so that a share of the count is never
// taken for a share of the root file system written; the dialog repaints
// and moves. At the end the title is the window's own again.
#include "ui/VEXODlg.h"

#include "platform/text/wide_format.h"

#include <filesystem>

void CVEXODlg::ShowImageCount(const std::u16string& path, int percent) {
    if (percent == m_nCountShown)
        return;
    if (m_nCountShown < 0)
        GetWindowText(m_strTitleBeforeCount);
    m_nCountShown = percent < 100 ? percent : -1;
    if (percent < 100) {
        const std::u16string name = std::filesystem::path(path).filename().u16string();
        SetWindowText((m_strTitleBeforeCount.Str() + u" - counting " + name + u": " +
                       platform::text::FromUtf8(std::to_string(percent)) + u" %")
                          .c_str());
    } else {
        SetWindowText(m_strTitleBeforeCount.Str().c_str());
    }
    m_strProgress = CString();
    UpdateData(FALSE);
    UpdateWindow();
    PumpMessages();
}

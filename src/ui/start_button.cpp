// START, however the operator presses it (a click, Enter in any box, Space on
// the button): every box is taken in first, the way leaving a number box
// takes them in, so that the run uses what the dialog shows. The run begins
// with the drive check, which shows the members in the boxes again; without
// this, a start sector or a path typed since the last exchange would be
// put back to its old value and the run would fuse something else.
#include "device/probe_put_back.h"
#include "engine/step_reporting.h"
#include "platform/storage/card_session.h"
#include "platform/text/wide_format.h"
#include "ui/VEXODlg.h"

#include <utility>

namespace {

// The root file-system step lets the dialog handle messages between chunks.
// For as long as the run lasts, however it ends, the operator's input to the
// dialog is held off (the window still repaints and moves, shows a busy
// cursor and its controls look disabled), so that nothing can act on the
// card, settings, files or buffers of the run in progress.
class RunInProgress {
public:
    explicit RunInProgress(CWnd& dialog) : m_dialog(dialog) { m_dialog.BeginModalState(); }
    RunInProgress(const RunInProgress&) = delete;
    RunInProgress& operator=(const RunInProgress&) = delete;
    ~RunInProgress() { m_dialog.EndModalState(); }

private:
    CWnd& m_dialog;
};

// The dialog's card session is the run's for as long as the run lasts; the
// one it had before is back after it.
class SessionOfRun {
public:
    SessionOfRun(platform::storage::CardSession*& dialogs, platform::storage::CardSession& run)
        : m_dialogs(dialogs), m_before(std::exchange(dialogs, &run)) {}
    SessionOfRun(const SessionOfRun&) = delete;
    SessionOfRun& operator=(const SessionOfRun&) = delete;
    ~SessionOfRun() { m_dialogs = m_before; }

private:
    platform::storage::CardSession*& m_dialogs;
    platform::storage::CardSession* m_before;
};

} // namespace

void CVEXODlg::OnStartPressed() {
    // During a run the boxes belong to it: the exchange must not change the
    // settings under it, and the run refuses a second START anyway.
    if (InModalState())
        return;
    // A box without a number has shown "Enter a positive integer." and holds
    // the focus again; nothing is run with the old value behind it.
    if (!UpdateData(TRUE))
        return;
    OnBnClickedStart();
}

void CVEXODlg::OnBnClickedStart() {
    // A START that still reaches the dialog while a run handles messages
    // must not begin a second run on the same card and buffers.
    if (InModalState())
        return;
    RunInProgress run(*this);
    // Begun before the drive check, whose open of the card is the run's one open.
    platform::storage::CardSession card(WritesCard());
    const SessionOfRun session(m_pCardSession, card);
    if (!CheckDrive())
        return;
    MakeRun().Run(card, [&](const std::vector<platform::storage::WriteRange>& planned) {
        return PutBackInterruptedProbe(card, planned);
    });
}

// Once the run holds the card and before its first write: what a probe that
// was cut short left on this card goes back first (probe_put_back.h), each
// line told as a notice; markers that could not be put back stop the run.
bool CVEXODlg::PutBackInterruptedProbe(platform::storage::CardSession& card,
                                       const std::vector<platform::storage::WriteRange>& planned) {
    if (!WritesCard())
        return true;
    const device::PutBack putBack = device::PutBackInterruptedProbes(
        card, m_nDiskNumber, m_nTotalSectors, device::MediumOf(static_cast<char>('A' + m_nDriveIndex)));
    card.Plan(planned);
    for (const std::string& line : putBack.lines)
        Tell(platform::text::FromUtf8(line), putBack.failed ? engine::kErrorCaption : engine::kNoticeCaption,
             engine::Buttons::ok);
    return !putBack.failed;
}

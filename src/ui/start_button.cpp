// START, however the operator presses it (a click, Enter in any box, Space on
// the button): every box is taken in first, the way leaving a number box
// takes them in, so that the run uses what the dialog shows. The run begins
// with the drive check, which shows the members in the boxes again; without
// this, a start sector or a path typed since the last exchange would be
// put back to its old value and the run would fuse something else.
#include "ui/VEXODlg.h"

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

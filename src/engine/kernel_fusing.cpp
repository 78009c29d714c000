// The kernel step: the kernel image at the start of the kernel partition,
// just below the BL2 block; its range shown, then read back and compared
// whole, the zeros after the image in its last sector included. Where it
// goes, and whether it may, is the run's plan.
#include "engine/card_layout.h"
#include "engine/image_file_guard.h"
#include "engine/image_identity.h"
#include "engine/plan_hold.h"
#include "engine/step_range.h"
#include "engine/step_reporting.h"
#include "ui/VEXODlg.h"

#include <cstring>

using namespace engine;

int CVEXODlg::FuseKernel() {
    ImageFileGuard closeOnExit(m_fileKernel);
    std::optional<RunPlanHold> ownPlan;
    const StepPlan& plan = PlanOfStep(*this, ImageStep::kernel, ownPlan);
    // Placed from the card size alone: the bootloader step may not have run.
    m_nStartSector = plan.rangeFrom;
    if (plan.refusal) {
        if (plan.refusal->rangeShown)
            ShowRange(*this, kKernelRange, plan);
        return ShowStepError(*this, plan.refusal->message);
    }
    const AreaWrite& kernel = plan.areas[0];

    if (m_fileKernel.Read(g_WriteBuffer, kernel.imageBytes) != kernel.imageBytes)
        return CheckImageUnchanged(*this, plan, m_fileKernel) ? ShowStepError(*this, kCanNotReadFile) : 0;
    ShowRange(*this, kKernelRange, plan);
    // The last sector's bytes past the image are zeros, not an earlier transfer's.
    std::memset(g_WriteBuffer + kernel.imageBytes, 0, kernel.fillBytes);
    if (!CheckImageUnchanged(*this, plan, m_fileKernel))
        return 0;
    if (!WriteArea(kernel, g_WriteBuffer))
        return ShowStepError(*this, kCanNotWriteImageFile);
    m_fileKernel.SeekToBegin();
    if (!ReadArea(kernel, kernel.sectors, g_VerifyBuffer))
        return ShowStepError(*this, kCanNotReadDiskForVerification);
    if (std::memcmp(g_VerifyBuffer, g_WriteBuffer, kernel.sectors * kSectorSize) != 0)
        return ShowStepError(*this, u"Kernel verfication error found!!");

    m_fileKernel.Close();
    UpdateData(FALSE);
    UpdateWindow();
    return 1;
}

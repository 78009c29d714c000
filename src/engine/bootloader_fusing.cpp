// The bootloader step: the image's first bytes with their checksum as BL1
// just below the SDHC reserve, then the whole image as the 1056-sector BL2
// block below the bootloader partition; each read back and compared whole,
// zero fill included. Where they go, and whether they may, is the run's plan.
#include "engine/card_layout.h"
#include "engine/image_file_guard.h"
#include "engine/image_identity.h"
#include "engine/plan_hold.h"
#include "engine/step_range.h"
#include "engine/step_reporting.h"
#include "ui/VEXODlg.h"

#include <cstring>

using namespace engine;

int CVEXODlg::FuseBootloader() {
    ImageFileGuard closeOnExit(m_fileBootloader);
    std::optional<RunPlanHold> ownPlan;
    const StepPlan& plan = PlanOfStep(*this, ImageStep::bootloader, ownPlan);
    if (plan.refusal) {
        if (plan.refusal->rangeShown)
            ShowRange(*this, kBootloaderRange, plan);
        return ShowStepError(*this, plan.refusal->message);
    }
    const AreaWrite& bl1 = plan.areas[0];
    const AreaWrite& bl2 = plan.areas[1];

    // BL1: the image's first bytes; where a short image ends, zeros, so that
    // nothing of an earlier transfer reaches the card or the checksum.
    m_nStartSector = bl1.first;
    const DWORD bl1Bytes = bl1.sectors * kSectorSize;
    if (m_fileBootloader.Read(g_WriteBuffer, bl1.imageBytes) != bl1.imageBytes)
        return CheckImageUnchanged(*this, plan, m_fileBootloader) ? ShowStepError(*this, kCanNotReadFile) : 0;
    std::memset(g_WriteBuffer + bl1.imageBytes, 0, bl1Bytes - bl1.imageBytes);
    MakeBl1Checksum(g_WriteBuffer);
    if (!CheckImageUnchanged(*this, plan, m_fileBootloader))
        return 0;
    if (!WriteArea(bl1, g_WriteBuffer))
        return ShowStepError(*this, kCanNotWriteImageFile);
    if (!ReadArea(bl1, bl1.sectors, g_VerifyBuffer))
        return ShowStepError(*this, kCanNotReadDiskForVerification);
    if (std::memcmp(g_VerifyBuffer, g_WriteBuffer, bl1Bytes) != 0)
        return ShowStepError(*this, u"BL1 verfication error found!!");

    // BL2: the whole image, then zeros to the end of the block.
    m_fileBootloader.SeekToBegin();
    m_nStartSector = bl2.first;
    std::memset(g_WriteBuffer, 0, kBl2BlockBytes);
    if (m_fileBootloader.Read(g_WriteBuffer, bl2.imageBytes) != bl2.imageBytes)
        return CheckImageUnchanged(*this, plan, m_fileBootloader) ? ShowStepError(*this, kCanNotReadFile) : 0;
    ShowRange(*this, kBootloaderRange, plan);
    if (!CheckImageUnchanged(*this, plan, m_fileBootloader))
        return 0;
    if (!WriteArea(bl2, g_WriteBuffer))
        return ShowStepError(*this, kCanNotWriteImageFile);
    if (!ReadArea(bl2, bl2.sectors, g_VerifyBuffer))
        return ShowStepError(*this, kCanNotReadDiskForVerification);
    if (std::memcmp(g_VerifyBuffer, g_WriteBuffer, kBl2BlockBytes) != 0)
        return ShowStepError(*this, u"BL2 verfication error found!!");

    m_fileBootloader.Close();
    UpdateData(FALSE);
    UpdateWindow();
    return 1;
}

void CVEXODlg::MakeBl1Checksum(BYTE* buffer) {
    // Additive sum of every BL1 byte but the last four, which receive it,
    // least significant byte first.
    DWORD sum = 0;
    DWORD i = 0;
    for (; i < m_nBl1Size - kBl1ChecksumBytes; ++i)
        sum += buffer[i];
    for (DWORD byte = 0; byte < kBl1ChecksumBytes; ++byte)
        buffer[i + byte] = static_cast<BYTE>(sum >> (8 * byte));
}

// The dialog's fusing run: the settings as its members hold them, and the
// image steps and the plan by their old names, each on a run of its own
// that the dialog gives its images, its card and its boxes.
#include "ui/VEXODlg.h"

engine::RunSettings CVEXODlg::Settings() const {
    return engine::RunSettings{
        .diskNumber = m_nDiskNumber,
        .totalSectors = m_nTotalSectors,
        .bootloaderPartSize = m_nBootloaderPartSize,
        .kernelPartSize = m_nKernelPartSize,
        .rootfsPartSize = m_nRootfsPartSize,
        .bootloaderUnit = m_nBootloaderUnit,
        .kernelUnit = m_nKernelUnit,
        .bl1Size = m_nBl1Size,
        .efuseSize = m_nEfuseSize,
        .sdhcReserve = m_nSdhcReserve,
        .rootfsStartSector = m_nRootfsStartSector,
        .bootloaderPath = m_strBootloaderPath.Str(),
        .kernelPath = m_strKernelPath.Str(),
        .rootfsPath = m_strRootfsPath.Str(),
    };
}

engine::FusingRun CVEXODlg::MakeRun() {
    return engine::FusingRun(Settings(), {&m_bootloaderImage, &m_kernelImage, &m_rootfsImage, &m_rootfsMaps}, *this, *this);
}

engine::RunPlan CVEXODlg::PlanRun(std::optional<engine::ImageStep> only) { return MakeRun().PlanRun(only); }

int CVEXODlg::FuseBootloader() { return MakeRun().FuseBootloader(); }

int CVEXODlg::FuseKernel() { return MakeRun().FuseKernel(); }

int CVEXODlg::FuseRootfs() { return MakeRun().FuseRootfs(); }

void CVEXODlg::MakeBl1Checksum(BYTE* buffer) { engine::MakeBl1Checksum(buffer, m_nBl1Size); }

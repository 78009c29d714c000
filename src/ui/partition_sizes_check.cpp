// The entry test of the bootloader and kernel steps: every partition size
// the operator typed must be nonzero.
#include "engine/run_plan.h"
#include "engine/step_reporting.h"
#include "ui/VEXODlg.h"

int CVEXODlg::CheckPartitionSizes() {
    // A box the exchange refuses keeps its member's value; the test runs on
    // whatever the members hold afterwards.
    UpdateData(TRUE);
    const std::uint32_t sizes[] = {m_nBootloaderPartSize, m_nKernelPartSize, m_nRootfsPartSize};
    if (const char16_t* missing = engine::MissingPartitionSize(sizes))
        return engine::ShowStepError(*this, missing);
    return 1;
}

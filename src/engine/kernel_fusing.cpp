// The kernel step: the kernel image at the start of the kernel partition,
// just below the BL2 block; its range shown, then written, read back and
// compared in chunks of one transfer buffer, the zeros after the image in
// its last sector included. Where it
// goes, and whether it may, is the run's plan.
#include "engine/card_layout.h"
#include "engine/fusing_run.h"
#include "engine/image_file_guard.h"
#include "engine/image_identity.h"
#include "engine/step_reporting.h"
#include "engine/transfer_buffers.h"

#include <cstring>

namespace engine {

int FusingRun::FuseKernel() {
    ImageFile& image = *m_images.kernel;
    ImageFileGuard closeOnExit(image);
    const StepPlan& plan = PlanOfStep(ImageStep::kernel);
    // Placed from the card size alone: the bootloader step may not have run.
    m_observer.StepStartsAt(plan.rangeFrom);
    if (plan.refusal) {
        if (plan.refusal->rangeShown)
            ShowStepRange(m_observer, plan);
        return ShowStepRefusal(m_observer, *plan.refusal);
    }
    // A kernel larger than a transfer buffer goes in chunks, each written,
    // read back and compared before the next.
    for (std::size_t chunk = 0; chunk < plan.areas.size(); ++chunk) {
        const AreaWrite& kernel = plan.areas[chunk];
        if (image.Read(g_WriteBuffer, kernel.imageBytes) != kernel.imageBytes)
            return CheckImageUnchanged(m_observer, plan, image) ? ShowStepError(m_observer, kCanNotReadFile) : 0;
        if (chunk == 0)
            ShowStepRange(m_observer, plan);
        // The last sector's bytes past the image are zeros, not an earlier transfer's.
        std::memset(g_WriteBuffer + kernel.imageBytes, 0, kernel.fillBytes);
        if (!CheckImageUnchanged(m_observer, plan, image))
            return 0;
        if (!WriteAndReadBack(kernel, u"Kernel verfication error found!!"))
            return 0;
    }

    image.Close();
    m_observer.StepDone();
    return 1;
}

} // namespace engine

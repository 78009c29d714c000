// The bootloader step: the image's first bytes with their checksum as BL1
// just below the SDHC reserve, then the whole image as the 1056-sector BL2
// block below the bootloader partition; each read back and compared whole,
// zero fill included. Where they go, and whether they may, is the run's plan.
#include "engine/card_layout.h"
#include "engine/fusing_run.h"
#include "engine/image_file_guard.h"
#include "engine/image_identity.h"
#include "engine/step_reporting.h"
#include "engine/transfer_buffers.h"

#include <cstring>

namespace engine {

int FusingRun::FuseBootloader() {
    ImageFile& image = *m_images.bootloader;
    ImageFileGuard closeOnExit(image);
    const StepPlan& plan = PlanOfStep(ImageStep::bootloader);
    if (plan.refusal) {
        if (plan.refusal->rangeShown)
            ShowStepRange(m_observer, plan);
        return ShowStepRefusal(m_observer, *plan.refusal);
    }
    const AreaWrite& bl1 = plan.areas[0];
    const AreaWrite& bl2 = plan.areas[1];

    // BL1: the image's first bytes; where a short image ends, zeros, so that
    // nothing of an earlier transfer reaches the card or the checksum.
    m_observer.StepStartsAt(bl1.first);
    const std::uint32_t bl1Bytes = bl1.sectors * kSectorSize;
    if (image.Read(g_WriteBuffer, bl1.imageBytes) != bl1.imageBytes)
        return CheckImageUnchanged(m_observer, plan, image) ? ShowStepError(m_observer, kCanNotReadFile) : 0;
    std::memset(g_WriteBuffer + bl1.imageBytes, 0, bl1Bytes - bl1.imageBytes);
    MakeBl1Checksum(g_WriteBuffer, m_settings.bl1Size);
    if (!CheckImageUnchanged(m_observer, plan, image))
        return 0;
    if (!WriteAndReadBack(bl1, u"BL1 verfication error found!!"))
        return 0;

    // BL2: the whole image, then zeros to the end of the block.
    image.SeekToBegin();
    m_observer.StepStartsAt(bl2.first);
    std::memset(g_WriteBuffer, 0, kBl2BlockBytes);
    if (image.Read(g_WriteBuffer, bl2.imageBytes) != bl2.imageBytes)
        return CheckImageUnchanged(m_observer, plan, image) ? ShowStepError(m_observer, kCanNotReadFile) : 0;
    ShowStepRange(m_observer, plan);
    if (!CheckImageUnchanged(m_observer, plan, image))
        return 0;
    if (!WriteAndReadBack(bl2, u"BL2 verfication error found!!"))
        return 0;

    image.Close();
    m_observer.StepDone();
    return 1;
}

void MakeBl1Checksum(std::uint8_t* buffer, std::uint32_t bl1Size) {
    // Additive sum of every BL1 byte but the last four, which receive it,
    // least significant byte first.
    std::uint32_t sum = 0;
    std::uint32_t i = 0;
    for (; i < bl1Size - kBl1ChecksumBytes; ++i)
        sum += buffer[i];
    for (std::uint32_t byte = 0; byte < kBl1ChecksumBytes; ++byte)
        buffer[i + byte] = static_cast<std::uint8_t>(sum >> (8 * byte));
}

} // namespace engine

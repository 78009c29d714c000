// One fusing run: the settings, the images, the card and the face that
// watches it. START checks the card (the face's drive check), then the run
// opens the images named, plans itself, and fuses the bootloader, the
// kernel and the root file system in that order, each only if it has an
// image, stopping at the first step that fails. Each step can also be run
// on its own: it then plans itself alone from the settings as typed.
#pragma once

#include "engine/card_area.h"
#include "engine/chunk_compare.h"
#include "engine/image_file.h"
#include "engine/image_map.h"
#include "engine/last_pass.h"
#include "engine/run_card.h"
#include "engine/run_card_steps.h"
#include "engine/run_observer.h"
#include "engine/run_plan.h"
#include "engine/run_settings.h"

#include <cstdint>
#include <optional>

#include <functional>
#include <vector>

namespace platform::storage {
class CardSession;
struct WriteRange;
}

namespace engine {

class FusingRun {
public:
    FusingRun(RunSettings settings, RunImages images, RunCard& card, RunObserver& observer);
    ~FusingRun();
    FusingRun(const FusingRun&) = delete;
    FusingRun& operator=(const FusingRun&) = delete;

    using BeforeFirstWrite = engine::BeforeFirstWrite;

    // The run after a passed drive check, on the card `session` holds.
    void Run(platform::storage::CardSession& session, const BeforeFirstWrite& beforeFirstWrite = {});

    // The plan of a run from the settings, the card and the image files open
    // now; with `only`, of that step's image alone.
    RunPlan PlanRun(std::optional<ImageStep> only = std::nullopt);

    // The image steps: 1 when the step fused its image, 0 when it has told
    // what went wrong.
    int FuseBootloader();
    int FuseKernel();
    int FuseRootfs();

private:
    bool OpenImages();
    // A step's part of the run's plan; a step called on its own plans itself
    // alone and holds that plan until the run object ends.
    const StepPlan& PlanOfStep(ImageStep step);
    void HoldPlan(RunPlan plan);
    bool ReadBackComparing(const AreaWrite& area, ChunkCompare& compare);
    // Writes a boot area (BL1, the BL2 block, a kernel chunk) from the write
    // buffer, reads it back whole and compares it: 1 when the card holds
    // it, noted for the last pass; else 0, with the step's error shown
    // (`differs` when the card gave back other bytes).
    int WriteAndReadBack(const AreaWrite& area, const char16_t* differs);
    // The root file system's image as it is written, with its map, found
    // once the image is open.
    const MappedImage& RootfsMapped();

    RunSettings m_settings;
    RunImages m_images;
    RunCard& m_card;
    RunObserver& m_observer;
    std::optional<MappedImage> m_rootfs;
    FileIdentity m_rootfsIdentity;  // the root file system's image before its map was checked
    std::optional<RunPlan> m_plan;
    std::optional<RunPlanHold> m_planHold;  // after m_plan: let go of first
    LastPass m_lastPass;
};

// Puts BL1's checksum into its last four bytes: the additive sum of every
// other byte of the `bl1Size` bytes, least significant byte first.
void MakeBl1Checksum(std::uint8_t* buffer, std::uint32_t bl1Size);

} // namespace engine

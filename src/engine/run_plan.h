// Where a fusing run writes, decided once, before the first write: for each
// step that has an image, in the order of the run, the areas it writes (BL1
// and the BL2 block; the kernel; the root file system's chunks) with the
// image bytes and zero fill of each, or the refusal that step gives. Every
// check whose outcome is known before writing is made here: the partition
// sizes, the layout's wrap and bounds, the image lengths, the root file
// system staying off the run's boot areas, and whether each area's target
// can be written. The steps then write exactly these areas, a dry run prints
// them, a check of a fused card compares them, and the run's write guard
// refuses any write outside them.
#pragma once

#include "engine/card_area.h"
#include "engine/card_layout.h"
#include "engine/image_map.h"
#include "platform/storage/card_session.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// The root file system goes to the card in chunks of this many sectors, the
// size of one transfer buffer.
inline constexpr std::uint32_t kChunkSectors = 16384;
inline constexpr std::uint32_t kChunkBytes = kChunkSectors * kSectorSize;
// The root file system's length is counted in a signed 32-bit number.
inline constexpr std::uint64_t kRootfsLengthLimit = 2147483648u;

// pieces: the pieces of a board (board.h), all in one step.
enum class ImageStep { bootloader, kernel, rootfs, pieces };

// An image file as it lay on disk when the plan was made: a file whose size
// or modification time changed since is no longer the image the plan counted.
struct FileIdentity {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // the file system's modification time, in its own ticks
    bool operator==(const FileIdentity&) const = default;
};

// What a refused step tells the operator, and whether it shows its range
// first (as it does for a failed capacity check).
struct StepRefusal {
    const char16_t* message;
    bool rangeShown;
    // The check that refused and why (refusal_reasons.h), for the command
    // line and the record; the dialog shows only its message.
    std::string why;
};

struct StepPlan {
    ImageStep step;
    std::uint64_t imageLength = 0;  // the image's bytes, as its file object reads them
    FileIdentity identity;
    // The range the dialog shows for the bootloader (BL2's first sector to
    // BL1's last) and the kernel (its first and last sector).
    std::uint32_t rangeFrom = 0, rangeTo = 0;
    std::vector<AreaWrite> areas;  // in the order they are written
    std::optional<StepRefusal> refusal;
    // The root file system's map, when it is written by one.
    std::optional<ImageMap> map;
};

// What a plan is made from: the settings, the card, and the images.
struct PlanInputs {
    CardLayout layout;
    std::uint32_t bl1Bytes = 0;            // the SRAM size choice; 0 when none is valid
    std::uint32_t partitionSizes[3] = {};  // bootloader, kernel, root file system, as typed
    std::uint32_t rootfsStart = 0;
    struct Image {
        ImageStep step;
        std::uint64_t length;
        FileIdentity identity;
    };
    std::vector<Image> images;             // the steps that have an image, in the order of the run
    // The parts of the root file system's image that are written, when it
    // has a map; null: the whole image.
    const ImageMap* rootfsMap = nullptr;
    // Why the root file system's image or its map cannot be used; empty
    // when it can.
    std::string rootfsMapRefusal;
};

// Whether `sectors` sectors from `first` can be written on the card now
// (the disk is not the system's, nothing the run leaves in place uses them).
using TargetCheck = std::function<bool(std::uint32_t first, std::uint64_t sectors)>;

struct RunPlan {
    std::vector<StepPlan> steps;  // up to and including the first refused one

    const StepPlan* Find(ImageStep step) const;
    // The refused step, or null when the plan will run.
    const StepPlan* Refused() const;
    // The bytes of the card the areas cover, as the card session takes
    // them: the only bytes the run writes.
    std::vector<platform::storage::WriteRange> Ranges() const;
};

RunPlan MakeRunPlan(const PlanInputs& inputs, const TargetCheck& canWrite);

// Adds the writes of `sectors` sectors from `first`, one transfer buffer at
// most each, whose leading `imageBytes` bytes come from the image and the
// rest is zero fill: how the root file system, a large kernel and a board's
// pieces go to the card.
void AddChunks(std::vector<AreaWrite>& areas, CardArea area, std::uint32_t first, std::uint64_t sectors,
               std::uint64_t imageBytes, const char* piece = nullptr);

// The bootloader and kernel steps refuse a partition size of 0, the first
// one in the order bootloader, kernel, root file system: its message, or
// null when none is 0.
const char16_t* MissingPartitionSize(const std::uint32_t (&sizes)[3]);

} // namespace engine

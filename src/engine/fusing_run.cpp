// START: check the card, open the images named, plan the run, then fuse
// the bootloader, the kernel and the root file system in that order, each
// only if it has an image; stop at the first step that fails; on success
// say so and clear the results. A run whose plan holds a refusal writes
// nothing: only the refused step speaks.
#include "engine/fusing_run.h"

#include "engine/image_identity.h"
#include "engine/run_card_steps.h"
#include "engine/step_reporting.h"
#include "engine/transfer_buffers.h"
#include "platform/storage/card_session.h"

#include <cstring>
#include <string>
#include <vector>

namespace engine {

namespace {

struct ImageStepEntry {
    ImageStep step;
    ImageFile* RunImages::*file;
    std::u16string RunSettings::*path;
    int (FusingRun::*fuse)();
};

constexpr ImageStepEntry kImageSteps[] = {
    {ImageStep::bootloader, &RunImages::bootloader, &RunSettings::bootloaderPath, &FusingRun::FuseBootloader},
    {ImageStep::kernel, &RunImages::kernel, &RunSettings::kernelPath, &FusingRun::FuseKernel},
    {ImageStep::rootfs, &RunImages::rootfs, &RunSettings::rootfsPath, &FusingRun::FuseRootfs},
};

// The image files a run opened are closed when it ends, however it ends:
// each step closes its own, and a run that stops earlier leaves the rest.
class RunImageFiles {
public:
    explicit RunImageFiles(const RunImages& images) : m_images(images) {}
    RunImageFiles(const RunImageFiles&) = delete;
    RunImageFiles& operator=(const RunImageFiles&) = delete;
    ~RunImageFiles() {
        for (const ImageStepEntry& entry : kImageSteps)
            (m_images.*entry.file)->Abort();
    }

private:
    const RunImages& m_images;
};

// What a slot of a loaded settings file that received no path holds: like
// an empty box, it names no image, unless a file of that name opens.
constexpr const char16_t* kLoadedWithoutPath = u"0";

} // namespace

FusingRun::FusingRun(RunSettings settings, RunImages images, RunCard& card, RunObserver& observer)
    : m_settings(std::move(settings)), m_images(images), m_card(card), m_observer(observer) {
    // A compressed image that does not record its length is counted before
    // the plan can use it; the face shows the share counted meanwhile.
    for (const ImageStepEntry& entry : kImageSteps) {
        ImageFile* image = m_images.*entry.file;
        image->WatchCount([this, image](std::uint64_t done, std::uint64_t total) {
            m_observer.ShowImageCount(image->Path(), total == 0 ? 100 : static_cast<int>(done * 100 / total));
        });
    }
}

FusingRun::~FusingRun() {
    for (const ImageStepEntry& entry : kImageSteps)
        (m_images.*entry.file)->WatchCount(nullptr);
}

// Opens the image of each step that names one. A named image that cannot be
// opened stops the run before anything is written, with a message that
// names the file and the system's reason; a path that names no image skips
// its step.
bool FusingRun::OpenImages() {
    for (const ImageStepEntry& entry : kImageSteps) {
        const std::u16string& path = m_settings.*entry.path;
        std::u16string error;
        if ((m_images.*entry.file)->Open(path, error))
            continue;
        if (path.empty() || path == kLoadedWithoutPath)
            continue;
        m_observer.Tell(error, kErrorCaption, Buttons::ok);
        return false;
    }
    return true;
}

RunPlan FusingRun::PlanRun(std::optional<ImageStep> only) {
    PlanInputs inputs{CardLayout::Of(m_settings),
                      m_settings.bl1Size,
                      {m_settings.bootloaderPartSize, m_settings.kernelPartSize, m_settings.rootfsPartSize},
                      m_settings.rootfsStartSector,
                      {}};
    for (const ImageStepEntry& entry : kImageSteps) {
        ImageFile& file = *(m_images.*entry.file);
        if (!(only ? *only == entry.step : file.IsOpen()))
            continue;
        if (entry.step != ImageStep::rootfs || !file.IsOpen()) {
            inputs.images.push_back({entry.step, file.Length(), IdentityOf(file.Path())});
            continue;
        }
        const MappedImage& rootfs = RootfsMapped();
        inputs.images.push_back({entry.step, rootfs.image->Length(), m_rootfsIdentity});
        inputs.rootfsMap = rootfs.map ? &*rootfs.map : nullptr;
        inputs.rootfsMapRefusal = rootfs.refusal;
    }
    return MakeRunPlan(inputs, [this](std::uint32_t first, std::uint64_t sectors) {
        return m_card.MayWriteArea(first, sectors);
    });
}

const MappedImage& FusingRun::RootfsMapped() {
    if (m_rootfs)
        return *m_rootfs;
    ImageFile& image = *m_images.rootfs;
    // The image as it was before its map was checked against it: one
    // changed meanwhile (a build still writing it) is not the image checked.
    m_rootfsIdentity = IdentityOf(image.Path());
    m_rootfs = m_images.rootfsMaps != nullptr ? m_images.rootfsMaps->Map(image) : MappedImage{Borrowed(image), {}, {}};
    if (m_rootfs->refusal.empty() && IdentityOf(image.Path()) != m_rootfsIdentity)
        m_rootfs->refusal = "map check: the image changed while its map was checked against it";
    return *m_rootfs;
}

void FusingRun::HoldPlan(RunPlan plan) {
    m_planHold.reset();
    m_plan = std::move(plan);
    m_planHold.emplace(m_card, *m_plan);
}

const StepPlan& FusingRun::PlanOfStep(ImageStep step) {
    if (!m_plan) {
        m_settings = m_observer.SettingsAsTyped();
        HoldPlan(PlanRun(step));
    }
    return *m_plan->Find(step);
}

void FusingRun::Run(platform::storage::CardSession& session, const BeforeFirstWrite& beforeFirstWrite) {
    const RunImageFiles closeOnExit(m_images);
    if (!OpenImages())
        return;
    const bool anyImage = m_images.bootloader->IsOpen() || m_images.kernel->IsOpen() || m_images.rootfs->IsOpen();
    // The partition sizes and start sector as typed.
    if (anyImage)
        m_settings = m_observer.SettingsAsTyped();
    HoldPlan(PlanRun());
    const StepPlan* refused = m_plan->Refused();

    // Only a run that will write touches the card's mounts and holds it.
    if (anyImage && refused == nullptr &&
        !PrepareCard(session, m_card, m_observer, m_settings.diskNumber, *m_plan, beforeFirstWrite))
        return;

    bool fused = false;
    for (const ImageStepEntry& entry : kImageSteps) {
        if (!(m_images.*entry.file)->IsOpen()) {
            m_observer.Diagnostic(u"Something wrong!");
            continue;
        }
        if (refused != nullptr && refused->step != entry.step)
            continue;  // nothing is written before the refused step speaks
        if (!(this->*entry.fuse)())
            return;  // the step has told what went wrong
        fused = true;
    }
    if (fused)
        FinishRun(session, m_card, m_observer, m_lastPass);
}

int FusingRun::WriteAndReadBack(const AreaWrite& area, const char16_t* differs) {
    if (!m_card.WriteArea(area, g_WriteBuffer))
        return ShowStepError(m_observer, kCanNotWriteImageFile);
    if (!m_card.ReadArea(area, area.sectors, g_VerifyBuffer))
        return ShowStepError(m_observer, kCanNotReadDiskForVerification);
    if (std::memcmp(g_VerifyBuffer, g_WriteBuffer, std::size_t{area.sectors} * kSectorSize) != 0)
        return ShowStepError(m_observer, differs);
    m_lastPass.Written(area, g_WriteBuffer);
    return 1;
}

} // namespace engine

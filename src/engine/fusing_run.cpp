// START: check the card, open the images named, plan the run, then fuse
// the bootloader, the kernel and the root file system in that order, each
// only if it has an image; stop at the first step that fails; on success
// say so and clear the results. A run whose plan holds a refusal writes
// nothing: only the refused step speaks.
#include "engine/diagnostic_output.h"
#include "engine/image_identity.h"
#include "engine/plan_hold.h"
#include "engine/step_reporting.h"
#include "platform/storage/card_session.h"
#include "ui/VEXODlg.h"

#include <string>
#include <vector>

namespace {

using engine::ImageStep;

struct ImageStepEntry {
    ImageStep step;
    CFile CVEXODlg::*file;
    CString CVEXODlg::*path;
    int (CVEXODlg::*fuse)();
};

constexpr ImageStepEntry kImageSteps[] = {
    {ImageStep::bootloader, &CVEXODlg::m_fileBootloader, &CVEXODlg::m_strBootloaderPath, &CVEXODlg::FuseBootloader},
    {ImageStep::kernel, &CVEXODlg::m_fileKernel, &CVEXODlg::m_strKernelPath, &CVEXODlg::FuseKernel},
    {ImageStep::rootfs, &CVEXODlg::m_fileRootfs, &CVEXODlg::m_strRootfsPath, &CVEXODlg::FuseRootfs},
};

// The image files a run opened are closed when it ends, however it ends:
// each step closes its own, and a run that stops earlier leaves the rest.
class RunImageFiles {
public:
    explicit RunImageFiles(CVEXODlg& dialog) : m_dialog(dialog) {}
    RunImageFiles(const RunImageFiles&) = delete;
    RunImageFiles& operator=(const RunImageFiles&) = delete;
    ~RunImageFiles() {
        for (const ImageStepEntry& entry : kImageSteps)
            (m_dialog.*entry.file).Abort();
    }

private:
    CVEXODlg& m_dialog;
};

// What a slot of a loaded settings file that received no path holds: like
// an empty box, it names no image, unless a file of that name opens.
constexpr const char16_t* kLoadedWithoutPath = u"0";

// Opens the image of each step that names one. A named image that cannot be
// opened stops the run before anything is written, with a box that names
// the file and the system's reason; a path that names no image skips its
// step.
bool OpenImages(CVEXODlg& dialog) {
    for (const ImageStepEntry& entry : kImageSteps) {
        const CString& path = dialog.*entry.path;
        CFileException error;
        if ((dialog.*entry.file).Open(path, CFile::modeRead | CFile::shareDenyNone, &error))
            continue;
        if (path.IsEmpty() || path == kLoadedWithoutPath)
            continue;
        dialog.MessageBox(error.GetErrorMessage(), u"ERROR", MB_OK);
        return false;
    }
    return true;
}

// The bytes of the card the plan writes, as the storage services take them.
std::vector<platform::storage::WriteRange> PlannedRanges(const engine::RunPlan& plan) {
    std::vector<platform::storage::WriteRange> ranges;
    for (const engine::StepPlan& step : plan.steps)
        for (const engine::AreaWrite& area : step.areas)
            ranges.push_back({ULONGLONG{area.first} * engine::kSectorSize, ULONGLONG{area.sectors} * engine::kSectorSize});
    return ranges;
}

// The root file-system step lets the dialog handle messages between chunks.
// For as long as the run lasts, however it ends, the operator's input to the
// dialog is held off (the window still repaints and moves, shows a busy
// cursor and its controls look disabled), so that nothing can act on the
// card, settings, files or buffers of the run in progress.
class RunInProgress {
public:
    explicit RunInProgress(CWnd& dialog) : m_dialog(dialog) { m_dialog.BeginModalState(); }
    RunInProgress(const RunInProgress&) = delete;
    RunInProgress& operator=(const RunInProgress&) = delete;
    ~RunInProgress() { m_dialog.EndModalState(); }

private:
    CWnd& m_dialog;
};

// The operator's own file systems on the card are unmounted only when the
// operator agrees, one question per mount point.
bool MayUnmount(CWnd& dialog, const std::vector<std::u16string>& mountPoints) {
    for (const std::u16string& mountPoint : mountPoints) {
        const std::u16string question =
            u"The card's file system at " + mountPoint + u" will be unmounted before it is written. Go on?";
        if (dialog.MessageBox(question.c_str(), u"NOTICE", MB_YESNO) != IDYES)
            return false;
    }
    return true;
}

} // namespace

engine::RunPlan CVEXODlg::PlanRun(std::optional<ImageStep> only) {
    engine::PlanInputs inputs{engine::CardLayout::Of(*this), m_nBl1Size,
                              {m_nBootloaderPartSize, m_nKernelPartSize, m_nRootfsPartSize}, m_nRootfsStartSector, {}};
    for (const ImageStepEntry& entry : kImageSteps) {
        const CFile& file = this->*entry.file;
        if (only ? *only == entry.step : file.IsOpen())
            inputs.images.push_back({entry.step, file.GetLength(), engine::IdentityOf(file.GetFilePath())});
    }
    return engine::MakeRunPlan(inputs, [this](DWORD first, ULONGLONG sectors) { return MayWriteArea(first, sectors); });
}

void CVEXODlg::OnBnClickedStart() {
    // A START that still reaches the dialog while a run handles messages
    // must not begin a second run on the same card and buffers.
    if (InModalState())
        return;
    RunInProgress run(*this);
    // Begun before the drive check, whose open of the card is the run's one open.
    platform::storage::CardSession card(WritesCard());

    if (!CheckDrive())
        return;
    const RunImageFiles closeOnExit(*this);
    if (!OpenImages(*this))
        return;
    const bool anyImage = m_fileBootloader.IsOpen() || m_fileKernel.IsOpen() || m_fileRootfs.IsOpen();
    // The partition sizes and start sector as typed; a box the exchange
    // refuses keeps its member's value.
    if (anyImage)
        UpdateData(TRUE);
    const engine::RunPlanHold plan(*this, PlanRun());
    const engine::StepPlan* refused = m_runPlan->Refused();

    // Only a run that will write touches the card's mounts and holds it.
    if (anyImage && refused == nullptr) {
        if (WritesCard()) {
            const std::vector<platform::storage::WriteRange> writes = PlannedRanges(*m_runPlan);
            card.Plan(writes);
            if (!MayUnmount(*this, card.DesktopMountsIn(m_nDiskNumber, writes)))
                return;
            // A preparation that fails refuses the run whole: the failed write's
            // message, then why.
            if (const std::u16string why = card.PrepareWrites(m_nDiskNumber, writes); !why.empty()) {
                MessageBox(engine::kCanNotWriteImageFile, u"ERROR", MB_OK);
                MessageBox((why + u"; nothing was written").c_str(), u"NOTICE", MB_OK);
                return;
            }
        }
        // The card just checked is the one written, held until the run ends.
        card.Hold(m_nDiskNumber);
    }

    bool fused = false;
    for (const ImageStepEntry& entry : kImageSteps) {
        if (!(this->*entry.file).IsOpen()) {
            engine::PrintDiagnostic(u"Something wrong!");
            continue;
        }
        if (refused != nullptr && refused->step != entry.step)
            continue;  // nothing is written before the refused step speaks
        if (!(this->*entry.fuse)())
            return;  // the step has shown what went wrong
        fused = true;
    }
    if (!fused)
        return;

    const std::u16string notice = card.Release();
    if (!notice.empty())
        MessageBox(notice.c_str(), u"NOTICE", MB_OK);
    MessageBox(u"Fusing image done", u"NOTICE", MB_OK);
    m_strBlFrom.Empty();
    m_strBlTo.Empty();
    m_strBlDrive.Empty();
    m_strKernelFrom.Empty();
    m_strKernelTo.Empty();
    m_strKernelDrive.Empty();
    m_nRootfsStartSector = 0;
    m_strProgress.Empty();
    UpdateData(FALSE);
    UpdateWindow();
}

// The root file-system step: the image from the operator's start sector in
// the 8 MiB chunks of the run's plan, each written, read back and compared
// before the next is written; the chunk is read back in one request, and
// the next chunk is read from the image while the last pieces are compared
// (see chunk_compare.h). Between chunks the progress is shown and the
// dialog handles what has piled up meanwhile (repaints, moves; the dialog
// holds the operator's input off while it runs).
#include "engine/card_layout.h"
#include "engine/chunk_compare.h"
#include "engine/fusing_run.h"
#include "engine/image_file_guard.h"
#include "engine/image_identity.h"
#include "engine/step_reporting.h"
#include "engine/transfer_buffers.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace engine {

namespace {

static_assert(kChunkBytes == kTransferBufferSize, "a chunk is one transfer buffer");

// Reads the image's next `bytes` bytes (a chunk) into the write buffer a
// piece at a time, each piece once the chunk in it has been compared; stops
// early when a difference was found (the chunk then fails anyway) or at the
// image's end. Returns the bytes read.
std::uint32_t ReadBehind(ImageFile& image, ChunkCompare& compare, std::uint32_t bytes) {
    std::uint32_t total = 0;
    for (std::uint32_t offset = 0; offset < bytes; offset += ChunkCompare::kPieceBytes) {
        if (!compare.ComparedUpTo(offset + ChunkCompare::kPieceBytes))
            break;
        const std::uint32_t want = std::min<std::uint32_t>(ChunkCompare::kPieceBytes, bytes - offset);
        const std::uint32_t piece = image.Read(g_WriteBuffer + offset, want);
        total += piece;
        if (piece < want)
            break;
    }
    return total;
}

} // namespace

// Reads the chunk back into the verify buffer in one request and hands it
// to the comparison. A card (or the reader in front of it) delivers one
// large request at its full speed where smaller ones each pay for their
// own trip: measured on a direct-I/O loop device, one 8 MiB read beat two
// of 4 MiB, while comparing the pieces behind an earlier piece's read won
// less than that.
bool FusingRun::ReadBackComparing(const AreaWrite& area, ChunkCompare& compare) {
    if (!m_card.ReadArea(area, area.sectors, g_VerifyBuffer))
        return false;
    compare.ReadBackUpTo(std::size_t{area.sectors} * kSectorSize);
    return true;
}

int FusingRun::FuseRootfs() {
    ImageFileGuard closeOnExit(*m_images.rootfs);
    const StepPlan& plan = PlanOfStep(ImageStep::rootfs);
    // An Android sparse image is read expanded; a map's gaps are passed over.
    ImageFile& image = m_images.rootfs->IsOpen() ? *RootfsMapped().image : *m_images.rootfs;
    std::uint64_t position = 0;  // of the image's next byte read
    const auto readFrom = [&](const AreaWrite& area) {
        const std::uint64_t offset = std::uint64_t{area.first - m_settings.rootfsStartSector} * kSectorSize;
        image.Skip(offset - position);
        position = offset + area.imageBytes;
    };
    m_observer.StepStartsAt(m_settings.rootfsStartSector);
    if (plan.refusal)
        return ShowStepRefusal(m_observer, *plan.refusal);

    // The next chunk is read from the image while this one is compared; a
    // read that failed then surfaces where it used to be made, once this
    // chunk has shown its progress. Each chunk takes exactly the image bytes
    // the plan counted for it, never bytes appended since.
    const std::vector<AreaWrite>& chunks = plan.areas;
    std::exception_ptr nextReadFailure;
    std::uint32_t read = 0;
    if (!chunks.empty()) {
        readFrom(chunks.front());
        read = image.Read(g_WriteBuffer, chunks.front().imageBytes);
    }
    for (std::size_t chunk = 0; chunk < chunks.size(); ++chunk) {
        const AreaWrite& area = chunks[chunk];
        if (nextReadFailure)
            std::rethrow_exception(nextReadFailure);
        if (read != area.imageBytes)
            return CheckImageUnchanged(m_observer, plan, image) ? ShowStepError(m_observer, kCanNotReadFile) : 0;
        if (!CheckImageUnchanged(m_observer, plan, image))
            return 0;
        // The last chunk is written whole: zeros past the image's end.
        std::memset(g_WriteBuffer + read, 0, area.fillBytes);

        if (!m_card.WriteArea(area, g_WriteBuffer))
            return ShowStepError(m_observer, kCanNotWriteImageFile);
        // Noted now: the next chunk is read into the buffer behind the comparison.
        m_lastPass.Written(area, g_WriteBuffer);
        {
            ChunkCompare compare(g_WriteBuffer, g_VerifyBuffer, std::size_t{area.sectors} * kSectorSize);
            if (!ReadBackComparing(area, compare))
                return ShowStepError(m_observer, kCanNotReadDiskForVerification);
            try {
                read = 0;
                if (chunk + 1 < chunks.size()) {
                    readFrom(chunks[chunk + 1]);
                    read = ReadBehind(image, compare, chunks[chunk + 1].imageBytes);
                }
            } catch (...) {
                nextReadFailure = std::current_exception();
            }
            if (!compare.Equal())
                return ShowStepError(m_observer, u"Android RootFS verfication error found!!");
        }

        m_observer.ShowProgress(ProgressText(static_cast<int>((chunk + 1) * 100 / chunks.size())));
    }

    image.Close();
    return 1;
}

} // namespace engine

// The root file-system step: the image from the operator's start sector in
// 8 MiB chunks, each written, read back and compared before the next is
// written; the next chunk is read from the image while this one is being
// compared (see chunk_compare.h). Between chunks the progress is shown and
// the dialog handles what has piled up meanwhile (repaints, moves; the run
// holds the operator's input off, see fusing_run.cpp).
#include "engine/card_layout.h"
#include "engine/chunk_compare.h"
#include "engine/image_file_guard.h"
#include "engine/step_reporting.h"
#include "ui/VEXODlg.h"

#include <cstring>
#include <exception>

using namespace engine;

namespace {

constexpr DWORD kChunkBytes = kTransferBufferSize;
constexpr DWORD kChunkSectors = kChunkBytes / kSectorSize;
// The length is counted in a signed 32-bit number: 2 GiB does not fit.
constexpr ULONGLONG kRootfsLengthLimit = 2147483648u;

// Reads the image's next chunk into the write buffer a piece at a time, each
// piece once the chunk in it has been compared; stops early when a
// difference was found (the chunk then fails anyway) or at the image's end.
// Returns the bytes read.
UINT ReadBehind(CFile& image, ChunkCompare& compare) {
    UINT total = 0;
    for (UINT offset = 0; offset < kChunkBytes; offset += ChunkCompare::kPieceBytes) {
        if (!compare.ComparedUpTo(offset + ChunkCompare::kPieceBytes))
            break;
        const UINT piece = image.Read(g_WriteBuffer + offset, ChunkCompare::kPieceBytes);
        total += piece;
        if (piece < ChunkCompare::kPieceBytes)
            break;
    }
    return total;
}

} // namespace

int CVEXODlg::FuseRootfs() {
    ImageFileGuard closeOnExit(m_fileRootfs);
    UpdateData(TRUE);  // the start sector as typed; a refused box keeps its member
    const DWORD start = m_nRootfsStartSector;
    m_nStartSector = start;

    // An image that cannot be counted is refused before any of it is written.
    const ULONGLONG imageLength = m_fileRootfs.GetLength();
    if (imageLength >= kRootfsLengthLimit)
        return ShowStepError(*this, kCheckPartitionAndFileSize);
    const LONG length = static_cast<LONG>(imageLength);
    const LONG chunks = length / static_cast<LONG>(kChunkBytes) + (length % static_cast<LONG>(kChunkBytes) != 0 ? 1 : 0);

    // Every chunk is written whole: all of them must end before the eFuse
    // area and stay off what the bootloader and kernel steps of this run
    // wrote, or nothing is written.
    const ULONGLONG sectors = ULONGLONG{kChunkSectors} * static_cast<ULONGLONG>(chunks);
    if (chunks > 0 && !CardLayout::Of(*this).RootfsFits(start, sectors, m_runWritten))
        return ShowStepError(*this, kCheckPartitionAndFileSize);

    // The next chunk is read from the image while this one is compared; a
    // read that failed then surfaces where it used to be made, once this
    // chunk has shown its progress.
    std::exception_ptr nextReadFailure;
    UINT read = chunks > 0 ? m_fileRootfs.Read(g_WriteBuffer, kChunkBytes) : 0;
    for (LONG chunk = 0; chunk < chunks; ++chunk) {
        if (nextReadFailure)
            std::rethrow_exception(nextReadFailure);
        if (read == 0)
            return ShowStepError(*this, kCanNotReadFile);
        // The last chunk is written whole: zeros past the image's end.
        std::memset(g_WriteBuffer + read, 0, kChunkBytes - read);

        const DWORD sector = start + kChunkSectors * static_cast<DWORD>(chunk);
        const AreaWrite chunkArea{CardArea::rootfs, sector, kChunkSectors, read};
        if (!WriteArea(chunkArea, g_WriteBuffer))
            return ShowStepError(*this, kCanNotWriteImageFile);
        if (!ReadArea(chunkArea, kChunkSectors, g_VerifyBuffer))
            return ShowStepError(*this, kCanNotReadDiskForVerification);
        {
            ChunkCompare compare(g_WriteBuffer, g_VerifyBuffer, kChunkBytes);
            try {
                read = chunk + 1 < chunks ? ReadBehind(m_fileRootfs, compare) : 0;
            } catch (...) {
                nextReadFailure = std::current_exception();
            }
            if (!compare.Equal())
                return ShowStepError(*this, u"Android RootFS verfication error found!!");
        }

        m_strProgress.Format(u"  %d %%", static_cast<int>((chunk + 1) * 100 / chunks));
        UpdateData(FALSE);
        UpdateWindow();
        PumpMessages();
    }

    m_fileRootfs.Close();
    return 1;
}

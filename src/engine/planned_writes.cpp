/*
 * Lists the card byte ranges a run would write, from the dialog's layout and from which image
 * paths name files whose size can be read: BL1 and the BL2 block for a bootloader, the kernel's
 * sectors, and the root file system in whole transfer-buffer chunks.
 */
#include "engine/planned_writes.h"

#include "engine/card_layout.h"
#include "ui/VEXODlg.h"

#include <filesystem>
#include <optional>

namespace engine {
namespace {

constexpr ULONGLONG kChunkSectors = kTransferBufferSize / kSectorSize;

std::optional<ULONGLONG> FileLength(const CString& path) {
    std::error_code error;
    const auto length = std::filesystem::file_size(std::filesystem::path(path.Str()), error);
    // A file whose size cannot be read counts as absent, so its step adds no range.
    return error ? std::nullopt : std::optional<ULONGLONG>(length);
}

platform::storage::WriteRange Sectors(DWORD first, ULONGLONG count) {
    return {static_cast<ULONGLONG>(first) * kSectorSize, count * kSectorSize};
}

} // namespace

std::vector<platform::storage::WriteRange> PlannedWrites(const CVEXODlg& dlg) {
    const CardLayout layout = CardLayout::Of(dlg);
    std::vector<platform::storage::WriteRange> writes;
    if (FileLength(dlg.m_strBootloaderPath)) {
        writes.push_back(Sectors(layout.Bl1Start(), layout.bl1Sectors));
        writes.push_back(Sectors(layout.Bl2Start(), kBl2BlockSectors));
    }
    if (const auto length = FileLength(dlg.m_strKernelPath))
        writes.push_back(Sectors(layout.KernelStart(), SectorCount(static_cast<DWORD>(*length))));
    if (const auto length = FileLength(dlg.m_strRootfsPath)) {
        // Rounds up, so an image one byte over a buffer counts as two chunks, and each chunk
        // covers a whole buffer's sectors.
        const ULONGLONG chunks = (*length + kTransferBufferSize - 1) / kTransferBufferSize;
        writes.push_back(Sectors(dlg.m_nRootfsStartSector, chunks * kChunkSectors));
    }
    return writes;
}

} // namespace engine

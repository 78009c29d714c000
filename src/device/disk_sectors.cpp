/*
 * Puts the card session's byte-addressed reads and writes in sector terms, multiplying sector
 * numbers by 512, and writes any system error to the diagnostic output. Writes to disk 0 are
 * refused before the session is asked.
 */
#include "device/disk_sectors.h"

#include "device/diagnostic_output.h"
#include "engine/card_layout.h"
#include "platform/classlib/cstring.h"
#include "platform/storage/card_session.h"
#include "platform/storage/error_text.h"

namespace device {

namespace {

using engine::kSectorSize;

void PrintSystemError(DWORD error) { PrintDiagnostic(platform::storage::TransferErrorText(error).c_str()); }

} // namespace

bool AreaMayBeWritten(platform::storage::CardSession& card, int diskNumber, std::uint32_t first,
                      std::uint64_t sectors) {
    // The first sector is widened to 64 bits before multiplying; from sector 8388608 upward, a
    // 32-bit product would wrap.
    return MayWriteDisk(diskNumber) && card.MayWrite(diskNumber, std::uint64_t{first} * kSectorSize,
                                                     sectors * kSectorSize);
}

int ReadDiskSectors(platform::storage::CardSession& card, int diskNumber, DWORD sector, DWORD count, BYTE* buffer) {
    const DWORD error = card.Read(diskNumber, std::uint64_t{sector} * kSectorSize, buffer, count * kSectorSize);
    if (error != 0)
        PrintSystemError(error);
    // 1 only when the session reported no error for the whole read.
    return error == 0 ? 1 : 0;
}

SectorWrite WriteDiskSectors(platform::storage::CardSession& card, int diskNumber, DWORD sector, DWORD count,
                             const BYTE* buffer) {
    // The empty result has done false and error 0, so the refusal of disk 0 carries no system
    // error and prints nothing.
    if (!MayWriteDisk(diskNumber))
        return {};
    std::uint32_t written = 0;
    const DWORD error =
        card.Write(diskNumber, std::uint64_t{sector} * kSectorSize, buffer, count * kSectorSize, &written);
    if (error != 0) {
        PrintSystemError(error);
        return {false, 0, error};
    }
    // Written bytes are turned into whole sectors, so a trailing partial sector is not counted.
    return {true, written / kSectorSize, 0};
}

std::u16string ShortWriteMessage(DWORD sectorsWritten) {
    CString copied;
    // Cast to int so the count matches %d.
    copied.Format(u"%d sectors", static_cast<int>(sectorsWritten));
    return (CString(u"Only copy ") + copied).Str();
}

} // namespace device

/*
 * Turns a chosen drive letter into a checked card. The letter becomes a physical disk number, the
 * disk number becomes a count of 512-byte sectors through the card session, and that count is
 * compared with a limit. CheckCardDrive stops at the first step that fails and sets refusal,
 * adding unknownCard when no card could be found or sized. An oversized card keeps its measured
 * size and gets a detailed why for the command line.
 */
#include "device/card_drive.h"

#include "engine/card_layout.h"
#include "platform/storage/access_notes.h"
#include "platform/storage/card_session.h"
#include "platform/storage/letter_disk.h"
#include "platform/text/wide_format.h"

#include <climits>

namespace device {

ULONGLONG DiskSectorsOf(platform::storage::CardSession& card, int diskNumber) {
    const platform::storage::CardSession::Size size = card.Measure(diskNumber);
    // A size of 0 (an empty card reader) is no card: the query failed. A
    // disk of other than 512-byte sectors (4096 on a 4Kn device) takes none
    // of the tool's 512-byte transfers: it is refused here, not mid-run.
    if (size.bytes == 0)
        return 0;
    if (size.sectorBytes != engine::kSectorSize) {
        platform::storage::ReportAccess(platform::storage::AccessNote::reason,
                                        "the card's sectors are " + std::to_string(size.sectorBytes) +
                                            " bytes long; only cards of 512-byte sectors can be fused");
        return 0;
    }
    // Whole sectors only: for example, 4,000,000,000 bytes gives 7,812,500 sectors.
    return size.bytes / engine::kSectorSize;
}

std::u16string SectorCountText(ULONGLONG sectors) {
    // Counts up to INT_MAX go through int; larger ones print their full unsigned value, for
    // example 4294967296 sectors.
    if (sectors <= static_cast<ULONGLONG>(INT_MAX))
        return platform::text::FromUtf8(std::to_string(static_cast<int>(sectors)) + " sectors");
    return platform::text::FromUtf8(std::to_string(sectors) + " sectors");
}

CheckedDrive CheckCardDrive(platform::storage::CardSession& card, std::optional<char> letter, const CardLimit& limit) {
    CheckedDrive checked;
    if (!letter) {
        checked.refusal = u"Choose SDMMC card drive";
        return checked;
    }
    // Lowering the letter by arithmetic turns 'E' into 'e', which holds only for the upper-case
    // letters the callers pass.
    checked.diskNumber = platform::storage::DiskOfLetter(static_cast<char>(*letter - 'A' + 'a'));
    if (checked.diskNumber == -1) {
        checked.refusal = u"Can't read physical drive name";
        checked.unknownCard = true;
        return checked;
    }
    checked.sectors = DiskSectorsOf(card, checked.diskNumber);
    if (checked.sectors == 0) {
        checked.refusal = u"Can not get whole sector size";
        checked.unknownCard = true;
        return checked;
    }
    checked.totalSectors = RunSectorCount(checked.sectors);
    // No return follows the refusal, so the caller still gets the disk number and measured size to
    // show alongside the message.
    if (checked.totalSectors > limit.sectors) {
        checked.refusal = u"This drive may not be a T-flash Storage";
        // 2048 sectors of 512 bytes make one MiB. A limit of 8388608 sectors gives 4096 MiB, which
        // divides evenly by 1024 and is shown as "4 GiB)"; a limit that is not a whole number of
        // GiB is shown in MiB.
        const std::uint64_t mib = std::uint64_t{limit.sectors} / 2048;
        checked.why = "drive check: the card has " + std::to_string(checked.sectors) + " sectors (" +
                      std::to_string(checked.sectors / 2048) + " MiB); " + limit.whose + " takes cards of at most " +
                      std::to_string(limit.sectors) + " sectors (" +
                      (mib % 1024 == 0 ? std::to_string(mib / 1024) + " GiB)" : std::to_string(mib) + " MiB)");
    }
    return checked;
}

} // namespace device

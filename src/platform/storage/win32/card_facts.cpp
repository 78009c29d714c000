// A card's facts on Windows: the drive description's disk, and what tells
// one insertion from another: the disk with its medium's change count, which
// the reader's driver counts up for every medium put in, so that blank cards
// or copies of one master, one after the other in a slot, are each an
// insertion of their own. Where the driver keeps no count, the volume's
// serial number (which a new file system or another card changes) stands in.
#include "platform/storage/card_facts.h"

#include "platform/storage/drives.h"
#include "platform/storage/win32/system_calls.h"
#include "platform/text/wide_format.h"

#include <winioctl.h>

#include <optional>
#include <sstream>

namespace platform::storage {

namespace {

// The disk's count of media put in, asked with no right to read or write
// the disk; nothing where the driver does not keep one.
std::optional<ULONG> MediaChangeCount(const std::string& device) {
    SystemCalls& system = Windows();
    const HANDLE disk = system.Open(text::FromUtf8(device), FILE_READ_ATTRIBUTES, 0);
    if (disk == INVALID_HANDLE_VALUE)
        return std::nullopt;
    ULONG changes = 0;
    DWORD returned = 0;
    const bool counted =
        system.Control(disk, IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, &changes, sizeof changes, &returned) != 0 &&
        returned == sizeof changes;
    system.Close(disk);
    return counted ? std::optional<ULONG>(changes) : std::nullopt;
}

} // namespace

std::optional<CardFacts> DescribeCard(char letter) {
    // "E:  \\.\PhysicalDrive2  disk 2  7744512 sectors  Vendor Model"
    const std::string line = DescribeDrive(letter);
    if (line.empty())
        return std::nullopt;
    CardFacts facts;
    facts.letter = letter;
    std::istringstream words(line.substr(3));
    std::string diskWord, number, sectorsWord;
    words >> facts.device >> diskWord >> number >> facts.sectors >> sectorsWord;
    std::getline(words, facts.model);
    const std::size_t first = facts.model.find_first_not_of(' ');
    facts.model = first == std::string::npos ? std::string() : facts.model.substr(first);
    if (const std::optional<ULONG> changes = MediaChangeCount(facts.device)) {
        facts.insertion = facts.device + "#changes " + std::to_string(*changes);
        return facts;
    }
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
    DWORD volumeSerial = 0;
    GetVolumeInformationW(root, nullptr, 0, &volumeSerial, nullptr, nullptr, nullptr, 0);
    facts.insertion = facts.device + "#" + std::to_string(volumeSerial) + "#" + std::to_string(facts.sectors);
    return facts;
}

} // namespace platform::storage

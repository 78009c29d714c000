// A card's facts on Windows: the drive description's disk, and the volume's
// serial number, which a new file system or another card changes, to tell
// one insertion from another.
#include "platform/storage/card_facts.h"

#include "platform/storage/drives.h"

#include <windows.h>

#include <sstream>

namespace platform::storage {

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
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
    DWORD volumeSerial = 0;
    GetVolumeInformationW(root, nullptr, 0, &volumeSerial, nullptr, nullptr, nullptr, 0);
    facts.insertion = facts.device + "#" + std::to_string(volumeSerial) + "#" + std::to_string(facts.sectors);
    return facts;
}

} // namespace platform::storage

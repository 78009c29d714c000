#include "platform/storage/linux/machine_letters.h"

#include "platform/storage/linux/disk_rules.h"
#include "platform/storage/linux/letter_book.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

namespace platform::storage {
namespace {

std::string KernelName(const std::string& devicePath) { return devicePath.substr(devicePath.rfind('/') + 1); }

// The medium a device lies on, as the kernel numbers it.
std::uint64_t DiskSequence(const SystemView& view, const std::string& name) {
    const BlockDevice* device = view.Find(name);
    if (device != nullptr && !device->disk.empty())
        device = view.Find(device->disk);
    return device == nullptr ? 0 : device->diskseq;
}

// When a volume's medium came in, for every process alike: the disk
// sequence number of the medium, its kernel name, the partition; a stacked
// volume counts by the first of its parts to have come.
struct Arrival {
    std::uint64_t diskseq = 0;
    std::string disk;
    int partition = 0;

    bool operator<(const Arrival& other) const {
        if (diskseq != other.diskseq)
            return diskseq < other.diskseq;
        if (disk != other.disk)
            return NaturalLess(disk, other.disk);
        return partition < other.partition;
    }
};

Arrival ArrivalOf(const SystemView& view, const std::string& name) {
    Arrival first;
    bool found = false;
    for (const BlockDevice* part : Components(view, name)) {
        const std::string disk = part->disk.empty() ? part->name : part->disk;
        const Arrival arrival{DiskSequence(view, disk), disk, part->partition};
        if (!found || arrival < first)
            first = arrival;
        found = true;
    }
    return first;
}

// The letter a volume the book does not hold gets: the one its device
// held before the card in it left, else the first that is neither taken nor
// given up in this reading.
char LetterForNewcomer(const std::set<char>& taken, const std::map<char, std::string>& departed,
                       const std::string& device) {
    for (const auto& [letter, held] : departed)
        if (held == device && taken.count(letter) == 0)
            return letter;
    std::set<char> unavailable = taken;
    for (const auto& [letter, held] : departed)
        unavailable.insert(letter);
    return FirstFreeLetter(unavailable);
}

} // namespace

char FirstFreeLetter(const std::set<char>& taken) {
    for (char letter = 'D'; letter <= 'Z'; ++letter)
        if (taken.count(letter) == 0)
            return letter;
    return 0;
}

std::vector<Volume> MachineLetters(const SystemView& view, std::vector<Volume> machine) {
    LetterBook book(view.root);
    std::vector<LetterEntry> entries;
    std::set<char> taken;
    std::set<std::string> named;
    // Media that came in after this view was read, lettered by another
    // process meanwhile: this view does not show them, but they keep their
    // letters in the book and those letters stay taken.
    std::vector<LetterEntry> unseen;
    // Letters of cards that have left since the book was written, by the
    // device that held them. Such a letter goes to no other card in this
    // reading: a process that read the book before the card left, a desktop
    // user's (who writes no book) among them, gave the cards that came in
    // the letters after it, and so does this one. The next reading, whose
    // book no longer holds it, gives it again. The same device with a new
    // card in it takes its letter back.
    std::map<char, std::string> departed;
    // One letter per volume and one volume per letter, whatever the book says.
    for (const LetterEntry& entry : book.Entries()) {
        if (taken.count(entry.letter) != 0 || named.count(entry.device) != 0)
            continue;
        const bool seen = view.Find(entry.device) != nullptr;
        if (seen ? DiskSequence(view, entry.device) != entry.diskseq
                 : entry.diskseq == 0 || PresentDiskSequence(view.root, entry.device) != entry.diskseq) {
            departed.emplace(entry.letter, entry.device);
            continue;
        }
        taken.insert(entry.letter);
        named.insert(entry.device);
        (seen ? entries : unseen).push_back(entry);
    }

    std::vector<std::pair<Arrival, Volume>> arrivals;
    for (Volume& volume : machine)
        arrivals.emplace_back(ArrivalOf(view, KernelName(volume.devicePath)), std::move(volume));
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    std::set<std::string> volumeNames;
    for (const auto& arrival : arrivals)
        volumeNames.insert(KernelName(arrival.second.devicePath));
    auto entryOf = [&](const std::string& device) {
        return std::find_if(entries.begin(), entries.end(), [&](const LetterEntry& e) { return e.device == device; });
    };

    std::vector<Volume> volumes;
    std::set<std::string> lettered;
    for (auto& [arrival, volume] : arrivals) {
        const std::string name = KernelName(volume.devicePath);
        auto entry = entryOf(name);
        const BlockDevice* device = view.Find(name);
        // A card lettered whole before the system had read its partition
        // table (it does so a moment after the card comes in): the letter
        // goes on to its first partition, and stays with the card.
        if (entry == entries.end() && device != nullptr && !device->disk.empty() &&
            volumeNames.count(device->disk) == 0) {
            entry = entryOf(device->disk);
            if (entry != entries.end())
                entry->device = name;
        }
        if (entry != entries.end()) {
            volume.letter = entry->letter;
        } else if ((volume.letter = LetterForNewcomer(taken, departed, name)) != 0) {
            taken.insert(volume.letter);
            entries.push_back({volume.letter, name, DiskSequence(view, name)});
        }
        if (volume.letter != 0) {
            lettered.insert(name);
            volumes.push_back(std::move(volume));
        }
    }
    for (const LetterEntry& entry : entries) {
        if (lettered.count(entry.device) != 0)
            continue;
        const BlockDevice* device = view.Find(entry.device);
        volumes.push_back(Volume{entry.letter, UnderRoot(view.root, "/dev/" + entry.device), {},
                                 WhyNotUsable(view, device->disk.empty() ? device->name : device->disk)});
    }
    entries.insert(entries.end(), unseen.begin(), unseen.end());
    book.Save(entries);
    return volumes;
}

} // namespace platform::storage

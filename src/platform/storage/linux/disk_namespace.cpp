#include "platform/storage/linux/disk_namespace.h"

#include "platform/storage/linux/disk_rules.h"
#include "platform/storage/linux/disk_service_open.h"
#include "platform/storage/linux/fd_device.h"
#include "platform/storage/linux/system_view.h"
#include "platform/storage/linux/write_view_cache.h"
#include "platform/storage/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

namespace platform::storage {
namespace {

constexpr char kFirstLetter = 'D';
constexpr char kLastLetter = 'Z';
// A write below this offset may have changed the card's partition table.
constexpr std::uint64_t kPartitionTableArea = 1u << 20;

struct ImageDrive {
    char letter;
    std::string path;  // absolute
    int number;
};

char Upper(char letter) { return static_cast<char>(std::toupper(static_cast<unsigned char>(letter))); }

std::uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

int LowestFree(const std::set<int>& used) {
    int number = 1;
    while (used.count(number) != 0)
        ++number;
    return number;
}

// The machine's disks, numbered: the root disk 0, disks known before keep
// their numbers, the others take the lowest free ones in name order.
std::vector<Disk> NumberDisks(const SystemView& view, const std::vector<Disk>& before,
                              const std::vector<ImageDrive>& images) {
    std::vector<const BlockDevice*> found;
    for (const BlockDevice& device : view.devices)
        if (CountsAsDisk(device))
            found.push_back(&device);
    std::sort(found.begin(), found.end(),
              [](const BlockDevice* a, const BlockDevice* b) { return NaturalLess(a->name, b->name); });

    const std::string rootDisk = RootDisk(view);
    const std::set<std::string> systemDisks = SystemDisks(view);
    std::set<int> used = {0};
    for (const ImageDrive& image : images)
        used.insert(image.number);
    std::map<std::string, int> numbers;
    for (const Disk& disk : before)
        if (!disk.isImageFile && disk.number != 0 && used.insert(disk.number).second)
            numbers[disk.name] = disk.number;
    if (!rootDisk.empty())
        numbers[rootDisk] = 0;

    std::vector<Disk> disks;
    for (const BlockDevice* device : found) {
        Disk disk;
        auto known = numbers.find(device->name);
        if (known != numbers.end()) {
            disk.number = known->second;
        } else {
            disk.number = LowestFree(used);
            used.insert(disk.number);
        }
        disk.name = device->name;
        disk.devicePath = UnderRoot(view.root, "/dev/" + device->name);
        disk.sizeBytes = device->sectors * 512;
        disk.vendor = device->vendor;
        disk.model = device->model;
        disk.backingFile = device->backingFile;
        disk.major = device->major;
        disk.minor = device->minor;
        disk.canBeCard = CanBeCard(view, *device);
        disk.holdsSystem = disk.number == 0 || systemDisks.count(device->name) != 0;
        disks.push_back(std::move(disk));
    }
    return disks;
}

Disk ImageDisk(const ImageDrive& image) {
    Disk disk;
    disk.number = image.number;
    disk.name = image.path;
    disk.devicePath = image.path;
    disk.sizeBytes = FileSize(image.path);
    disk.isImageFile = true;
    disk.canBeCard = true;
    return disk;
}

struct Candidate {
    int disk;
    int partition;
    Volume volume;
};

// The volumes that may have a letter, in letter order: partitions and bare
// disks of card disks, then stacked volumes that lie on card disks only.
std::vector<Volume> CardVolumes(const SystemView& view, const std::vector<Disk>& disks) {
    auto cardDisk = [&](const std::string& name) -> const Disk* {
        for (const Disk& disk : disks)
            if (disk.name == name)
                return disk.canBeCard && !disk.holdsSystem ? &disk : nullptr;
        return nullptr;
    };
    auto extentOf = [](const BlockDevice& device, const Disk& disk) {
        return Extent{disk.number, ByteRange{device.start * 512, device.sectors * 512}};
    };
    std::vector<Candidate> candidates;
    for (const BlockDevice& device : view.devices) {
        const Disk* disk = cardDisk(device.disk.empty() ? device.name : device.disk);
        const bool bareDisk = device.disk.empty() &&
                              std::none_of(view.devices.begin(), view.devices.end(),
                                           [&](const BlockDevice& other) { return other.disk == device.name; });
        if (disk == nullptr || !device.holders.empty() || (device.disk.empty() && !bareDisk))
            continue;
        candidates.push_back({disk->number, device.partition,
                              Volume{0, UnderRoot(view.root, "/dev/" + device.name), {extentOf(device, *disk)}}});
    }
    for (const BlockDevice& device : view.devices) {
        if (device.slaves.empty() || !device.holders.empty())
            continue;
        Candidate stacked{0, 0, Volume{0, UnderRoot(view.root, "/dev/" + device.name), {}}};
        bool allCards = true;
        for (const BlockDevice* component : Components(view, device.name)) {
            const Disk* disk = cardDisk(component->disk.empty() ? component->name : component->disk);
            if (disk == nullptr) {
                allCards = false;
                break;
            }
            stacked.volume.extents.push_back(extentOf(*component, *disk));
            if (stacked.volume.extents.size() == 1 || std::make_pair(disk->number, component->partition) <
                                                          std::make_pair(stacked.disk, stacked.partition)) {
                stacked.disk = disk->number;
                stacked.partition = component->partition;
            }
        }
        if (allCards && !stacked.volume.extents.empty())
            candidates.push_back(std::move(stacked));
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::make_pair(a.disk, a.partition) < std::make_pair(b.disk, b.partition);
    });
    std::vector<Volume> volumes;
    for (Candidate& candidate : candidates)
        volumes.push_back(std::move(candidate.volume));
    return volumes;
}

// Letters: image drives keep theirs; machine volumes keep the letter they had
// before where it is still free, the others take the first free letters.
std::vector<Volume> GiveLetters(std::vector<Volume> machine, const std::vector<Volume>& before,
                                const std::vector<ImageDrive>& images) {
    std::set<char> taken;
    for (const ImageDrive& image : images)
        taken.insert(image.letter);
    for (Volume& volume : machine)
        for (const Volume& old : before)
            if (old.devicePath == volume.devicePath && taken.insert(old.letter).second)
                volume.letter = old.letter;
    std::vector<Volume> volumes;
    for (Volume& volume : machine) {
        for (char letter = kFirstLetter; volume.letter == 0 && letter <= kLastLetter; ++letter)
            if (taken.insert(letter).second)
                volume.letter = letter;
        if (volume.letter != 0)
            volumes.push_back(std::move(volume));
    }
    for (const ImageDrive& image : images) {
        const Disk disk = ImageDisk(image);
        volumes.push_back(Volume{image.letter, image.path, {Extent{image.number, ByteRange{0, disk.sizeBytes}}}});
    }
    std::sort(volumes.begin(), volumes.end(), [](const Volume& a, const Volume& b) { return a.letter < b.letter; });
    return volumes;
}

// A device that a run keeps open for all its transfers in one mode, with the
// size it had when the run opened it.
struct KeptDevice {
    std::shared_ptr<RawDevice> device;
    std::uint64_t sizeBytes = 0;
};

// One transfer's use of a kept device: it moves the bytes on the device, and
// when the transfer's handle closes, the device stays open for the next.
class TransferDevice final : public RawDevice {
public:
    explicit TransferDevice(const KeptDevice& kept) : m_kept(kept) {}
    std::uint32_t ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t* done) override {
        return m_kept.device->ReadAt(offset, buffer, length, done);
    }
    std::uint32_t WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t length,
                          std::uint32_t* done) override {
        return m_kept.device->WriteAt(offset, buffer, length, done);
    }
    std::uint64_t SizeBytes() const override { return m_kept.sizeBytes; }
    std::uint32_t Flush() override { return m_kept.device->Flush(); }
    DiskIdentity Identity() const override { return m_kept.device->Identity(); }
    std::uint32_t LockExclusive() override { return m_kept.device->LockExclusive(); }
    int RereadPartitionTable() override { return m_kept.device->RereadPartitionTable(); }

private:
    KeptDevice m_kept;
};

// The same disk as far as opening it goes: a run's devices serve only the
// disk they were opened on, not another that has come to have its number.
bool SameDisk(const Disk& a, const Disk& b) {
    return a.number == b.number && a.devicePath == b.devicePath && a.isImageFile == b.isImageFile &&
           a.major == b.major && a.minor == b.minor;
}

} // namespace

struct DiskRunState {
    int number = -1;
    Disk disk;                        // as it was when the run began
    std::unique_ptr<RawDevice> lock;  // the node, held with the BSD lock
    std::uint32_t error = 0;          // what refuses the run's writes; 0 when they may go
    bool wroteTableArea = false;
    // The devices the run's transfers share, by mode: for writing, unbuffered.
    std::map<std::pair<bool, bool>, KeptDevice> devices;
    WriteViewCache writeView;
};

struct DiskNamespace::State {
    std::string root = "/";
    std::vector<Disk> disks;
    std::vector<Volume> volumes;
    std::vector<ImageDrive> images;
    Opener opener;
    std::map<int, DiskIdentity> checked;  // by disk number, at the last drive check
    std::optional<DiskRunState> run;
    SystemView writeView;  // outside a run: the view of the last write

    std::unique_ptr<RawDevice> OpenNode(const Disk& disk, bool forWrite, bool unbuffered, std::uint32_t* error) const {
        if (opener) {
            std::unique_ptr<RawDevice> device = opener(disk, forWrite, unbuffered);
            *error = device ? 0 : ERROR_ACCESS_DENIED;
            return device;
        }
        return OpenDiskDevice(disk, forWrite, unbuffered, error);
    }
    // The disk is still the one the drive check found (when it found one).
    bool StillChecked(int number, const RawDevice& device) const {
        const auto found = checked.find(number);
        return found == checked.end() || found->second == device.Identity();
    }
    // The node of disk in this mode: the device the run keeps for it, opened
    // on the run's first use of the mode, or, outside a run on this disk, a
    // device of its own.
    std::unique_ptr<RawDevice> OpenForTransfer(const Disk& disk, bool forWrite, bool unbuffered, std::uint32_t* error) {
        if (!run || run->number != disk.number || !SameDisk(run->disk, disk))
            return OpenNode(disk, forWrite, unbuffered, error);
        KeptDevice& kept = run->devices[{forWrite, unbuffered}];
        if (!kept.device) {
            std::unique_ptr<RawDevice> device = OpenNode(disk, forWrite, unbuffered, error);
            if (!device)
                return nullptr;
            kept.sizeBytes = device->SizeBytes();
            kept.device = std::move(device);
        }
        *error = 0;
        return std::make_unique<TransferDevice>(kept);
    }
};

DiskNamespace::DiskNamespace() : m_state(std::make_unique<State>()) {}
DiskNamespace::~DiskNamespace() = default;

DiskNamespace& DiskNamespace::Current() {
    static DiskNamespace* const current = [] {
        auto* ns = new DiskNamespace;  // lives for the whole process, like the devices it names
        ns->Rescan("/");
        return ns;
    }();
    return *current;
}

void DiskNamespace::Rebuild(bool keepAssignments) {
    State& s = *m_state;
    const SystemView view = ReadSystemView(s.root);
    const std::vector<Disk> before = keepAssignments ? s.disks : std::vector<Disk>{};
    const std::vector<Volume> lettersBefore = keepAssignments ? s.volumes : std::vector<Volume>{};
    if (!keepAssignments) {
        // Image drives follow the machine's disks, in the order they were given.
        for (ImageDrive& image : s.images)
            image.number = -1;
    }
    std::vector<ImageDrive> keptImages;
    std::copy_if(s.images.begin(), s.images.end(), std::back_inserter(keptImages),
                 [](const ImageDrive& image) { return image.number >= 0; });
    s.disks = NumberDisks(view, before, keptImages);
    std::set<int> used;
    for (const Disk& disk : s.disks)
        used.insert(disk.number);
    used.insert(0);
    for (const ImageDrive& image : keptImages)
        used.insert(image.number);
    int next = *used.rbegin() + 1;
    for (ImageDrive& image : s.images)
        if (image.number < 0)
            image.number = next++;
    for (const ImageDrive& image : s.images)
        s.disks.push_back(ImageDisk(image));
    std::sort(s.disks.begin(), s.disks.end(), [](const Disk& a, const Disk& b) { return a.number < b.number; });
    s.volumes = GiveLetters(CardVolumes(view, s.disks), lettersBefore, s.images);
}

void DiskNamespace::Rescan(const std::string& root) {
    m_state->root = root;
    m_state->checked.clear();  // numbers are given afresh
    Rebuild(false);
}

void DiskNamespace::Refresh() { Rebuild(true); }

std::string DiskNamespace::AddImageDrive(char letter, const std::string& path) {
    const char upper = Upper(letter);
    if (upper < kFirstLetter || upper > kLastLetter)
        return std::string("drive letter must be D to Z, not ") + letter;
    for (const ImageDrive& image : m_state->images)
        if (image.letter == upper)
            return std::string("drive ") + upper + ": is already given to " + image.path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return path + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return path + ": not a regular file (a card image file is needed)";
    std::error_code ec;
    const std::string absolute = std::filesystem::canonical(path, ec).string();
    int number = 1;
    for (const Disk& disk : m_state->disks)
        number = std::max(number, disk.number + 1);
    m_state->images.push_back(ImageDrive{upper, ec ? path : absolute, number});
    Rebuild(true);
    return {};
}

void DiskNamespace::RemoveImageDrives() {
    m_state->images.clear();
    Rebuild(true);
}

const std::string& DiskNamespace::Root() const { return m_state->root; }
const std::vector<Disk>& DiskNamespace::Disks() const { return m_state->disks; }
const std::vector<Volume>& DiskNamespace::Volumes() const { return m_state->volumes; }

const Disk* DiskNamespace::FindDisk(int number) const {
    for (const Disk& disk : m_state->disks)
        if (disk.number == number)
            return &disk;
    return nullptr;
}

const Volume* DiskNamespace::FindVolume(char letter) const {
    for (const Volume& volume : m_state->volumes)
        if (volume.letter == Upper(letter))
            return &volume;
    return nullptr;
}

std::vector<ByteRange> DiskNamespace::InUseRanges(int number) const {
    const Disk* disk = FindDisk(number);
    if (disk == nullptr)
        return {};
    return platform::storage::InUseRanges(*disk, ReadWriteView(m_state->root, *disk));
}

void DiskNamespace::SetOpenerForTests(Opener opener) { m_state->opener = std::move(opener); }

std::unique_ptr<RawDevice> DiskNamespace::Open(int number, bool forWrite, bool unbuffered, std::uint32_t* error) {
    const Disk* disk = FindDisk(number);
    if (disk == nullptr) {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    if (forWrite && disk->holdsSystem) {
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    State& s = *m_state;
    if (forWrite && s.run && s.run->number == number && s.run->error != 0) {
        *error = s.run->error;
        return nullptr;
    }
    std::unique_ptr<RawDevice> device = s.OpenForTransfer(*disk, forWrite, unbuffered, error);
    if (device && forWrite && !s.StillChecked(number, *device)) {
        *error = ERROR_NOT_READY;  // another card (or file) now carries the checked one's name
        return nullptr;
    }
    return device;
}

void DiskNamespace::RecordCheckedIdentity(int number, const DiskIdentity& identity) {
    m_state->checked[number] = identity;
}

std::uint32_t DiskNamespace::BeginRun(int number) {
    State& s = *m_state;
    s.run.reset();
    DiskRunState run;
    run.number = number;
    const Disk* disk = FindDisk(number);
    if (disk == nullptr)
        run.error = ERROR_FILE_NOT_FOUND;
    else if (disk->holdsSystem)
        run.error = ERROR_ACCESS_DENIED;  // never written; nothing of the system is locked
    else
        run.lock = s.OpenNode(*disk, false, false, &run.error);
    if (disk != nullptr)
        run.disk = *disk;
    if (run.lock && !s.StillChecked(number, *run.lock))
        run.error = ERROR_NOT_READY;
    if (run.lock && run.error == 0)
        run.error = run.lock->LockExclusive();
    s.run = std::move(run);
    return s.run->error;
}

const SystemView& DiskNamespace::WriteView(const Disk& disk) {
    State& s = *m_state;
    if (s.run && s.run->number == disk.number && SameDisk(s.run->disk, disk))
        return s.run->writeView.Current(s.root, disk);
    s.writeView = ReadWriteView(s.root, disk);
    return s.writeView;
}

void DiskNamespace::NoteWrite(int number, std::uint64_t offset) {
    if (m_state->run && m_state->run->number == number && offset < kPartitionTableArea)
        m_state->run->wroteTableArea = true;
}

int DiskNamespace::EndRun() {
    State& s = *m_state;
    int busy = 0;
    if (s.run && s.run->wroteTableArea && s.run->lock && s.run->error == 0 &&
        s.run->lock->RereadPartitionTable() == EBUSY)
        busy = EBUSY;
    s.run.reset();  // closing the node releases the lock
    return busy;
}

SystemView ReadWriteView(const std::string& root, const Disk& disk) {
    if (!disk.isImageFile)
        return ReadDiskView(root, disk.name);
    struct stat st {};
    if (::stat(disk.devicePath.c_str(), &st) == 0)
        return ReadImageFileView(root, st.st_dev, st.st_ino);
    SystemView none;
    none.root = root;
    return none;
}

std::vector<ByteRange> InUseRanges(const Disk& disk, const SystemView& view) {
    if (!disk.isImageFile)
        return InUseRanges(view, disk.name);
    // An image file may itself be attached to loop devices (by any of its
    // names) whose partitions are mounted; each shows the file from its
    // offset on.
    struct stat st {};
    if (::stat(disk.devicePath.c_str(), &st) != 0)
        return {};
    std::vector<ByteRange> ranges;
    for (const std::string& loop : LoopDevicesOf(view, st.st_dev, st.st_ino)) {
        const std::uint64_t offset = view.Find(loop)->loopOffset;
        for (const ByteRange& range : InUseRanges(view, loop))
            ranges.push_back(ByteRange{offset + range.offset, range.length});
    }
    return ranges;
}

std::unique_ptr<RawDevice> OpenDiskDevice(const Disk& disk, bool forWrite, bool unbuffered, std::uint32_t* error) {
    const int access = (forWrite ? O_RDWR : O_RDONLY) | (disk.isImageFile ? O_NOFOLLOW : 0);
    std::unique_ptr<FdDevice> device = FdDevice::Open(disk.devicePath, access, unbuffered || forWrite, error);
    // A desktop user has no rights to the device node; the system's disk
    // service opens it for the user once polkit allows it.
    if (!device && *error == ERROR_ACCESS_DENIED)
        device = OpenThroughDiskService(disk, forWrite, error);
    if (!device)
        return nullptr;
    const bool block = device->GetKind() == FdDevice::Kind::block;
    const bool regular = device->GetKind() == FdDevice::Kind::regular;
    // An image drive must still be a file, and a device node the disk the
    // system named: never write to whatever else a path has come to name.
    const bool sameDevice = !block || (::major(device->DeviceId()) == disk.major &&
                                       ::minor(device->DeviceId()) == disk.minor);
    if ((disk.isImageFile && !regular) || (!block && !regular) || !sameDevice) {
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    // A write reports only once its data is on the medium: a card reader's
    // write-back cache is flushed, and a loop device's data reaches the
    // file behind it.
    if (forWrite)
        device->SyncEveryWrite();
    return device;
}

std::string DescribeDrive(const DiskNamespace& ns, char letter) {
    const Volume* volume = ns.FindVolume(letter);
    if (volume == nullptr || volume->extents.empty())
        return {};
    std::string line = std::string(1, volume->letter) + ":  " + volume->devicePath;
    if (volume->extents.size() > 1) {
        std::uint64_t bytes = 0;
        line += "  disks";
        for (const Extent& extent : volume->extents) {
            line += (&extent == &volume->extents.front() ? " " : ", ") + std::to_string(extent.diskNumber);
            bytes += extent.range.length;
        }
        return line + "  volume of " + std::to_string(bytes / 512) + " sectors";
    }
    const Disk* disk = ns.FindDisk(volume->extents.front().diskNumber);
    if (disk == nullptr)
        return line;
    line += "  disk " + std::to_string(disk->number) + "  " + std::to_string(disk->sizeBytes / 512) + " sectors";
    std::string maker = disk->vendor;
    if (!disk->model.empty())
        maker += (maker.empty() ? "" : " ") + disk->model;
    if (disk->isImageFile)
        maker = "image file";
    else if (!disk->backingFile.empty())
        maker = "loop device of " + disk->backingFile;
    return maker.empty() ? line : line + "  " + maker;
}

std::vector<std::string> DescribeDrives(const DiskNamespace& ns) {
    std::vector<std::string> lines;
    for (const Volume& volume : ns.Volumes())
        lines.push_back(DescribeDrive(ns, volume.letter));
    return lines;
}

} // namespace platform::storage

// Which physical disks and drive letters exist on this Linux machine.
//
// Disk 0 is the disk that holds the running system's root file system (from
// the mount table, or from the device "/" lies on where the table does not
// name it, as in a chroot), so that "disk 0 is never written" protects the
// system; other disks follow as
// 1, 2, ... in the order of their kernel names (loop2 before loop10). Drive
// letters D to Z go only to volumes of disks that can be cards (removable or
// USB/SD/MMC-attached media, writable loop devices with a backing file, a
// loop device over a block device only where that device could be a card)
// and that hold no file system of the running system (anything mounted
// where desktop_mounts.h says the system's mounts are, swap, the devices of
// "/" and the system directories): one letter per partition, one for a
// disk without partitions, one for a volume stacked on such disks, in order
// of disk number, then partition. Image files named with --drive L=PATH keep their letter and are
// disks of their own, numbered after the machine's disks, never disk 0.
//
// Numbers are sticky while the program runs: when the machine is read
// again (a card was plugged in), disks still present keep theirs and new
// ones take the first free number. Letters are the machine's, the same in
// every process of every user (machine_letters.h): a letter names one card
// volume for as long as the card stays plugged in, and new volumes take the
// first free letter.
//
// The namespace reads the system through one root directory (sysfs, /dev and
// the mount table below it); the product uses "/", tests point it at a fake
// tree in which image files stand in for device nodes.
#pragma once

#include "platform/storage/linux/system_view.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::storage {

struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    bool Overlaps(std::uint64_t start, std::uint64_t count) const {
        return count > 0 && length > 0 && start < offset + length && offset < start + count;
    }
    bool operator==(const ByteRange&) const = default;
};

struct Disk {
    int number = -1;
    std::string name;             // kernel name ("sdb", "loop0") or the image file's path
    std::string devicePath;       // what is opened for raw access
    std::uint64_t sizeBytes = 0;  // as the system reported it when the drives were read
    std::string vendor, model;    // empty where the system does not know them
    std::string backingFile;      // loop devices: the file behind them
    std::uint64_t diskseq = 0;    // block devices: the kernel's number of the medium read with the drives
    unsigned major = 0, minor = 0;  // the block device's number; 0:0 for image files
    bool isImageFile = false;
    bool canBeCard = false;
    bool holdsSystem = false;     // holds the root, a mounted system file system or swap
};

// A piece of a volume on one disk.
struct Extent {
    int diskNumber = -1;
    ByteRange range;
};

struct Volume {
    char letter = 0;               // 'D' to 'Z'
    std::string devicePath;        // the partition, disk, stacked volume or image file
    std::vector<Extent> extents;   // more than one for a volume spread over disks; none when unusable
    // Why a card volume that keeps its letter cannot be used now ("in use:
    // /dev/sdb1 mounted at /x"); empty for a usable one.
    std::string unusable;
};

// What a disk is, so that a write goes to the card that was checked and to
// no other that has come to carry its name or number: a block device's
// number with the kernel's disk sequence number (a new one for every medium
// inserted; 0 where the kernel has none), or an image file's device and
// inode. All zero when unknown.
struct DiskIdentity {
    std::uint64_t device = 0;    // a block device's number, or the device a file lies on
    std::uint64_t inode = 0;     // image files
    std::uint64_t sequence = 0;  // block devices: diskseq
    bool operator==(const DiskIdentity&) const = default;
};

// A raw device opened by disk number: the real device file in the product;
// tests give a run's session an opener that wraps it to inject faults.
class RawDevice {
public:
    virtual ~RawDevice() = default;
    // Each returns 0 or a system error code (ERROR_...); *done gets the bytes moved.
    virtual std::uint32_t ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t* done) = 0;
    virtual std::uint32_t WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t length, std::uint32_t* done) = 0;
    virtual std::uint64_t SizeBytes() const = 0;
    // The smallest transfer the device takes (BLKSSZGET): 512, or 4096 on a
    // 4Kn device.
    virtual std::uint32_t LogicalSectorBytes() const { return 512; }
    // Makes what was written durable on the medium; 0 or an error code.
    virtual std::uint32_t Flush() { return 0; }
    // A write reaches the device itself before it returns (direct I/O), so
    // that what is read back after it comes from the device, flushed or not.
    virtual bool WritesThrough() const { return false; }
    virtual DiskIdentity Identity() const { return {}; }
    // Holds the device against the system's prober for as long as this
    // object lives (a BSD lock on the node); 0 or an error code.
    virtual std::uint32_t LockExclusive() { return 0; }
    // Asks the kernel to read the partition table again; 0 or the errno.
    virtual int RereadPartitionTable() { return 0; }
};

class DiskNamespace {
public:
    DiskNamespace();
    ~DiskNamespace();
    DiskNamespace(const DiskNamespace&) = delete;
    DiskNamespace& operator=(const DiskNamespace&) = delete;

    // The namespace the storage services use: read from "/" on first use.
    static DiskNamespace& Current();

    // Reads the system below root (tests: a fake tree) and gives numbers and
    // letters afresh, in order. Image drives stay, numbered after the disks.
    void Rescan(const std::string& root = "/");
    // Reads the same root again; devices still present keep their letters
    // and numbers.
    void Refresh();
    // Gives letter ('D'..'Z', either case) to an existing regular file; it
    // becomes a disk of its own, numbered after the machine's disks, never
    // disk 0. A machine volume holding that letter moves to a free one.
    // Returns an error text, empty on success.
    std::string AddImageDrive(char letter, const std::string& path);
    void RemoveImageDrives();

    const std::string& Root() const;
    const std::vector<Disk>& Disks() const;
    const std::vector<Volume>& Volumes() const;  // in letter order
    const Disk* FindDisk(int number) const;
    const Volume* FindVolume(char letter) const;  // either case

    // The byte ranges of disk `number` that the system uses right now
    // (mounted partitions, swap, parts of a volume in use), read afresh.
    std::vector<ByteRange> InUseRanges(int number) const;

private:
    struct State;
    void Rebuild(bool keepAssignments);
    std::unique_ptr<State> m_state;
};

// How a disk is opened: for writing or only reading, direct (O_DIRECT),
// and with the whole disk claimed exclusively (O_EXCL).
struct OpenMode {
    bool write = false;
    bool direct = false;
    bool exclusive = false;
};

// How the product opens a disk, the one place where a disk's node is
// opened: its device node (or image file, never through a symbolic link),
// direct for unbuffered reads and for every write, through the system's
// disk service where the process has no rights to the node. A block device
// must be the disk the system named (same device number). A buffered write
// is made durable (fdatasync) before it reports; a direct one once flushed
// or closed.
std::unique_ptr<RawDevice> OpenDiskNode(const Disk& disk, const OpenMode& mode, std::uint32_t* error);

// How a run's session opens its card: OpenDiskNode, from an object of its
// own (card_open.cpp) that the program links. A test program links one of
// its own instead, which may count the opens or stand a faulty card in the
// real one's place.
std::unique_ptr<RawDevice> OpenDiskDevice(const Disk& disk, const OpenMode& mode, std::uint32_t* error);

// What concerns a write to disk right now (see ReadDiskView): its device's
// entries, or for an image file the loop devices over the file.
SystemView ReadWriteView(const std::string& root, const Disk& disk);
// The byte ranges of disk that are in use according to view: of its device,
// or for an image file of the loop devices over it, each from its offset.
std::vector<ByteRange> InUseRanges(const Disk& disk, const SystemView& view);

} // namespace platform::storage

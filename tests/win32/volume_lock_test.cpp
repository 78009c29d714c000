// Locking and dismounting the card's volumes before raw writes reach them,
// in the order Windows needs, with the system's calls replaced by a
// recording stand-in (recording_system.h); and writes of a fusing run
// through the storage layer: the run's one disk handle, locked, written and
// flushed, the system told of a new partition table, and every write
// refused where the disk that holds Windows, or the card itself, cannot be
// told for certain.
#include "device/card_drive.h"
#include "recording_system.h"
#include "platform/classlib/system_error_text.h"
#include "platform/storage/access_notes.h"
#include "platform/storage/card_session.h"
#include "platform/storage/storage.h"
#include "platform/storage/win32/volume_locks.h"
#include "platform/text/wide_format.h"

#include <gtest/gtest.h>

namespace {

using platform::storage::VolumeLocks;
using platform::storage::WriteRange;
using recording::kMiB;

// How a refusal ends: the system's own words for its error, and its number.
std::string SystemReason(DWORD error) {
    return "(" + platform::text::ToUtf8(platform::classlib::SystemErrorText(static_cast<LONG>(error))) +
           ", Error = " + std::to_string(error) + ")";
}

class VolumeLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto system = std::make_unique<recording::RecordingSystem>();
        calls = system.get();
        recording::Install(std::move(system));
        platform::storage::SetAccessNoteSink(
            [this](platform::storage::AccessNote, const std::string& line) { notes.push_back(line); });
    }
    void TearDown() override {
        VolumeLocks::Instance().EndRun();
        platform::storage::SetAccessNoteSink(nullptr);
        recording::Install(nullptr);
    }

    // The drive check of P:, the card's first volume on disk 2: its size and
    // identity, which pin what a run writes to.
    void CheckDisk() {
        platform::storage::CardSession check(false);
        const device::CheckedDrive checked = device::CheckCardDrive(check, 'P');
        EXPECT_EQ(checked.refusal, nullptr) << platform::text::ToUtf8(checked.refusal ? checked.refusal : u"");
        EXPECT_EQ(checked.diskNumber, 2);
    }

    // A transfer as the sector transfer makes it: open disk 2, position,
    // write or read, close. Returns the system's error, 0 on success.
    DWORD Transfer(bool write, ULONGLONG offset, std::vector<std::uint8_t>& bytes) {
        const HANDLE disk = CreateFileW(u"\\\\.\\PhysicalDrive2", write ? GENERIC_WRITE : GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        write ? 0 : FILE_FLAG_NO_BUFFERING, nullptr);
        if (disk == INVALID_HANDLE_VALUE)
            return GetLastError();
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset);
        DWORD moved = 0;
        const bool done = SetFilePointerEx(disk, at, nullptr, FILE_BEGIN) &&
                          (write ? WriteFile(disk, bytes.data(), static_cast<DWORD>(bytes.size()), &moved, nullptr)
                                 : ReadFile(disk, bytes.data(), static_cast<DWORD>(bytes.size()), &moved, nullptr));
        const DWORD error = done ? 0 : GetLastError();
        ::CloseHandle(disk);
        return error;
    }
    DWORD Write(ULONGLONG offset, std::vector<std::uint8_t> bytes) { return Transfer(true, offset, bytes); }

    std::vector<std::uint8_t> OnCard(ULONGLONG offset, std::size_t count) const {
        return ReadFileBytes(calls->disks.at(2).file, offset, count);
    }

    recording::RecordingSystem* calls = nullptr;
    std::vector<std::string> notes;
};

TEST_F(VolumeLockTest, ARunLocksAndDismountsEachVolumeItsWritesReachOnceAndKeepsThemToItsEnd) {
    VolumeLocks& locks = VolumeLocks::Instance();
    locks.BeginRun(2);
    EXPECT_EQ(locks.BeforeWrite(2, 0, 4096), 0u);  // the partition table: no volume
    EXPECT_EQ(locks.BeforeWrite(2, 2 * kMiB, kMiB), 0u);
    locks.AfterWrite();
    EXPECT_EQ(locks.BeforeWrite(2, 3 * kMiB, kMiB), 0u);  // A is still held
    EXPECT_EQ(calls->log, (std::vector<std::string>{"open A", "lock A", "dismount A"}));
    locks.EndRun();
    EXPECT_EQ(calls->log.back(), "close A") << "the run's end releases the lock";
    EXPECT_EQ(calls->log.size(), 4u);
}

TEST_F(VolumeLockTest, NoVolumeOfTheSystemDiskIsEverLocked) {
    VolumeLocks::Instance().BeginRun(0);
    EXPECT_EQ(VolumeLocks::Instance().BeforeWrite(0, 2 * kMiB, 4096), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(calls->log.empty());
}

TEST_F(VolumeLockTest, OutsideARunTheLocksGoAfterTheWrite) {
    VolumeLocks& locks = VolumeLocks::Instance();
    EXPECT_EQ(locks.BeforeWrite(2, 2 * kMiB, 4096), 0u);
    locks.AfterWrite();
    EXPECT_EQ(calls->log, (std::vector<std::string>{"open A", "lock A", "dismount A", "close A"}));
}

// Explorer, AutoPlay, the indexer or a virus scanner hold a file open on a
// card that just went in: the lock is tried again, 250 ms apart, 20 times.
TEST_F(VolumeLockTest, ARefusedLockIsTriedAgainForAboutFiveSeconds) {
    struct Case {
        int refusals;
        DWORD result;
        std::size_t waits;
    };
    for (const Case& c : {Case{3, 0u, 3u}, Case{19, 0u, 19u}, Case{20, DWORD{ERROR_SHARING_VIOLATION}, 19u},
                          Case{-1, DWORD{ERROR_SHARING_VIOLATION}, 19u}}) {
        SCOPED_TRACE(c.refusals);
        calls->log.clear();
        calls->waits.clear();
        notes.clear();
        calls->VolumeNamed("A").lockRefusals = c.refusals;
        VolumeLocks::Instance().BeginRun(2);
        EXPECT_EQ(VolumeLocks::Instance().BeforeWrite(2, 2 * kMiB, 4096), c.result);
        EXPECT_EQ(calls->waits, std::vector<DWORD>(c.waits, 250));
        const auto tries = std::count(calls->log.begin(), calls->log.end(), "lock A");
        EXPECT_EQ(tries, c.result == 0 ? c.refusals + 1 : 20);
        if (c.result != 0) {
            EXPECT_EQ(notes, std::vector<std::string>{"the card's volume P:\\ is in use by another program (an Explorer "
                                                      "window, the indexer or a virus scanner) and could not be locked " +
                                                      SystemReason(ERROR_ACCESS_DENIED)});
        }
        VolumeLocks::Instance().EndRun();
    }
}

// Through the storage layer: lock and dismount, then the write, then the
// flush; a volume that is never unlocked refuses the write, and nothing of
// it reaches the card.
TEST_F(VolumeLockTest, ARunWritesThroughItsLockedVolumesAndFlushes) {
    calls->VolumeNamed("B").lockRefusals = -1;
    CheckDisk();
    const std::vector<std::uint8_t> data = Bytes(4096, 3);
    {
        platform::storage::CardSession run(true);
        run.Plan({{0, ~ULONGLONG{0}}});  // the locks and the checks alone decide
        run.Hold(2);
        EXPECT_EQ(Write(2 * kMiB, data), 0u);
        EXPECT_EQ(Write(12 * kMiB, data), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    std::vector<std::string> expected = {"open A", "lock A", "dismount A", "flush", "open B"};
    expected.insert(expected.end(), 20, "lock B");
    expected.insert(expected.end(), {"close B", "close A"});
    EXPECT_EQ(calls->log, expected);
    EXPECT_EQ(OnCard(2 * kMiB, 4096), data);
    EXPECT_EQ(OnCard(12 * kMiB, 4096), std::vector<std::uint8_t>(4096, 0)) << "written past a refused lock";
}

// Before a run writes anything, every volume of the card that its writes
// reach is locked and dismounted, and only those; its writes then lock
// nothing more, and the locks go when the run ends.
TEST_F(VolumeLockTest, ARunLocksEveryVolumeItsWritesReachBeforeItsFirstWrite) {
    struct Case {
        const char* what;
        std::vector<WriteRange> writes;
        std::vector<std::string> locked;
    };
    const Case cases[] = {
        {"the partition table only", {{0, 4096}}, {}},
        {"the first volume", {{2 * kMiB, kMiB}}, {"A"}},
        {"both volumes and the table", {{0, 4096}, {2 * kMiB, kMiB}, {12 * kMiB, kMiB}}, {"A", "B"}},
        {"across the border of the two", {{10 * kMiB, 2 * kMiB}}, {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        CheckDisk();
        std::vector<std::string> prepared, closed;
        for (const std::string& volume : c.locked) {
            prepared.insert(prepared.end(), {"open " + volume, "lock " + volume, "dismount " + volume});
            closed.push_back("close " + volume);
        }
        {
            platform::storage::CardSession run(true);
            run.Plan(c.writes);
            EXPECT_EQ(run.PrepareWrites(2, c.writes), u"");
            EXPECT_EQ(calls->log, prepared);
            run.Hold(2);
            for (const WriteRange& write : c.writes)
                EXPECT_EQ(Write(write.offset, Bytes(4096, 5)), 0u);
            EXPECT_EQ(std::count_if(calls->log.begin(), calls->log.end(),
                                    [](const std::string& call) { return call.starts_with("lock"); }),
                      static_cast<std::ptrdiff_t>(c.locked.size()));
        }
        EXPECT_TRUE(std::equal(closed.rbegin(), closed.rend(), calls->log.rbegin())) << "the run's end releases them";
    }
}

// A card with two volumes, the second of which cannot be had: the run is
// refused whole before its first write, the first volume's lock goes again,
// nothing reaches the card, and the operator is told which volume and why.
TEST_F(VolumeLockTest, AVolumeThatRefusesRefusesTheRunBeforeItsFirstWrite) {
    struct Case {
        const char* what;
        std::function<void(recording::Volume&)> set;
        std::string refused;
    };
    const Case cases[] = {
        {"busy", [](recording::Volume& volume) { volume.lockRefusals = -1; },
         "is in use by another program (an Explorer window, the indexer or a virus scanner) and could not be locked"},
        {"not opened", [](recording::Volume& volume) { volume.lockOpenError = ERROR_ACCESS_DENIED; },
         "could not be opened to be locked"},
        {"not dismounted", [](recording::Volume& volume) { volume.dismountRefused = true; },
         "could not be dismounted"},
    };
    const std::vector<WriteRange> writes = {{0, 4096}, {2 * kMiB, kMiB}, {12 * kMiB, kMiB}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        CheckDisk();
        c.set(calls->VolumeNamed("B"));
        {
            platform::storage::CardSession run(true);
            EXPECT_EQ(platform::text::ToUtf8(run.PrepareWrites(2, writes)),
                      "The card's volume Q:\\ " + c.refused + " " + SystemReason(ERROR_ACCESS_DENIED));
            EXPECT_EQ(std::count(calls->log.begin(), calls->log.end(), "close A"), 1) << "the locks taken go at once";
        }
        EXPECT_EQ(std::count(calls->log.begin(), calls->log.end(), "flush"), 0);
        EXPECT_EQ(OnCard(0, 16 * kMiB), std::vector<std::uint8_t>(16 * kMiB, 0));
        EXPECT_TRUE(notes.empty()) << "the reason is the run's message, said once";
    }
}

// One handle to the card's disk per run, whatever number of transfers the
// run makes, each through a copy of it.
TEST_F(VolumeLockTest, TheDiskIsOpenedOncePerRun) {
    CheckDisk();
    calls->diskOpens = 0;
    {
        platform::storage::CardSession run(true);
        run.Plan({{0, ~ULONGLONG{0}}});  // the locks and the checks alone decide
        run.Hold(2);
        std::vector<std::uint8_t> back(4096);
        for (ULONGLONG sector : {2048u, 4096u, 30000u}) {
            EXPECT_EQ(Write(sector * 512, Bytes(4096, sector)), 0u);
            EXPECT_EQ(Transfer(false, sector * 512, back), 0u);
            EXPECT_EQ(back, Bytes(4096, sector));
        }
    }
    EXPECT_EQ(calls->diskOpens, 1);
}

// After a run that wrote into the card's first MiB, Windows is told of the
// new partition table while the card's volumes are still locked.
TEST_F(VolumeLockTest, TheSystemIsToldOfANewPartitionTableOnlyAfterARunThatWroteIt) {
    struct Case {
        ULONGLONG offset;
        bool told;
    };
    for (const Case& c : {Case{0, true}, Case{kMiB - 512, true}, Case{2 * kMiB, false}}) {
        SCOPED_TRACE(c.offset);
        calls->log.clear();
        CheckDisk();
        {
            platform::storage::CardSession run(true);
            run.Plan({{0, ~ULONGLONG{0}}});  // the locks and the checks alone decide
            run.Hold(2);
            EXPECT_EQ(Write(2 * kMiB, Bytes(512, 1)), 0u);
            EXPECT_EQ(Write(c.offset, Bytes(512, 2)), 0u);
        }
        const auto told = std::find(calls->log.begin(), calls->log.end(), "update properties");
        EXPECT_EQ(told != calls->log.end(), c.told);
        if (c.told) {
            EXPECT_LT(told - calls->log.begin(),
                      std::find(calls->log.begin(), calls->log.end(), "close A") - calls->log.begin());
        }
    }
}

// Where it cannot be told for certain that the write lands on the checked
// card and off the disk that holds Windows, nothing is written.
TEST_F(VolumeLockTest, EveryWriteIsRefusedWhereTheDisksCannotBeToldApart) {
    struct Case {
        const char* what;
        std::function<void(recording::RecordingSystem&)> set;
    };
    auto systemOn = [](std::vector<DWORD> disks) {
        return [disks](recording::RecordingSystem& system) {
            auto& extents = system.VolumeNamed("S").extents;
            extents.clear();
            for (const DWORD disk : disks)
                extents.push_back({disk, kMiB * extents.size(), kMiB});
        };
    };
    std::vector<DWORD> many(32, 0);
    many.push_back(2);
    const Case cases[] = {
        {"the Windows volume is not known", [](recording::RecordingSystem& system) { system.windowsVolume.clear(); }},
        {"the Windows volume has no extent", systemOn({})},
        {"Windows on the card (1 extent)", systemOn({2})},
        {"Windows on disk 0 and the card (2 extents)", systemOn({0, 2})},
        {"Windows on 33 extents, the last on the card", systemOn(many)},
        {"the card's disk number is not known", [](recording::RecordingSystem& system) { system.disks[2].numberKnown = false; }},
        {"another card took the number", [](recording::RecordingSystem& system) { system.disks[2].serial = "CARD-0002"; }},
        {"the card changed size", [](recording::RecordingSystem& system) { system.disks[2].sizeBytes = 8 * kMiB; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        CheckDisk();
        c.set(*calls);
        {
            platform::storage::CardSession run(true);
            run.Plan({{0, ~ULONGLONG{0}}});  // the locks and the checks alone decide
            run.Hold(2);
            EXPECT_NE(Write(2 * kMiB, Bytes(4096, 9)), 0u);
        }
        EXPECT_EQ(OnCard(2 * kMiB, 4096), std::vector<std::uint8_t>(4096, 0));
        EXPECT_EQ(std::count(calls->log.begin(), calls->log.end(), "flush"), 0);
    }
}

// A run writes only inside the plan it handed its card session, whatever
// part of the program asks for the write.
TEST_F(VolumeLockTest, ARunWritesOnlyInsideItsPlan) {
    CheckDisk();
    {
        platform::storage::CardSession run(true);
        run.Plan({{2 * kMiB, 4096}});
        run.Hold(2);
        EXPECT_EQ(Write(2 * kMiB, Bytes(4096, 5)), 0u);
        EXPECT_EQ(Write(2 * kMiB + 4096, Bytes(512, 6)), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(Write(2 * kMiB - 512, Bytes(1024, 6)), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    {
        platform::storage::CardSession unplanned(true);
        unplanned.Hold(2);
        EXPECT_EQ(Write(2 * kMiB, Bytes(512, 7)), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_EQ(OnCard(2 * kMiB, 4096), Bytes(4096, 5));
    EXPECT_EQ(OnCard(2 * kMiB + 4096, 512), std::vector<std::uint8_t>(512, 0));
    EXPECT_EQ(OnCard(2 * kMiB - 512, 512), std::vector<std::uint8_t>(512, 0));
}

// A raw disk is written only through a run's handle.
TEST_F(VolumeLockTest, OutsideARunTheDiskDoesNotOpenForWriting) {
    CheckDisk();
    EXPECT_EQ(Write(2 * kMiB, Bytes(4096, 4)), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(OnCard(2 * kMiB, 4096), std::vector<std::uint8_t>(4096, 0));
}

} // namespace

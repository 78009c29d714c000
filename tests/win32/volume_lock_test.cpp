// Locking and dismounting the card's volumes before raw writes reach them,
// in the order Windows needs, with the system's calls replaced by a
// recording stand-in (recording_system.h); and transfers of a fusing run
// through its card session: the session's one disk handle, locked, written
// and flushed, the system told of a new partition table, every write
// refused where the disk that holds Windows, or the card itself, cannot be
// told for certain, and no raw disk written by any other way.
#include "device/card_drive.h"
#include "recording_system.h"
#include "platform/classlib/system_error_text.h"
#include "platform/storage/access_notes.h"
#include "platform/storage/card_session.h"
#include "platform/storage/storage.h"
#include "platform/storage/win32/disk_queries.h"
#include "platform/storage/win32/system_calls.h"
#include "platform/storage/win32/volume_locks.h"
#include "platform/text/wide_format.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using platform::storage::CardSession;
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
        platform::storage::SetAccessNoteSink(nullptr);
        recording::Install(nullptr);
    }

    // The drive check of P:, the card's first volume on disk 2, by the
    // run's session: its size and identity, which pin what the run writes to.
    void CheckDisk(CardSession& run) {
        const device::CheckedDrive checked = device::CheckCardDrive(run, 'P');
        EXPECT_EQ(checked.refusal, nullptr) << platform::text::ToUtf8(checked.refusal ? checked.refusal : u"");
        EXPECT_EQ(checked.diskNumber, 2);
    }
    // A run checked, planned and holding disk 2, as a fusing run begins.
    void Begin(CardSession& run, std::vector<WriteRange> plan) {
        CheckDisk(run);
        run.Plan(std::move(plan));
        run.Hold(2);
    }
    // A plan over the whole disk: the locks and the checks alone decide.
    static std::vector<WriteRange> Everything() { return {{0, ~ULONGLONG{0}}}; }

    // A write to disk 2 as the sector transfer makes it. Returns the
    // system's error, 0 on success, when every byte was written.
    static DWORD Write(CardSession& run, ULONGLONG offset, const std::vector<std::uint8_t>& bytes) {
        std::uint32_t written = 0;
        const DWORD error = run.Write(2, offset, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
        EXPECT_EQ(written, error == 0 ? bytes.size() : 0u);
        return error;
    }
    static DWORD Read(CardSession& run, ULONGLONG offset, std::vector<std::uint8_t>& bytes) {
        return run.Read(2, offset, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }

    std::vector<std::uint8_t> OnCard(ULONGLONG offset, std::size_t count) const {
        return ReadFileBytes(calls->disks.at(2).file, offset, count);
    }

    recording::RecordingSystem* calls = nullptr;
    std::vector<std::string> notes;
};

TEST_F(VolumeLockTest, ARunLocksAndDismountsEachVolumeItsWritesReachOnceAndKeepsThemToItsEnd) {
    VolumeLocks locks;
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
    VolumeLocks locks;
    locks.BeginRun(0);
    EXPECT_EQ(locks.BeforeWrite(0, 2 * kMiB, 4096), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(calls->log.empty());
}

TEST_F(VolumeLockTest, OutsideARunTheLocksGoAfterTheWrite) {
    VolumeLocks locks;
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
        VolumeLocks locks;
        locks.BeginRun(2);
        EXPECT_EQ(locks.BeforeWrite(2, 2 * kMiB, 4096), c.result);
        EXPECT_EQ(calls->waits, std::vector<DWORD>(c.waits, 250));
        const auto tries = std::count(calls->log.begin(), calls->log.end(), "lock A");
        EXPECT_EQ(tries, c.result == 0 ? c.refusals + 1 : 20);
        if (c.result != 0) {
            EXPECT_EQ(notes, std::vector<std::string>{"the card's volume P:\\ is in use by another program (an Explorer "
                                                      "window, the indexer or a virus scanner) and could not be locked " +
                                                      SystemReason(ERROR_ACCESS_DENIED)});
        }
    }
}

// Through the card session: lock and dismount, then the write, then the
// flush; a volume that is never unlocked refuses the write, and nothing of
// it reaches the card.
TEST_F(VolumeLockTest, ARunWritesThroughItsLockedVolumesAndFlushes) {
    calls->VolumeNamed("B").lockRefusals = -1;
    const std::vector<std::uint8_t> data = Bytes(4096, 3);
    {
        CardSession run(true);
        Begin(run, Everything());
        EXPECT_EQ(Write(run, 2 * kMiB, data), 0u);
        EXPECT_EQ(Write(run, 12 * kMiB, data), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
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
        std::vector<std::string> prepared, closed;
        for (const std::string& volume : c.locked) {
            prepared.insert(prepared.end(), {"open " + volume, "lock " + volume, "dismount " + volume});
            closed.push_back("close " + volume);
        }
        {
            CardSession run(true);
            CheckDisk(run);
            run.Plan(c.writes);
            EXPECT_EQ(run.PrepareWrites(2, c.writes), u"");
            EXPECT_EQ(calls->log, prepared);
            run.Hold(2);
            for (const WriteRange& write : c.writes)
                EXPECT_EQ(Write(run, write.offset, Bytes(4096, 5)), 0u);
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
        c.set(calls->VolumeNamed("B"));
        {
            CardSession run(true);
            CheckDisk(run);
            EXPECT_EQ(platform::text::ToUtf8(run.PrepareWrites(2, writes)),
                      "The card's volume Q:\\ " + c.refused + " " + SystemReason(ERROR_ACCESS_DENIED));
            EXPECT_EQ(std::count(calls->log.begin(), calls->log.end(), "close A"), 1) << "the locks taken go at once";
        }
        EXPECT_EQ(std::count(calls->log.begin(), calls->log.end(), "flush"), 0);
        EXPECT_EQ(OnCard(0, 16 * kMiB), std::vector<std::uint8_t>(16 * kMiB, 0));
        EXPECT_TRUE(notes.empty()) << "the reason is the run's message, said once";
    }
}

// One handle to the card's disk per run, beside the drive check's own,
// whatever number of transfers the run makes.
TEST_F(VolumeLockTest, TheDiskIsOpenedOncePerRun) {
    {
        CardSession run(true);
        CheckDisk(run);
        calls->diskOpens = 0;
        run.Plan(Everything());
        run.Hold(2);
        std::vector<std::uint8_t> back(4096);
        for (ULONGLONG sector : {2048u, 4096u, 30000u}) {
            EXPECT_EQ(Write(run, sector * 512, Bytes(4096, sector)), 0u);
            EXPECT_EQ(Read(run, sector * 512, back), 0u);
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
        {
            CardSession run(true);
            Begin(run, Everything());
            EXPECT_EQ(Write(run, 2 * kMiB, Bytes(512, 1)), 0u);
            EXPECT_EQ(Write(run, c.offset, Bytes(512, 2)), 0u);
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
// card and off the disk that holds Windows, nothing is written, and the
// operator is told why.
TEST_F(VolumeLockTest, EveryWriteIsRefusedWhereTheDisksCannotBeToldApart) {
    // What changes, and when: before the run's drive check, after it, or
    // with no drive check by the run's session at all.
    enum class When { beforeCheck, afterCheck, noCheck };
    struct Case {
        const char* what;
        std::function<void(recording::RecordingSystem&)> set;
        When when;
        DWORD error;
        const char* note;
    };
    auto systemOn = [](std::vector<DWORD> disks) {
        return [disks](recording::RecordingSystem& system) {
            auto& extents = system.VolumeNamed("S").extents;
            extents.clear();
            for (const DWORD disk : disks)
                extents.push_back({disk, kMiB * extents.size(), kMiB});
        };
    };
    auto nothing = [](recording::RecordingSystem&) {};
    std::vector<DWORD> many(32, 0);
    many.push_back(2);
    constexpr DWORD kRefused = ERROR_ACCESS_DENIED;
    constexpr DWORD kNotTheCard = ERROR_NOT_READY;
    const char* const noWindows = "the disk that holds Windows cannot be found: nothing is written";
    const char* const windowsOnCard = "disk 2 holds Windows: nothing is written";
    const char* const notChecked = "disk 2 is not the card the drive check found: nothing is written";
    const Case cases[] = {
        {"the Windows volume is not known", [](recording::RecordingSystem& system) { system.windowsVolume.clear(); },
         When::afterCheck, kRefused, noWindows},
        {"the Windows volume has no extent", systemOn({}), When::afterCheck, kRefused, noWindows},
        {"Windows on the card (1 extent)", systemOn({2}), When::afterCheck, kRefused, windowsOnCard},
        {"Windows on disk 0 and the card (2 extents)", systemOn({0, 2}), When::afterCheck, kRefused, windowsOnCard},
        {"Windows on 33 extents, the last on the card", systemOn(many), When::afterCheck, kRefused, windowsOnCard},
        {"the card's disk number is not known", [](recording::RecordingSystem& system) { system.disks[2].numberKnown = false; },
         When::afterCheck, kNotTheCard, notChecked},
        {"the check could not tell the card's number",
         [](recording::RecordingSystem& system) { system.disks[2].numberKnown = false; }, When::beforeCheck, kNotTheCard,
         notChecked},
        {"another card took the number", [](recording::RecordingSystem& system) { system.disks[2].serial = "CARD-0002"; },
         When::afterCheck, kNotTheCard, notChecked},
        {"the card changed size", [](recording::RecordingSystem& system) { system.disks[2].sizeBytes = 8 * kMiB; },
         When::afterCheck, kNotTheCard, notChecked},
        {"the run's session never checked the card", nothing, When::noCheck, kNotTheCard, notChecked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        {
            CardSession run(true);
            if (c.when == When::beforeCheck)
                c.set(*calls);
            if (c.when != When::noCheck)
                CheckDisk(run);
            if (c.when == When::afterCheck)
                c.set(*calls);
            run.Plan(Everything());
            run.Hold(2);
            EXPECT_EQ(Write(run, 2 * kMiB, Bytes(4096, 9)), c.error);
        }
        EXPECT_EQ(OnCard(2 * kMiB, 4096), std::vector<std::uint8_t>(4096, 0));
        EXPECT_EQ(std::count(calls->log.begin(), calls->log.end(), "flush"), 0);
        EXPECT_EQ(notes, std::vector<std::string>{c.note});
        notes.clear();
    }
}

// A run writes only inside the plan it handed its card session, whatever
// part of the program asks for the write.
TEST_F(VolumeLockTest, ARunWritesOnlyInsideItsPlan) {
    {
        CardSession run(true);
        Begin(run, {{2 * kMiB, 4096}});
        EXPECT_EQ(Write(run, 2 * kMiB, Bytes(4096, 5)), 0u);
        EXPECT_EQ(Write(run, 2 * kMiB + 4096, Bytes(512, 6)), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(Write(run, 2 * kMiB - 512, Bytes(1024, 6)), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    {
        CardSession unplanned(true);
        CheckDisk(unplanned);
        unplanned.Hold(2);
        EXPECT_EQ(Write(unplanned, 2 * kMiB, Bytes(512, 7)), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_EQ(OnCard(2 * kMiB, 4096), Bytes(4096, 5));
    EXPECT_EQ(OnCard(2 * kMiB + 4096, 512), std::vector<std::uint8_t>(512, 0));
    EXPECT_EQ(OnCard(2 * kMiB - 512, 512), std::vector<std::uint8_t>(512, 0));
}

// A session writes only the card its run holds: checked and planned but
// not held, or holding another disk, it writes nothing.
TEST_F(VolumeLockTest, ASessionWritesOnlyTheCardItsRunHolds) {
    for (const int held : {-1, 3}) {
        SCOPED_TRACE(held);
        CardSession run(true);
        CheckDisk(run);
        run.Plan(Everything());
        if (held >= 0)
            run.Hold(held);
        EXPECT_EQ(Write(run, 2 * kMiB, Bytes(4096, 4)), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    EXPECT_EQ(OnCard(2 * kMiB, 4096), std::vector<std::uint8_t>(4096, 0));
    EXPECT_TRUE(calls->log.empty()) << "a volume was locked for a write that was not made";
}

// Only the card session writes a card: the storage calls open no physical
// disk for writing, during a run or outside one, and take no write to a
// raw disk whatever handle it comes through.
TEST_F(VolumeLockTest, TheStorageCallsWriteNoRawDisk) {
    auto opensForWriting = [](DWORD access) {
        const HANDLE opened = CreateFileW(u"\\\\.\\PhysicalDrive2", access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        const DWORD error = GetLastError();
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
        return opened != INVALID_HANDLE_VALUE;
    };
    CardSession run(true);
    for (const bool inRun : {false, true}) {
        SCOPED_TRACE(inRun);
        if (inRun) {
            Begin(run, Everything());
            ASSERT_EQ(Write(run, 0, Bytes(512, 1)), 0u) << "the run holds the card";
        }
        EXPECT_FALSE(opensForWriting(GENERIC_WRITE));
        EXPECT_FALSE(opensForWriting(GENERIC_READ | GENERIC_WRITE));
    }
    const HANDLE disk =
        platform::storage::Windows().Open(platform::storage::DiskPath(2), GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    const std::vector<std::uint8_t> data = Bytes(4096, 8);
    DWORD written = 0;
    const BOOL wrote = WriteFile(disk, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    const DWORD error = GetLastError();
    EXPECT_FALSE(wrote);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    platform::storage::Windows().Close(disk);
    EXPECT_EQ(OnCard(0, 512), Bytes(512, 1));
    EXPECT_EQ(OnCard(512, 4096), std::vector<std::uint8_t>(4096, 0));
}

} // namespace

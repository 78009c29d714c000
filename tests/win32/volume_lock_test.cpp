// Locking and dismounting the card's volumes before raw writes reach them,
// in the order Windows needs, with the system's calls replaced by a
// recording stand-in (wine has no raw disks or volume locks to try them on);
// and a write through the storage layer that is locked, written and flushed.
#include "card_image.h"
#include "platform/storage/card_session.h"
#include "platform/storage/storage.h"
#include "platform/storage/win32/volume_locks.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using platform::storage::VolumeExtent;
using platform::storage::VolumeLocks;

constexpr ULONGLONG kMiB = 1 << 20;

// Disk 0 holds Windows (volume S); disk 2 is a card with volumes A (its
// first 10 MiB from 1 MiB) and B (the next 10 MiB); B has files open and
// cannot be locked. Every call is logged.
class RecordingVolumes final : public platform::storage::VolumeSystem {
public:
    explicit RecordingVolumes(std::vector<std::string>* log) : m_log(log) {}
    HANDLE diskHandle = INVALID_HANDLE_VALUE;  // the handle that stands for disk 2

    std::vector<VolumeExtent> Volumes() override {
        return {{u"S", 0, kMiB, 100 * kMiB}, {u"A", 2, kMiB, 10 * kMiB}, {u"B", 2, 11 * kMiB, 10 * kMiB}};
    }
    std::vector<DWORD> SystemDisks() override { return {0}; }
    std::optional<DWORD> DiskNumberOf(HANDLE handle) override {
        return handle == diskHandle ? std::optional<DWORD>(2) : std::nullopt;
    }
    HANDLE OpenVolume(const std::u16string& volume) override {
        const std::string name(volume.begin(), volume.end());
        m_log->push_back("open " + name);
        m_names.push_back(name);
        return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(m_names.size() * 4));
    }
    BOOL Control(HANDLE volume, DWORD code) override {
        const std::string& name = NameOf(volume);
        m_log->push_back((code == FSCTL_LOCK_VOLUME ? "lock " : code == FSCTL_DISMOUNT_VOLUME ? "dismount " : "? ") + name);
        return !(code == FSCTL_LOCK_VOLUME && name == "B");
    }
    void CloseVolume(HANDLE volume) override { m_log->push_back("close " + NameOf(volume)); }
    BOOL Flush(HANDLE) override {
        m_log->push_back("flush");
        return TRUE;
    }

private:
    const std::string& NameOf(HANDLE volume) const {
        return m_names.at(reinterpret_cast<std::uintptr_t>(volume) / 4 - 1);
    }
    std::vector<std::string>* m_log;
    std::vector<std::string> m_names;
};

class VolumeLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto system = std::make_unique<RecordingVolumes>(&log);
        volumes = system.get();
        VolumeLocks::Instance().SetSystemForTests(std::move(system));
    }
    void TearDown() override {
        VolumeLocks::Instance().EndRun();
        VolumeLocks::Instance().SetSystemForTests(nullptr);
    }
    std::vector<std::string> log;
    RecordingVolumes* volumes = nullptr;
};

TEST_F(VolumeLockTest, ARunLocksAndDismountsEachVolumeItsWritesReachOnceAndKeepsThemToItsEnd) {
    VolumeLocks& locks = VolumeLocks::Instance();
    {
        platform::storage::CardSession run(true);
        run.Hold(2);
        EXPECT_EQ(locks.BeforeWrite(2, 0, 4096), 0u);  // the partition table: no volume
        EXPECT_EQ(locks.BeforeWrite(2, 2 * kMiB, kMiB), 0u);
        locks.AfterWrite();
        EXPECT_EQ(locks.BeforeWrite(2, 3 * kMiB, kMiB), 0u);  // A is still held
        EXPECT_EQ(log, (std::vector<std::string>{"open A", "lock A", "dismount A"}));
    }
    EXPECT_EQ(log.back(), "close A") << "the run's end releases the lock";
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(VolumeLockTest, AVolumeThatCannotBeLockedRefusesTheWrite) {
    platform::storage::CardSession run(true);
    run.Hold(2);
    EXPECT_EQ(VolumeLocks::Instance().BeforeWrite(2, 10 * kMiB, 2 * kMiB), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(log, (std::vector<std::string>{"open A", "lock A", "dismount A", "open B", "lock B", "close B"}));
}

TEST_F(VolumeLockTest, NoVolumeOfTheSystemDiskIsEverLocked) {
    platform::storage::CardSession run(true);
    run.Hold(0);
    EXPECT_EQ(VolumeLocks::Instance().BeforeWrite(0, 2 * kMiB, 4096), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(log.empty());
}

TEST_F(VolumeLockTest, OutsideARunTheLocksGoAfterTheWrite) {
    VolumeLocks& locks = VolumeLocks::Instance();
    EXPECT_EQ(locks.BeforeWrite(2, 2 * kMiB, 4096), 0u);
    locks.AfterWrite();
    EXPECT_EQ(log, (std::vector<std::string>{"open A", "lock A", "dismount A", "close A"}));
}

// Through WriteFile: lock and dismount, then the write, then the flush; a
// refused lock writes nothing.
TEST_F(VolumeLockTest, WriteFileLocksThenWritesThenFlushes) {
    const auto path = TempFile("locked_disk.img");
    WriteFileBytes(path, std::vector<std::uint8_t>(16 * kMiB, 0));
    const HANDLE disk = ::CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                      nullptr);
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    volumes->diskHandle = disk;
    const std::vector<std::uint8_t> data = Bytes(4096, 3);
    {
        platform::storage::CardSession run(true);
        run.Hold(2);
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(2 * kMiB);
        ASSERT_TRUE(SetFilePointerEx(disk, at, nullptr, FILE_BEGIN));
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(disk, data.data(), 4096, &written, nullptr));
        EXPECT_EQ(written, 4096u);
        at.QuadPart = static_cast<LONGLONG>(12 * kMiB);
        ASSERT_TRUE(SetFilePointerEx(disk, at, nullptr, FILE_BEGIN));
        EXPECT_FALSE(WriteFile(disk, data.data(), 4096, &written, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(written, 0u);
    }
    ::CloseHandle(disk);
    EXPECT_EQ(log, (std::vector<std::string>{"open A", "lock A", "dismount A", "flush", "open B", "lock B", "close B",
                                             "close A"}));
    EXPECT_EQ(ReadFileBytes(path, 2 * kMiB, 4096), data);
    EXPECT_EQ(ReadFileBytes(path, 12 * kMiB, 4096), std::vector<std::uint8_t>(4096, 0)) << "written past a refused lock";
    std::filesystem::remove(path);
}

} // namespace

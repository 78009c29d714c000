// The capacity probe on real block devices: a genuine loop card, fake cards
// made with a FUSE file system under a loop device (one that wraps at half
// its reported size, one that drops the writes past it), a card too small
// for the places of BL1, BL2 and the kernel, and a read-only card. Then
// fuse --probe, which must refuse a fake with nothing of the images on it.
#include "cli/card_files.h"
#include "support/whole_file.h"
#include "station/station_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <unistd.h>

namespace {

using cli_test::RunCommand;
using cli_test::TempFolder;
using namespace station_test;

constexpr std::uint64_t kMiB = 1048576;

// A file of size bytes that are not zero, so that a probe that does not put
// back what it found shows.
void MakeFilledCard(const std::string& path, std::uint64_t size) { cli_test::MakeImage(path, size, 7); }

struct ProbeCase {
    const char* name;
    // Makes the card in folder; returns its device, and in *file the file
    // whose bytes must be unchanged afterwards.
    std::function<std::string(const TempFolder& folder, std::vector<std::shared_ptr<void>>& keep, std::string* file,
                              std::string* whyNot)>
        make;
    int status;
    const char* line;  // the probe's line after "L: ", as a pattern
};

std::string OnLoop(const std::string& file, std::vector<std::shared_ptr<void>>& keep, std::string* whyNot) {
    auto loop = std::make_shared<LoopDevice>(file);
    keep.push_back(loop);
    *whyNot = loop->WhyNot();
    return loop->Device();
}

std::string FakeOnLoop(const TempFolder& folder, const std::string& mode, std::vector<std::shared_ptr<void>>& keep,
                       std::string* file, std::string* whyNot, std::uint64_t size = 32 * kMiB,
                       std::uint64_t real = 16 * kMiB) {
    auto fake = std::make_shared<FakeCardFiles>(folder.Path("fake-" + mode), size, real, mode);
    keep.push_back(fake);
    *file = fake->File();
    if (!fake->WhyNot().empty()) {
        *whyNot = fake->WhyNot();
        return "";
    }
    return OnLoop(*file, keep, whyNot);
}

const ProbeCase kCases[] = {
    {"genuine",
     [](const TempFolder& folder, auto& keep, std::string* file, std::string* whyNot) {
         *file = folder.Path("genuine.img");
         MakeFilledCard(*file, 32 * kMiB);
         return OnLoop(*file, keep, whyNot);
     },
     0, R"(capacity ok \(65536 sectors\))"},
    {"wraps at half its size",
     [](const TempFolder& folder, auto& keep, std::string* file, std::string* whyNot) {
         return FakeOnLoop(folder, "wrap", keep, file, whyNot);
     },
     1, R"(fake capacity: sector 0 reads back sector 32768's data; the card holds at most about 16 MiB)"},
    // Not at a power of two: a sample read every 2048 sectors past the band
    // at the card's start gives back a band sector's marker (sector 79872,
    // 1229's), unless one of the probe's random places lands past the wrap
    // first and is found instead.
    {"wraps at 60 % of 64 MiB",
     [](const TempFolder& folder, auto& keep, std::string* file, std::string* whyNot) {
         return FakeOnLoop(folder, "wrap", keep, file, whyNot, 64 * kMiB, 78643 * 512);
     },
     1, R"(fake capacity: sector \d+ reads back sector \d+'s data; the card holds at most about 3[89] MiB)"},
    {"wraps at 93 % of 64 MiB",
     [](const TempFolder& folder, auto& keep, std::string* file, std::string* whyNot) {
         return FakeOnLoop(folder, "wrap", keep, file, whyNot, 64 * kMiB, 121897 * 512);
     },
     1, R"(fake capacity: sector \d+ reads back sector \d+'s data; the card holds at most about 6[01] MiB)"},
    {"wraps at 99 % of 64 MiB",
     [](const TempFolder& folder, auto& keep, std::string* file, std::string* whyNot) {
         return FakeOnLoop(folder, "wrap", keep, file, whyNot, 64 * kMiB, 129761 * 512);
     },
     1, R"(fake capacity: sector \d+ reads back sector \d+'s data; the card holds at most about 6[34] MiB)"},
    {"drops writes past its real size",
     [](const TempFolder& folder, auto& keep, std::string* file, std::string* whyNot) {
         return FakeOnLoop(folder, "drop", keep, file, whyNot);
     },
     1, R"(fake capacity: sector 32768 does not keep what is written to it; the card holds at most about 16 MiB)"},
    {"too small for the places of BL1, BL2 and the kernel",
     [](const TempFolder& folder, auto& keep, std::string* file, std::string* whyNot) {
         *file = folder.Path("small.img");
         MakeFilledCard(*file, 2048 * 512);
         return OnLoop(*file, keep, whyNot);
     },
     0, R"(capacity ok \(2048 sectors\))"},
    {"one sector",
     [](const TempFolder& folder, auto& keep, std::string* file, std::string* whyNot) {
         *file = folder.Path("tiny.img");
         MakeFilledCard(*file, 512);
         return OnLoop(*file, keep, whyNot);
     },
     0, R"(capacity ok \(1 sectors\))"},
};

std::vector<char> Bytes(const std::string& file) {
    return test_support::WholeFile<std::vector<char>>(file);
}

TEST(Probe, TellsGenuineCardsFromFakesAndLeavesTheirBytesAsTheyWere) {
    if (geteuid() != 0)
        GTEST_SKIP() << "loop devices need root";
    for (const ProbeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::vector<std::shared_ptr<void>> keep;
        std::string file, whyNot;
        const std::string device = c.make(folder, keep, &file, &whyNot);
        if (device.empty()) {
            ADD_FAILURE() << whyNot;
            continue;
        }
        const std::vector<char> before = Bytes(file);
        const std::optional<char> letter = LetterOf(device);
        ASSERT_TRUE(letter) << device << " has no drive letter:\n" << ListedDrives();
        const cli_test::ProgramRun run = RunCommand("probe", {"--card", std::string(1, *letter)}, "/");
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_TRUE(std::regex_search(run.out, std::regex("(^|\n)" + std::string(1, *letter) + ": " + c.line + "\n")))
            << run.out << run.err;
        // Every card, fakes too, gets back what its places held.
        EXPECT_TRUE(Bytes(file) == before) << "the probe changed the card";
    }
}

// A card whose medium the system keeps read-only (a locked card): here a
// card file on a read-only file system.
TEST(Probe, SaysWhenTheCardIsReadOnlyAndWritesNothing) {
    if (geteuid() != 0)
        GTEST_SKIP() << "FUSE mounts need root";
    TempFolder folder;
    FakeCardFiles locked(folder.Path("locked"), 4 * kMiB, 4 * kMiB, "locked");
    ASSERT_EQ(locked.WhyNot(), "");
    const cli_test::ProgramRun run = RunCommand("probe", {"--drive", "E=" + locked.File()}, "/");
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("E: read-only: the card refuses writes (is its lock switch on?); nothing was written\n"),
              std::string::npos)
        << run.out << run.err;
    EXPECT_TRUE(AllZero(locked.File())) << "something was written to the locked card";
}

// A card whose second partition holds a file system mounted under /mnt, by
// hand rather than by the desktop, which the probe leaves mounted and so may
// not write into: the probe is refused before its first marker, and the
// mount stays.
TEST(Probe, IsRefusedWithNothingWrittenWhereAPlaceLiesInAFileSystemInUse) {
    if (geteuid() != 0)
        GTEST_SKIP() << "loop devices and mounts need root";
    TempFolder folder;
    const std::string file = folder.Path("parted.img");
    MakeFilledCard(file, 64 * kMiB);
    // Two partitions: sectors 2048 to 43007, and 43008 to the end.
    char table[512] = {};
    const std::uint32_t parts[2][2] = {{2048, 40960}, {43008, 88064}};
    for (int i = 0; i < 2; ++i) {
        char* entry = table + 446 + 16 * i;
        entry[4] = static_cast<char>(0x83);
        for (int b = 0; b < 4; ++b) {
            entry[8 + b] = static_cast<char>(parts[i][0] >> (8 * b));
            entry[12 + b] = static_cast<char>(parts[i][1] >> (8 * b));
        }
    }
    table[510] = 0x55;
    table[511] = static_cast<char>(0xAA);
    std::fstream(file, std::ios::in | std::ios::out | std::ios::binary).write(table, sizeof table);

    const Result attached = RunProgram({"losetup", "-P", "-f", "--show", file});
    ASSERT_EQ(attached.status, 0) << attached.out;
    const std::string device = attached.out.substr(0, attached.out.find('\n'));
    std::filesystem::create_directories("/mnt");
    char pattern[] = "/mnt/strovane-probe-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string mountPoint = pattern;
    const std::shared_ptr<void> undo(nullptr, [&](void*) {
        RunProgram({"umount", mountPoint});
        RunProgram({"losetup", "-d", device});
        std::filesystem::remove(mountPoint);
    });
    ASSERT_EQ(RunProgram({"sh", "-c", "partx -a \"$1\" 2>/dev/null; mkfs.ext2 -q -F \"$1\"p2 && mount \"$1\"p2 \"$2\"",
                          "sh", device, mountPoint})
                  .status,
              0);
    const std::vector<char> before = Bytes(file);
    const std::optional<char> letter = LetterOf(device + "p1");
    ASSERT_TRUE(letter) << device << "p1 has no drive letter";

    const cli_test::ProgramRun run = RunCommand("probe", {"--card", std::string(1, *letter)}, "/");
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(std::regex_search(run.out, std::regex(std::string(1, *letter) +
                                                      R"(: probe refused: sector \d+ lies in a part of the card that is in use; nothing was written\n)")))
        << run.out << run.err;
    EXPECT_TRUE(Bytes(file) == before) << "the refused probe wrote to the card";
    EXPECT_EQ(RunProgram({"mountpoint", "-q", mountPoint}).status, 0) << "the mount went";
}

// Makes a bootloader, a kernel and a root file system in folder; the options
// that fuse them onto the card with the letter given.
std::vector<std::string> ImageOptions(const TempFolder& folder, char letter) {
    cli_test::MakeImage(folder.Path("u-boot.bin"), 300000, 1);
    cli_test::MakeImage(folder.Path("zImage"), 200000, 2);
    cli_test::MakeImage(folder.Path("rootfs.img"), kMiB, 3);
    return {"--card",     std::string(1, letter), "--bootloader", "u-boot.bin",   "--kernel",
            "zImage",     "--rootfs",             "rootfs.img",   "--start-sector", "2048"};
}

// fuse --probe on a genuine blank card, nothing of it in use: the probe and
// then the run go through the card's exclusive hold, and the card checks
// out whole afterwards.
TEST(Probe, FuseWithProbeFusesAGenuineCard) {
    if (geteuid() != 0)
        GTEST_SKIP() << "loop devices need root";
    TempFolder folder;
    const std::string file = folder.Path("card.img");
    std::ofstream(file, std::ios::binary).close();
    std::filesystem::resize_file(file, 32 * kMiB);
    LoopDevice loop(file);
    ASSERT_EQ(loop.WhyNot(), "");
    const std::optional<char> letter = LetterOf(loop.Device());
    ASSERT_TRUE(letter);
    const std::vector<std::string> images = ImageOptions(folder, *letter);
    std::vector<std::string> fuse{"--probe"};
    fuse.insert(fuse.end(), images.begin(), images.end());
    const cli_test::ProgramRun run = RunCommand("fuse", fuse, folder.Path(""));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(std::string(1, *letter) + ": capacity ok (65536 sectors)\n"), std::string::npos) << run.out;
    const cli_test::ProgramRun check = RunCommand("verify", images, folder.Path(""));
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// Fakes that wrap at 60 %, 93 % and 99 % of the 64 MiB they report. A root
// file system of 26 MiB from sector 1024 covers the sector each wraps BL1
// onto (52,411, 9,157 and 1,293). fuse --probe refuses each before any
// image reaches it: the fake's flash, all zeros when it was made, is all
// zeros afterwards. A plain fuse writes BL1, BL2 and the kernel, reads each
// back equal, then the root file system lands on BL1 through the wrap: the
// last pass finds it, and the run ends in failure, never "done".
TEST(Probe, FakesThatWrapAnywhereAreNeverFusedAsDone) {
    if (geteuid() != 0)
        GTEST_SKIP() << "loop devices need root";
    const struct {
        const char* name;
        std::uint64_t keeps;  // sectors
    } kFakes[] = {{"60 %", 78643}, {"93 %", 121897}, {"99 %", 129761}};
    for (const auto& f : kFakes) {
        SCOPED_TRACE(f.name);
        TempFolder folder;
        FakeCardFiles fake(folder.Path("fake"), 64 * kMiB, f.keeps * 512, "wrap");
        if (!fake.WhyNot().empty())
            GTEST_SKIP() << fake.WhyNot();
        LoopDevice loop(fake.File());
        ASSERT_EQ(loop.WhyNot(), "");
        const std::optional<char> letter = LetterOf(loop.Device());
        ASSERT_TRUE(letter);
        const std::string l(1, *letter);
        cli_test::MakeImage(folder.Path("u-boot.bin"), 300000, 1);
        cli_test::MakeImage(folder.Path("zImage"), 200000, 2);
        cli_test::MakeImage(folder.Path("rootfs.img"), 26 * kMiB, 3);
        const std::vector<std::string> images{"--card",   l,           "--bootloader", "u-boot.bin",     "--kernel",
                                              "zImage",   "--rootfs",  "rootfs.img",   "--start-sector", "1024"};

        std::vector<std::string> probed{"--probe", "--record", "record.jsonl"};
        probed.insert(probed.end(), images.begin(), images.end());
        const cli_test::ProgramRun refused = RunCommand("fuse", probed, folder.Path(""));
        EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
        EXPECT_NE(refused.out.find(l + ": fake capacity: "), std::string::npos) << refused.out;
        EXPECT_EQ(refused.out.find("bootloader:"), std::string::npos) << refused.out;
        EXPECT_TRUE(AllZero(fake.File())) << "something was written to the fake card";
        const std::vector<char> bytes = Bytes(folder.Path("record.jsonl"));
        const std::vector<std::string> record = cli_test::Lines(std::string(bytes.begin(), bytes.end()));
        ASSERT_EQ(record.size(), 2u);
        EXPECT_NE(record[0].find("\"result\":\"started\""), std::string::npos) << record[0];
        EXPECT_NE(record[1].find("\"result\":\"fake\""), std::string::npos) << record[1];

        const cli_test::ProgramRun plain = RunCommand("fuse", images, folder.Path(""));
        EXPECT_EQ(plain.status, 1) << plain.out << plain.err;
        EXPECT_NE(plain.err.find("ERROR: The card does not keep what was written to it: BL1 at sector 131054 no longer "
                                 "holds what was written and read back (a fake or failing card); the card is not fused"),
                  std::string::npos)
            << plain.err;
        EXPECT_EQ(plain.err.find("Fusing image done"), std::string::npos) << plain.err;
    }
}

} // namespace

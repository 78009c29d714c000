// fuse --watch with real udev events: systemd-udevd runs for the test, the
// watch starts with a card already attached, then two cards are attached at
// once and a fake-capacity card after them. The cards attached later are
// fused and hold the images byte for byte; the card that was there before
// is untouched; the fake is refused by --probe with nothing of the images
// on it; the record has one valid line per card whose area digests match
// what the card holds. Only cards whose backing file lies in the test's
// folder are taken (--watch-only), so that loop devices of other programs
// on the machine are never touched.
#include "cli/card_files.h"
#include "station/station_support.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <memory>
#include <regex>
#include <unistd.h>

namespace {

using cli_test::TempFolder;
using namespace station_test;
using namespace std::chrono_literals;

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kCardBytes = 16 * kMiB;

// The letter the watch gave device, from its "L: inserted: DEVICE" line.
std::optional<char> InsertedLetter(const std::string& output, const std::string& device) {
    const std::regex inserted("(^|\n)([D-Z]): inserted: " + device + "\n");
    std::smatch match;
    if (!std::regex_search(output, match, inserted))
        return std::nullopt;
    return match[2].str()[0];
}

bool SameAsImage(const std::string& card, std::uint64_t offset, const std::string& image) {
    const std::vector<std::uint8_t> expected = cli_test::ReadAll(image);
    return cli_test::ReadRange(card, offset, expected.size()) == expected;
}

TEST(Watch, FusesEachCardInsertedAfterItStartsAndRecordsIt) {
    if (geteuid() != 0)
        GTEST_SKIP() << "loop devices and udevd need root";
    TempFolder folder;
    Udevd udevd(folder.Path(""));
    if (!udevd.WhyNot().empty())
        GTEST_SKIP() << udevd.WhyNot();
    for (const char* name : {"before.img", "first.img", "second.img"})
        cli_test::MakeSparseCard(folder.Path(name), kCardBytes / 512);
    cli_test::MakeImage(folder.Path("u-boot.bin"), 300000, 1);
    cli_test::MakeImage(folder.Path("zImage"), 200000, 2);
    cli_test::MakeImage(folder.Path("rootfs.img"), kMiB + 4096, 3);

    LoopDevice before(folder.Path("before.img"));
    ASSERT_EQ(before.WhyNot(), "");
    const std::string record = folder.Path("record.jsonl");
    Background watch({"fuse", "--watch", "--watch-only", folder.Path(""), "--probe", "--bootloader",
                      folder.Path("u-boot.bin"), "--kernel", folder.Path("zImage"), "--rootfs", folder.Path("rootfs.img"),
                      "--start-sector", "2048", "--record", record});
    ASSERT_TRUE(watch.WaitFor("watching for cards", 1, 30s)) << watch.Output();

    std::string fusedDevices[2];
    {
        LoopDevice first(folder.Path("first.img"));
        LoopDevice second(folder.Path("second.img"));
        ASSERT_EQ(first.WhyNot() + second.WhyNot(), "");
        fusedDevices[0] = first.Device();
        fusedDevices[1] = second.Device();
        EXPECT_TRUE(watch.WaitFor(": may be removed", 2, 60s)) << watch.Output();

        FakeCardFiles fakeFiles(folder.Path("fake"), 2 * kCardBytes, kCardBytes, "wrap");
        ASSERT_EQ(fakeFiles.WhyNot(), "");
        {
            LoopDevice fake(fakeFiles.File());
            ASSERT_EQ(fake.WhyNot(), "");
            EXPECT_TRUE(watch.WaitFor(": may be removed", 3, 60s)) << watch.Output();
            EXPECT_TRUE(InsertedLetter(watch.Output(), fake.Device())) << watch.Output();
        }
        EXPECT_TRUE(AllZero(fakeFiles.File())) << "something was written to the fake card";

        watch.Interrupt();
        EXPECT_EQ(watch.Wait(30s), 1) << watch.Output();
        const std::string& output = watch.Output();
        EXPECT_NE(output.find("\n2 done, 0 failed, 1 fake\n"), std::string::npos) << output;
        EXPECT_FALSE(InsertedLetter(output, before.Device())) << output;
        for (const LoopDevice* card : {&first, &second}) {
            const std::optional<char> letter = InsertedLetter(output, card->Device());
            ASSERT_TRUE(letter) << card->Device() << "\n" << output;
            EXPECT_NE(output.find(std::string(1, *letter) + ": done\n"), std::string::npos) << output;
        }
    }
    EXPECT_TRUE(AllZero(folder.Path("before.img"))) << "the card present before the watch was written";

    // Byte for byte: BL2, the kernel and the root file system where the
    // layout of a 16 MiB card puts them (BL1 is the bootloader's first
    // 8 KiB with a checksum, which verify checks).
    for (const char* name : {"first.img", "second.img"}) {
        SCOPED_TRACE(name);
        const std::string card = folder.Path(name);
        EXPECT_TRUE(SameAsImage(card, 2048 * 512, folder.Path("rootfs.img")));
        EXPECT_TRUE(SameAsImage(card, 23502 * 512, folder.Path("zImage")));
        EXPECT_TRUE(SameAsImage(card, 31694 * 512, folder.Path("u-boot.bin")));
        const cli_test::ProgramRun verify =
            cli_test::RunCommand("verify", {"--drive", "E=" + card, "--bootloader", "u-boot.bin", "--kernel", "zImage",
                                            "--rootfs", "rootfs.img", "--start-sector", "2048"},
                                 folder.Path(""));
        EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    }

    // Two lines per card, each a JSON object: the first before the card was
    // touched, the last with the same "run"; the fused cards' area digests
    // are those of the card's own sectors.
    const std::vector<std::uint8_t> recordBytes = cli_test::ReadAll(record);
    const std::vector<std::string> lines = cli_test::Lines(std::string(recordBytes.begin(), recordBytes.end()));
    ASSERT_EQ(lines.size(), 6u);
    std::map<std::string, int> results;
    std::map<std::string, int> linesOfRun;
    for (const std::string& line : lines) {
        const nlohmann::json entry = nlohmann::json::parse(line);
        results[entry.at("result").get<std::string>()] += 1;
        linesOfRun[entry.at("run").get<std::string>()] += 1;
        if (entry.at("result") == "started")
            continue;
        EXPECT_TRUE(entry.at("probe").is_string()) << line;
        const std::string device = entry.at("card").at("device").get<std::string>();
        if (entry.at("result") != "done")
            continue;
        EXPECT_TRUE(device == fusedDevices[0] || device == fusedDevices[1]) << line;
        EXPECT_EQ(entry.at("card").at("sectors"), kCardBytes / 512) << line;
        EXPECT_EQ(entry.at("images").size(), 3u) << line;
        EXPECT_EQ(entry.at("images")[2].at("sha256"), Sha256Of(folder.Path("rootfs.img"), 0, kMiB + 4096)) << line;
        ASSERT_EQ(entry.at("areas").size(), 4u) << line;
        // Both fused cards hold the same bytes, so either file tells.
        for (const nlohmann::json& area : entry.at("areas")) {
            const std::uint64_t first = area.at("first"), sectors = area.at("sectors");
            EXPECT_EQ(area.at("sha256"), Sha256Of(folder.Path("first.img"), first * 512, sectors * 512)) << line;
        }
    }
    EXPECT_EQ(results["started"], 3) << recordBytes.size();
    EXPECT_EQ(results["done"], 2) << recordBytes.size();
    EXPECT_EQ(results["fake"], 1);
    for (const auto& [run, count] : linesOfRun)
        EXPECT_EQ(count, 2) << run;
}

// A watch for one card slot: udevd, a 16 MiB card file and a root file
// system; the watch takes only cards of the test's folder.
class OneSlotWatch : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "loop devices, udevd and mounts need root";
        m_udevd = std::make_unique<Udevd>(folder.Path(""));
        if (!m_udevd->WhyNot().empty())
            GTEST_SKIP() << m_udevd->WhyNot();
        cli_test::MakeSparseCard(folder.Path("card.img"), kCardBytes / 512);
        cli_test::MakeImage(folder.Path("rootfs.img"), kMiB, 3);
    }
    // The watch, started and waiting for cards, with `more` options.
    std::unique_ptr<Background> StartWatch(const std::vector<std::string>& more) {
        std::vector<std::string> args{"fuse",     "--watch",
                                      "--watch-only", folder.Path(""),
                                      "--rootfs", folder.Path("rootfs.img"),
                                      "--start-sector", "2048"};
        args.insert(args.end(), more.begin(), more.end());
        auto watch = std::make_unique<Background>(args);
        EXPECT_TRUE(watch->WaitFor("watching for cards", 1, 30s)) << watch->Output();
        return watch;
    }

    TempFolder folder;

private:
    std::unique_ptr<Udevd> m_udevd;
};

// A record on a file system with no room left: the inserted card's run
// cannot write its first line, so it writes nothing to the card; the watch
// stops and exits 4.
TEST_F(OneSlotWatch, StopsWithStatus4WhenTheRecordCannotTakeACardsFirstLine) {
    const std::string full = folder.Path("full");
    std::filesystem::create_directories(full);
    ASSERT_EQ(RunProgram({"mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", full}).status, 0);
    const std::shared_ptr<void> unmount(nullptr, [&](void*) { RunProgram({"umount", full}); });
    RunProgram({"sh", "-c", "cat /dev/zero > \"$1\"/fill", "sh", full});

    const std::unique_ptr<Background> watch = StartWatch({"--record", full + "/record.jsonl"});
    LoopDevice card(folder.Path("card.img"));
    ASSERT_EQ(card.WhyNot(), "");
    EXPECT_EQ(watch->Wait(60s), 4) << watch->Output();
    EXPECT_NE(watch->Output().find("could not write the first line of this card"), std::string::npos)
        << watch->Output();
    EXPECT_TRUE(AllZero(folder.Path("card.img"))) << "the card was written";
}

// One card after another in the same slot: each finished card's process,
// pipes and thread are released, so that the watch's open files stay as
// they were however many cards pass (a station runs all day under a limit
// of open files).
TEST_F(OneSlotWatch, KeepsNothingOpenOfTheCardsItHasFinished) {
    const std::unique_ptr<Background> watch = StartWatch({});
    const std::string fds = "/proc/" + std::to_string(watch->Pid()) + "/fd";
    int cardsSoFar = 0;
    // Open files once the cards so far are done and the watch has woken
    // since (it releases a finished run as it wakes, at least every second).
    auto openFilesAfter = [&](int cards) {
        for (int card = 0; card < cards; ++card) {
            LoopDevice inserted(folder.Path("card.img"));
            EXPECT_EQ(inserted.WhyNot(), "");
            EXPECT_TRUE(watch->WaitFor(": may be removed", ++cardsSoFar, 60s)) << watch->Output();
        }
        std::this_thread::sleep_for(2500ms);
        const auto entries = std::filesystem::directory_iterator(fds);
        return std::distance(std::filesystem::begin(entries), std::filesystem::end(entries));
    };
    const auto early = openFilesAfter(2);
    const auto later = openFilesAfter(6);
    EXPECT_EQ(later, early) << "open files grew with the cards";
    watch->Interrupt();
    EXPECT_EQ(watch->Wait(30s), 0) << watch->Output();
    EXPECT_NE(watch->Output().find("\n8 done, 0 failed, 0 fake\n"), std::string::npos) << watch->Output();
}

// A board's pieces under the watch: each card inserted gets them at the
// board's places, read back, and its record line names them.
TEST_F(OneSlotWatch, FusesABoardsPiecesOntoEachCardInserted) {
    cli_test::MakeImage(folder.Path("idbloader.img"), 150000, 4);
    cli_test::MakeImage(folder.Path("u-boot.itb"), 900000, 5);
    const std::string record = folder.Path("record.jsonl");
    Background watch({"fuse", "--watch", "--watch-only", folder.Path(""), "--board", "rockchip", "--piece",
                      "idbloader.img=" + folder.Path("idbloader.img"), "--piece",
                      "u-boot.itb=" + folder.Path("u-boot.itb"), "--record", record});
    ASSERT_TRUE(watch.WaitFor("watching for cards", 1, 30s)) << watch.Output();
    for (int card = 1; card <= 2; ++card) {
        LoopDevice inserted(folder.Path("card.img"));
        ASSERT_EQ(inserted.WhyNot(), "");
        ASSERT_TRUE(watch.WaitFor(": may be removed", card, 60s)) << watch.Output();
    }
    watch.Interrupt();
    EXPECT_EQ(watch.Wait(30s), 0) << watch.Output();
    EXPECT_NE(watch.Output().find("\n2 done, 0 failed, 0 fake\n"), std::string::npos) << watch.Output();
    EXPECT_TRUE(SameAsImage(folder.Path("card.img"), 64 * 512, folder.Path("idbloader.img")));
    EXPECT_TRUE(SameAsImage(folder.Path("card.img"), 16384 * 512, folder.Path("u-boot.itb")));
    const std::vector<std::uint8_t> bytes = cli_test::ReadAll(record);
    const std::vector<std::string> lines = cli_test::Lines(std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(lines.size(), 4u);
    const nlohmann::json last = nlohmann::json::parse(lines.back());
    EXPECT_EQ(last.at("result"), "done") << lines.back();
    EXPECT_EQ(last.at("images")[1].at("image"), "u-boot.itb") << lines.back();
}

// Cards put in together from a compressed image are fed one unpacking of
// it: each holds the image byte for byte.
TEST_F(OneSlotWatch, CardsPutInTogetherFromACompressedImageHoldItWhole) {
    cli_test::MakeSparseCard(folder.Path("other.img"), kCardBytes / 512);
    cli_test::MakeImage(folder.Path("big.img"), 6 * kMiB + 4321, 8);
    ASSERT_EQ(RunProgram({"sh", "-c", "gzip -1 -c \"$1\" > \"$1.gz\"", "sh", folder.Path("big.img")}).status, 0);
    Background watch({"fuse", "--watch", "--watch-only", folder.Path(""), "--rootfs", folder.Path("big.img.gz"),
                      "--start-sector", "2048"});
    ASSERT_TRUE(watch.WaitFor("watching for cards", 1, 30s)) << watch.Output();
    {
        LoopDevice one(folder.Path("card.img")), two(folder.Path("other.img"));
        ASSERT_EQ(one.WhyNot() + two.WhyNot(), "");
        ASSERT_TRUE(watch.WaitFor(": may be removed", 2, 60s)) << watch.Output();
    }
    watch.Interrupt();
    EXPECT_EQ(watch.Wait(30s), 0) << watch.Output();
    for (const char* card : {"card.img", "other.img"})
        EXPECT_TRUE(SameAsImage(folder.Path(card), 2048 * 512, folder.Path("big.img"))) << card;
}

// The medium a loop device holds now, as the watch hands it to a card's run:
// the device with the kernel's disk sequence number and the boot's id.
std::string MediumIn(const std::string& device) {
    std::ifstream sequence("/sys/block/" + std::filesystem::path(device).filename().string() + "/diskseq");
    std::ifstream boot("/proc/sys/kernel/random/boot_id");
    std::string number, id;
    std::getline(sequence, number);
    std::getline(boot, id);
    return device + "#" + number + "@" + id;
}

// The card a watch saw come is taken out and another put into the same
// device before the card's run opens it: the run, handed the medium the
// watch saw, refuses the new card with nothing written, and fuses it when
// handed the medium it is.
TEST(CardRun, FusesOnlyTheMediumTheWatchSaw) {
    if (geteuid() != 0)
        GTEST_SKIP() << "loop devices need root";
    const char* binary = std::getenv("STROVANE_BINARY");
    ASSERT_NE(binary, nullptr);
    TempFolder folder;
    for (const char* name : {"first.img", "second.img"})
        cli_test::MakeSparseCard(folder.Path(name), kCardBytes / 512);
    cli_test::MakeImage(folder.Path("rootfs.img"), kMiB, 3);

    std::string device, seen;
    {
        LoopDevice first(folder.Path("first.img"));
        ASSERT_EQ(first.WhyNot(), "");
        device = first.Device();
        seen = MediumIn(device);
    }
    if (RunProgram({"losetup", device, folder.Path("second.img")}).status != 0)
        GTEST_SKIP() << device << " was taken by another program between the two cards";
    const std::shared_ptr<void> detach(nullptr, [&](void*) { RunProgram({"losetup", "-d", device}); });
    const std::optional<char> letter = LetterOf(device);
    ASSERT_TRUE(letter) << ListedDrives();
    auto fuse = [&](const std::string& medium) {
        return RunProgram({binary, "fuse", "--card", std::string(1, *letter), "--medium", medium, "--rootfs",
                           folder.Path("rootfs.img"), "--start-sector", "2048"});
    };

    const Result swapped = fuse(seen);
    EXPECT_NE(swapped.status, 0) << swapped.out;
    EXPECT_NE(swapped.out.find("ERROR: The card is no longer the one inserted (" + seen + "); nothing was written\n"),
              std::string::npos)
        << swapped.out;
    EXPECT_TRUE(AllZero(folder.Path("second.img"))) << "the swapped-in card was written";

    const Result present = fuse(MediumIn(device));
    EXPECT_EQ(present.status, 0) << present.out;
    EXPECT_TRUE(SameAsImage(folder.Path("second.img"), 2048 * 512, folder.Path("rootfs.img")));
    EXPECT_TRUE(AllZero(folder.Path("first.img"))) << "the card taken out was written";
}

// A udev control socket left by a udevd that is gone (here in a mount
// namespace of the test's own): no event would ever come, so the watch says
// so and reads the drives every second instead.
TEST(Watch, SaysSoWhenUdevLeftOnlyItsSocket) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a mount namespace needs root";
    const char* binary = std::getenv("STROVANE_BINARY");
    ASSERT_NE(binary, nullptr);
    const Result run = RunProgram(
        {"unshare", "-m", "sh", "-c",
         "mount -t tmpfs tmpfs /run/udev 2>/dev/null || { mkdir -p /run/udev && mount -t tmpfs tmpfs /run/udev; } && "
         "/usr/bin/python3 -c 'import socket; s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET); "
         "s.bind(\"/run/udev/control\"); s.close()' && "
         "timeout --preserve-status -s INT 3 \"$1\" fuse --watch --watch-only /nowhere/ --rootfs /dev/null 2>&1",
         "sh", binary});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("strovane fuse: --watch: udev does not answer on /run/udev/control (a socket left by a "
                           "udev that is gone): no card insertion would be noticed; the drives are read again every "
                           "second instead\n"),
              std::string::npos)
        << run.out;
}

} // namespace

// The per-card record (--record), run as the program on sparse card image
// files: its first line is on the disk before the card is touched, and a
// record that cannot take it stops the card with nothing written (exit
// status 4, for one card and for several); the last line says what the run
// found: "done", "verified", or "differs" with the first differing sector
// and how far the area was compared; a compressed image is recorded with
// the length and SHA-256 of its file and of the bytes it unpacks to.
#include "cli/card_files.h"
#include "platform/hash/sha256.h"
#include "support/compressed_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using namespace cli_test;
using nlohmann::json;

constexpr std::uint64_t kCardSectors = 65536;  // a 32 MiB card
constexpr std::size_t kChunk = 8388608;

bool AllZero(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadAll(path);
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::vector<json> RecordLines(const std::string& path) {
    std::vector<json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line));
    return lines;
}

// A file system with no room left, mounted for the test and unmounted after it.
class FullFileSystem {
public:
    explicit FullFileSystem(const std::string& folder) : m_folder(folder) {
        std::filesystem::create_directories(folder);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k") != 0) {
            m_whyNot = "tmpfs could not be mounted";
            return;
        }
        std::ofstream fill(folder + "/fill", std::ios::binary);
        const std::vector<char> block(4096, 'x');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
        }
    }
    ~FullFileSystem() {
        if (m_whyNot.empty())
            ::umount(m_folder.c_str());
    }
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;
    const std::string& WhyNot() const { return m_whyNot; }

private:
    std::string m_folder, m_whyNot;
};

TEST(CardRecord, ThatCannotTakeItsFirstLineStopsTheCardWithNothingWritten) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a full file system needs root";
    const std::string kFirstLine = "could not write the first line of this card to \"full/record.jsonl\"; nothing was "
                                   "written to the card";
    const struct {
        const char* name;
        std::string record;
        std::vector<std::string> cards;
        std::string said;
    } kCases[] = {
        {"one card, a full file system", "full/record.jsonl", {"--card", "E"}, kFirstLine},
        {"several cards, a full file system", "full/record.jsonl",
         {"--drive", "F=f.img", "--card", "E", "--card", "F"}, kFirstLine},
        // Refused by what it is before any card is looked at.
        {"/dev/full", "/dev/full", {"--card", "E"}, "\"/dev/full\" is not a regular file but a character device"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        MakeSparseCard(folder.Path("e.img"), kCardSectors);
        MakeSparseCard(folder.Path("f.img"), kCardSectors);
        MakeImage(folder.Path("u-boot.bin"), 300000, 1);
        MakeImage(folder.Path("rootfs.img"), 1000000, 3);
        FullFileSystem full(folder.Path("full"));
        ASSERT_EQ(full.WhyNot(), "");
        std::vector<std::string> args{"--drive", "E=e.img", "--bootloader", "u-boot.bin", "--rootfs", "rootfs.img",
                                      "--start-sector", "2048", "--record", c.record};
        args.insert(args.end(), c.cards.begin(), c.cards.end());
        const ProgramRun run = RunFuse(args, folder.Path(""));
        EXPECT_EQ(run.status, 4) << run.out << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Fusing image done"), std::string::npos) << run.err;
        EXPECT_TRUE(AllZero(folder.Path("e.img"))) << "the card was written";
        EXPECT_TRUE(AllZero(folder.Path("f.img"))) << "the second card was written";
    }
}

TEST(CardRecord, SaysWhatTheRunFoundAndTiesACompressedImageToTheBytesOnTheCard) {
    TempFolder folder;
    MakeSparseCard(folder.Path("card.img"), kCardSectors);
    MakeImage(folder.Path("rootfs.img"), kChunk + 4096, 3);
    testing_files::Compress(testing_files::kCompressors[0], folder.Path("rootfs.img"), folder.Path("rootfs.img.gz"));
    const std::vector<std::string> args{"--drive", "E=card.img", "--card", "E", "--rootfs", "rootfs.img.gz",
                                        "--start-sector", "2048", "--record", "record.jsonl"};
    ASSERT_EQ(RunFuse(args, folder.Path("")).status, 0);
    ASSERT_EQ(RunCommand("verify", args, folder.Path("")).status, 0);
    // One byte changed in the first chunk: the second is not compared.
    {
        std::fstream card(folder.Path("card.img"), std::ios::in | std::ios::out | std::ios::binary);
        card.seekp(2048 * 512 + 3 * 512 + 100);
        card.put('\x5a');
    }
    const ProgramRun differs = RunCommand("verify", args, folder.Path(""));
    EXPECT_EQ(differs.status, 1) << differs.out << differs.err;

    const std::vector<json> lines = RecordLines(folder.Path("record.jsonl"));
    ASSERT_EQ(lines.size(), 6u);
    for (std::size_t run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const json& started = lines[2 * run];
        const json& ended = lines[2 * run + 1];
        EXPECT_EQ(started.at("result"), "started");
        EXPECT_EQ(started.at("run"), ended.at("run"));
        EXPECT_EQ(started.at("images")[0].at("path"), ended.at("images")[0].at("path"));
        EXPECT_FALSE(started.contains("end"));
    }
    const json& fused = lines[1];
    EXPECT_EQ(fused.at("result"), "done");
    const json& image = fused.at("images")[0];
    EXPECT_EQ(image.at("length"), std::filesystem::file_size(folder.Path("rootfs.img.gz")));
    EXPECT_EQ(image.at("sha256"), *platform::hash::FileSha256(folder.Path("rootfs.img.gz")));
    EXPECT_EQ(image.at("unpacked").at("length"), kChunk + 4096);
    EXPECT_EQ(image.at("unpacked").at("sha256"), *platform::hash::FileSha256(folder.Path("rootfs.img")));

    EXPECT_EQ(lines[3].at("result"), "verified");
    EXPECT_EQ(lines[3].at("message"), "verified: every area matches (32768 sectors compared)");
    EXPECT_EQ(lines[3].at("areas")[0].at("compared"), "whole");

    const json& check = lines[5];
    EXPECT_EQ(check.at("result"), "differs");
    EXPECT_EQ(check.at("message"), "rootfs: differs from sector 2051");
    const json& area = check.at("areas")[0];
    EXPECT_EQ(area.at("compared"), "part");
    EXPECT_EQ(area.at("sectors"), 16384);
    EXPECT_EQ(area.at("planned"), 32768);
}

} // namespace

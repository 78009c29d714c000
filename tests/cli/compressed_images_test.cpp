// "strovane fuse" and "strovane verify" with compressed images, run as the
// program on sparse card image files: every form gives the card and the
// range texts the uncompressed images give; a root file system whose length
// is exactly a chunk, or a byte more, lands whole; damaged or cut-short
// files end the run with a message naming the file and are never reported
// done.
#include "cli/card_files.h"
#include "support/compressed_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace cli_test;
using testing_files::Compressor;
using testing_files::kCompressors;

constexpr std::uint64_t kCardSectors = 131072;  // a 64 MiB card
constexpr std::uint64_t kStartSector = 2048;
constexpr std::size_t kChunk = 8388608;

struct Images {
    std::string bootloader, kernel, rootfs;
};

Images MakeImages(const TempFolder& folder, std::size_t rootfsBytes) {
    Images images{folder.Path("u-boot.bin"), folder.Path("zImage"), folder.Path("rootfs.img")};
    testing_files::WriteAll(images.bootloader, testing_files::ImageBytes(300000, 1));
    testing_files::WriteAll(images.kernel, testing_files::ImageBytes(2000000, 2));
    testing_files::WriteAll(images.rootfs, testing_files::ImageBytes(rootfsBytes, 3));
    return images;
}

Images Compressed(const Images& images, const Compressor& compressor) {
    Images packed{images.bootloader + compressor.suffix, images.kernel + compressor.suffix,
                  images.rootfs + compressor.suffix};
    testing_files::Compress(compressor, images.bootloader, packed.bootloader);
    testing_files::Compress(compressor, images.kernel, packed.kernel);
    testing_files::Compress(compressor, images.rootfs, packed.rootfs);
    return packed;
}

std::vector<std::string> Args(const std::string& card, const Images& images) {
    return {"--drive", "E=" + card, "--bootloader", images.bootloader, "--kernel", images.kernel,
            "--rootfs", images.rootfs, "--start-sector", std::to_string(kStartSector)};
}

// The lines of the run that say where it wrote and how far it got, without
// the count of a compressed image's length, which only some forms need.
std::vector<std::string> RunLines(const std::string& out) {
    std::vector<std::string> lines = Lines(out);
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("counting "); });
    for (std::string& line : lines)
        if (line.starts_with("card: "))
            line = "card";  // names the card file, which differs
    return lines;
}

bool Counted(const std::string& out) {
    const std::vector<std::string> lines = Lines(out);
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& line) { return line.starts_with("counting ") && line.ends_with(": 100 %"); });
}

bool LengthIsRecorded(const Compressor& compressor) {
    return compressor.name == std::string("xz") || compressor.name == std::string("zstd");
}

TEST(CompressedImages, EveryFormFusesTheCardAndRangesOfTheUncompressedImages) {
    TempFolder folder;
    const Images plain = MakeImages(folder, 9 * kChunk / 8 + 12345);  // two chunks, the second short
    MakeSparseCard(folder.Path("plain.img"), kCardSectors);
    const ProgramRun reference = RunFuse(Args("plain.img", plain), folder.Path(""));
    ASSERT_EQ(reference.status, 0) << reference.err;
    const ProgramRun plainPlan =
        RunFuse([&] { auto a = Args("plain.img", plain); a.push_back("--dry-run"); return a; }(), folder.Path(""));

    for (const Compressor& compressor : kCompressors) {
        SCOPED_TRACE(compressor.name);
        const Images packed = Compressed(plain, compressor);
        const std::string card = std::string("card-") + compressor.name + ".img";
        MakeSparseCard(folder.Path(card), kCardSectors);
        const ProgramRun run = RunFuse(Args(card, packed), folder.Path(""));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "NOTICE: Fusing image done\n");
        EXPECT_EQ(RunLines(run.out), RunLines(reference.out));
        // gzip and bzip2 record no length: it is counted first, and shown.
        EXPECT_EQ(Counted(run.out), !LengthIsRecorded(compressor)) << run.out;
        std::string where;
        EXPECT_TRUE(SameBytes(folder.Path("plain.img"), folder.Path(card), &where)) << where;

        // The plan of a dry run and the check of the card take the image's
        // length and bytes, not the compressed file's.
        const ProgramRun plan = RunFuse([&] { auto a = Args(card, packed); a.push_back("--dry-run"); return a; }(),
                                        folder.Path(""));
        EXPECT_EQ(plan.status, 0) << plan.err;
        EXPECT_EQ(RunLines(plan.out), RunLines(plainPlan.out));
        const ProgramRun verify = RunCommand("verify", Args(card, packed), folder.Path(""));
        EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
        EXPECT_EQ(RunLines(verify.out),
                  (std::vector<std::string>{"card", "BL1: ok", "BL2: ok", "kernel: ok", "rootfs: ok"}));
    }
}

// Several cards from one compressed image: the station counts a gzip or
// bzip2 image once and hands the count to each card's run, which then
// unpacks the image once (no card counts); every card is byte-equal to the
// plain run's. A count made of the file as it was before (another size or
// time) is not taken; a wrong count of the file as it is cannot put a wrong
// image on the card: the image must end at its length.
TEST(CompressedImages, SeveralCardsCountEachImageOnceForAll) {
    TempFolder folder;
    const Images plain = MakeImages(folder, 9 * kChunk / 8 + 12345);
    MakeSparseCard(folder.Path("plain.img"), kCardSectors);
    ASSERT_EQ(RunFuse(Args("plain.img", plain), folder.Path("")).status, 0);
    for (const Compressor& compressor : kCompressors) {
        if (LengthIsRecorded(compressor))
            continue;
        SCOPED_TRACE(compressor.name);
        const Images packed = Compressed(plain, compressor);
        for (const char* card : {"f.img", "g.img"})
            MakeSparseCard(folder.Path(card), kCardSectors);
        std::vector<std::string> args = Args("f.img", packed);
        args.insert(args.end(), {"--drive", "G=g.img", "--card", "E", "--card", "G"});
        const ProgramRun run = RunFuse(args, folder.Path(""));
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        const auto counts = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("counting the length of ") && line.ends_with(" once for every card");
        });
        EXPECT_EQ(counts, 3) << run.out;  // the bootloader, the kernel and the root file system: each once
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find(": counting ") != std::string::npos; }),
                  0)
            << "a card's run counted an image again:\n"
            << run.out;
        for (const char* card : {"f.img", "g.img"}) {
            std::string where;
            EXPECT_TRUE(SameBytes(folder.Path("plain.img"), folder.Path(card), &where)) << card << ": " << where;
        }
    }
    const Images packed = Compressed(plain, kCompressors[0]);
    const std::string shortBy1 = std::to_string(9 * kChunk / 8 + 12344) + ":" +
                                 std::to_string(std::filesystem::file_size(packed.rootfs)) + ":";
    const std::string asItIs =
        std::to_string(std::filesystem::last_write_time(packed.rootfs).time_since_epoch().count());
    const struct {
        const char* name;
        std::string count;
        int status;
    } kCounts[] = {
        {"a count of the file as it was", shortBy1 + "1:" + packed.rootfs, 0},
        {"a wrong count of the file as it is", shortBy1 + asItIs + ":" + packed.rootfs, 1},
    };
    for (const auto& c : kCounts) {
        SCOPED_TRACE(c.name);
        MakeSparseCard(folder.Path("h.img"), kCardSectors);
        std::vector<std::string> args = Args("h.img", packed);
        args.insert(args.end(), {"--counted-length", c.count});
        const ProgramRun run = RunFuse(args, folder.Path(""));
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        std::string where;
        EXPECT_EQ(SameBytes(folder.Path("plain.img"), folder.Path("h.img"), &where), c.status == 0) << where;
        if (c.status != 0) {
            EXPECT_NE(run.err.find("it unpacks to more bytes than the"), std::string::npos) << run.err;
        }
    }
}

TEST(CompressedImages, ARootfsOfExactlyOneChunkAndOfOneByteMoreLandsWhole) {
    struct Case {
        std::size_t bytes;
        std::vector<std::string> progress;
    };
    const Case cases[] = {{kChunk, {"rootfs:  100 %"}}, {kChunk + 1, {"rootfs:  50 %", "rootfs:  100 %"}}};
    for (const Case& c : cases) {
        TempFolder folder;
        const std::vector<std::uint8_t> image = testing_files::ImageBytes(c.bytes, 4);
        testing_files::WriteAll(folder.Path("rootfs.img"), image);
        const std::size_t written = (c.bytes + kChunk - 1) / kChunk * kChunk;
        for (const Compressor& compressor : kCompressors) {
            SCOPED_TRACE(std::string(compressor.name) + ", " + std::to_string(c.bytes) + " bytes");
            const std::string packed = folder.Path(std::string("rootfs.img") + compressor.suffix);
            testing_files::Compress(compressor, folder.Path("rootfs.img"), packed);
            MakeSparseCard(folder.Path("card.img"), kCardSectors);
            const ProgramRun run = RunFuse({"--drive", "E=card.img", "--rootfs", packed, "--start-sector",
                                            std::to_string(kStartSector)},
                                           folder.Path(""));
            EXPECT_EQ(run.status, 0) << run.err;
            std::vector<std::string> progress = Lines(run.out);
            std::erase_if(progress, [](const std::string& line) { return !line.starts_with("rootfs:"); });
            EXPECT_EQ(progress, c.progress);
            std::vector<std::uint8_t> expected = image;
            expected.resize(written + kChunk, 0);  // zero fill, and nothing after the last chunk
            EXPECT_TRUE(ReadRange(folder.Path("card.img"), kStartSector * 512, expected.size()) == expected);
        }
    }
}

// A file cut short, or with a byte changed in the middle, as a download can
// leave it. Where the form's index or the count finds the damage, the root
// file system is refused before any of it is written; otherwise the run
// fails at the chunk where the data breaks. Either way with the file's name,
// and never done.
TEST(CompressedImages, ADamagedFileEndsTheRunNamingItAndIsNeverDone) {
    struct Damage {
        const char* what;
        void (*apply)(const std::string& path);
    };
    const Damage damages[] = {{"cut short", testing_files::CutShort}, {"a changed byte", testing_files::ChangeMiddleByte}};
    TempFolder folder;
    const std::size_t rootfsBytes = kChunk + 4096;
    testing_files::WriteAll(folder.Path("rootfs.img"), testing_files::ImageBytes(rootfsBytes, 5));
    for (const Compressor& compressor : kCompressors) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(compressor.name) + ", " + damage.what);
            const std::string packed = folder.Path(std::string("rootfs.img") + compressor.suffix);
            testing_files::Compress(compressor, folder.Path("rootfs.img"), packed);
            damage.apply(packed);
            MakeSparseCard(folder.Path("card.img"), kCardSectors);
            const ProgramRun run = RunFuse({"--drive", "E=card.img", "--rootfs", packed, "--start-sector",
                                            std::to_string(kStartSector)},
                                           folder.Path(""));
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err.find("ERROR: " + packed + " is damaged or cut short and cannot be unpacked ("), 0u)
                << run.err;
            EXPECT_EQ(run.err.find("Fusing image done"), std::string::npos);
            const bool foundBeforeWriting = damage.apply == testing_files::CutShort || !LengthIsRecorded(compressor);
            if (foundBeforeWriting) {
                EXPECT_EQ(Lines(run.out).back().find("rootfs:"), std::string::npos) << run.out;
                const std::vector<std::uint8_t> card = ReadRange(folder.Path("card.img"), kStartSector * 512, rootfsBytes);
                EXPECT_TRUE(std::all_of(card.begin(), card.end(), [](std::uint8_t b) { return b == 0; }))
                    << "nothing is written";
            }
        }
    }
}

} // namespace

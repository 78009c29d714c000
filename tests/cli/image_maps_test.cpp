// "strovane fuse" and "strovane verify" writing a root file system by its
// map, run as the program on card image files: an ext4 image made with
// mke2fs, its bmap made with bmaptool, Android sparse images made from it
// (don't-care chunks by the test's writer, fill chunks by img2simg), and the
// image's own block bitmaps. Each form leaves the card equal to a card fused
// from the whole image wherever it wrote, and as it was everywhere else,
// where the image holds only zeros; verify compares what was written; every
// bad map or sparse file is refused with nothing written at all.
#include "cli/card_files.h"
#include "platform/hash/sha256.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

namespace {

using namespace cli_test;

constexpr std::uint64_t kCardSectors = 131072;  // a 64 MiB card
constexpr std::uint64_t kStartSector = 4096;
constexpr std::uint64_t kImageBytes = 24u << 20;  // three whole chunks
constexpr std::uint8_t kOld = 0xA5;  // what the card held before

int Shell(const std::string& command) { return std::system(command.c_str()); }

// Writes sha1.bmap, version 1.3 of rootfs.img.bmap: each range's SHA-1.
const std::string kSha1Bmap = R"(
import hashlib, re
image = open("rootfs.img", "rb").read()
text = open("rootfs.img.bmap").read().replace("version=\"2.0\"", "version=\"1.3\"")
text = re.sub(r".*<ChecksumType>.*\n", "", text)
text = re.sub(r"<BmapFileChecksum>.*</BmapFileChecksum>", "<BmapFileSHA1> " + "0" * 40 + " </BmapFileSHA1>", text)
def sha1(match):
    first, _, last = match.group(2).strip().partition("-")
    data = image[int(first) * 4096:(int(last or first) + 1) * 4096]
    return "<Range sha1=\"" + hashlib.sha1(data).hexdigest() + "\">" + match.group(2) + "</Range>"
text = re.sub(r"<Range chksum=\"([0-9a-f]+)\">([^<]*)</Range>", sha1, text)
text = text.replace("0" * 40, hashlib.sha1(text.encode()).hexdigest(), 1)
open("sha1.bmap", "w").write(text)
)";

std::string Script(const std::string& name) {
    const char* source = std::getenv("STROVANE_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/tests/support/" + name;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The images of every form, made once for all tests.
class ImageMaps : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new TempFolder;
        const TempFolder& f = *s_folder;
        std::filesystem::create_directory(f.Path("files"));
        for (int i = 0; i < 4; ++i)
            MakeImage(f.Path("files/data" + std::to_string(i)), 1700000 + 1000 * i, 40 + i);
        WriteText(f.Path("files/motd"), "welcome\n");
        ASSERT_EQ(Shell("cd " + f.Path("") + " && truncate -s " + std::to_string(kImageBytes) +
                        " rootfs.img && mke2fs -q -t ext4 -b 4096 -d files rootfs.img"),
                  0);
        ASSERT_EQ(Shell("cd " + f.Path("") + " && bmaptool -q create -o rootfs.img.bmap rootfs.img"), 0);
        // The same map as an older bmaptool wrote it: version 1.2, no checksums.
        ASSERT_EQ(Shell("cd " + f.Path("") + " && sed -e 's/version=\"2.0\"/version=\"1.2\"/' -e 's/ chksum=\"[0-9a-f]*\"//'"
                        " -e '/ChecksumType/d' -e '/BmapFileChecksum/d' rootfs.img.bmap > old.bmap"),
                  0);
        // And as version 1.3 has it: SHA-1 checksums in sha1 attributes.
        ASSERT_EQ(Shell("cd " + f.Path("") + " && python3 -c '" + kSha1Bmap + "'"), 0);
        ASSERT_EQ(Shell("cd " + f.Path("") + " && python3 " + Script("android_sparse.py") +
                        " rootfs.img rootfs.img.bmap rootfs.simg && img2simg rootfs.img filled.simg >/dev/null"),
                  0);
        ASSERT_EQ(Shell("cd " + f.Path("") + " && xz -k -T1 -0 rootfs.img rootfs.simg"), 0);
        // A card that held other data, the same for every test.
        std::vector<char> old(kCardSectors * 512, static_cast<char>(kOld));
        std::ofstream(f.Path("old-card.img"), std::ios::binary).write(old.data(), static_cast<std::streamsize>(old.size()));
        MakeImage(f.Path("u-boot.bin"), 300000, 7);
    }
    static void TearDownTestSuite() { delete s_folder; }

    static std::string Path(const std::string& name) { return s_folder->Path(name); }

    // A copy of the old card under name.
    static std::string OldCard(const std::string& name) {
        std::filesystem::copy_file(Path("old-card.img"), Path(name), std::filesystem::copy_options::overwrite_existing);
        return name;
    }

    static ProgramRun Run(const std::string& command, const std::string& card, std::vector<std::string> args) {
        args.insert(args.begin(), {"--drive", "E=" + card, "--start-sector", std::to_string(kStartSector)});
        return RunCommand(command, args, s_folder->Path(""));
    }

    static TempFolder* s_folder;
};

TempFolder* ImageMaps::s_folder = nullptr;

// Per sector of the image's span: written (equal to the card fused whole),
// or left as it was where the image holds only zeros.
struct SpanCheck {
    std::uint64_t written = 0, left = 0;
    std::string fault;  // the first sector that is neither
};

SpanCheck CheckSpan(const std::string& card, const std::string& whole, const std::string& image) {
    const std::vector<std::uint8_t> fused = ReadAll(card), reference = ReadAll(whole), raw = ReadAll(image);
    SpanCheck check;
    const std::vector<std::uint8_t> old(512, kOld), zero(512, 0);
    for (std::uint64_t sector = 0; sector < kCardSectors && check.fault.empty(); ++sector) {
        const auto at = fused.begin() + static_cast<std::ptrdiff_t>(sector * 512);
        const bool inSpan = sector >= kStartSector && sector < kStartSector + kImageBytes / 512;
        const bool isOld = std::equal(old.begin(), old.end(), at);
        if (!inSpan) {
            if (!isOld)
                check.fault = "sector " + std::to_string(sector) + " outside the image's span was written";
            continue;
        }
        const auto imageAt = raw.begin() + static_cast<std::ptrdiff_t>((sector - kStartSector) * 512);
        if (std::equal(at, at + 512, reference.begin() + static_cast<std::ptrdiff_t>(sector * 512)))
            ++check.written;
        else if (isOld && std::equal(zero.begin(), zero.end(), imageAt))
            ++check.left;
        else
            check.fault = "sector " + std::to_string(sector) + " holds neither the image nor what it held";
    }
    return check;
}

struct Form {
    const char* name;
    std::vector<std::string> args;
    bool mapped;         // written by a map
    bool leavesSectors;  // the map leaves part of the span unwritten
};

const Form kForms[] = {
    {"bmap beside the image", {"--rootfs", "rootfs.img"}, true, true},
    {"bmap beside the image without .xz", {"--rootfs", "rootfs.img.xz"}, true, true},
    {"bmap named", {"--rootfs", "rootfs.img", "--bmap", "rootfs.img.bmap"}, true, true},
    {"bmap version 1.2, without checksums", {"--rootfs", "rootfs.img", "--bmap", "old.bmap"}, true, true},
    {"bmap version 1.3, with SHA-1 checksums", {"--rootfs", "rootfs.img", "--bmap", "sha1.bmap"}, true, true},
    {"android sparse with don't-care chunks", {"--rootfs", "rootfs.simg"}, true, true},
    {"android sparse, xz-compressed", {"--rootfs", "rootfs.simg.xz"}, true, true},
    {"android sparse of fill and raw chunks (img2simg)", {"--rootfs", "filled.simg"}, true, false},
    {"ext block bitmaps", {"--rootfs", "rootfs.img", "--sparse"}, true, true},
    {"whole image", {"--rootfs", "rootfs.img", "--no-bmap"}, false, false},
};

TEST_F(ImageMaps, EveryFormWritesWhatTheWholeImageWouldAndLeavesTheRestAndVerifyComparesIt) {
    const ProgramRun whole = Run("fuse", OldCard("whole.img"), {"--rootfs", "rootfs.img", "--no-bmap"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        const std::string card = OldCard("card.img");
        const ProgramRun plan = Run("fuse", card, [&] { auto a = form.args; a.push_back("--dry-run"); return a; }());
        ASSERT_EQ(plan.status, 0) << plan.err;
        const ProgramRun fused = Run("fuse", card, form.args);
        ASSERT_EQ(fused.status, 0) << fused.err;
        EXPECT_NE(fused.err.find("Fusing image done"), std::string::npos);

        const SpanCheck span = CheckSpan(Path(card), Path("whole.img"), Path("rootfs.img"));
        ASSERT_EQ(span.fault, "");
        EXPECT_EQ(span.left > 0, form.leavesSectors) << span.left << " sectors left";
        // The plan said how much it would write, and it wrote that: no
        // sector of the image holds what the old card held.
        std::smatch planned;
        ASSERT_TRUE(std::regex_search(plan.out, planned, std::regex("write ([0-9]+) sectors")));
        EXPECT_EQ(std::stoull(planned[1]), span.written);

        const ProgramRun verify = Run("verify", card, form.args);
        ASSERT_EQ(verify.status, 0) << verify.out << verify.err;
        const std::vector<std::string> lines = Lines(verify.out);
        const std::string ok = !form.mapped ? "rootfs: ok"
                                            : " of the map, " + std::to_string(span.written * 512) + " bytes compared)";
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with("rootfs: ok") && line.ends_with(ok);
        })) << verify.out;
    }
}

// Sector n of the card file set to one byte value.
void Scribble(const std::string& card, std::uint64_t sector) {
    std::fstream file(card, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(sector * 512));
    const std::string bytes(512, 0x3C);
    file.write(bytes.data(), 512);
}

TEST_F(ImageMaps, VerifyByAMapComparesOnlyWhatTheMapWrote) {
    const std::string card = OldCard("verified.img");
    const std::vector<std::string> args{"--rootfs", "rootfs.img"};
    ASSERT_EQ(Run("fuse", card, args).status, 0);
    // A sector of the span's free space is left as it was; the first
    // holds the image's boot block, written.
    const std::vector<std::uint8_t> bytes = ReadAll(Path(card)), old(512, kOld);
    std::uint64_t free = kStartSector;
    while (!std::equal(old.begin(), old.end(), bytes.begin() + static_cast<std::ptrdiff_t>(free * 512)))
        ++free;
    ASSERT_LT(free, kStartSector + kImageBytes / 512);
    Scribble(Path(card), free);
    EXPECT_EQ(Run("verify", card, args).status, 0);
    Scribble(Path(card), kStartSector);
    const ProgramRun differs = Run("verify", card, args);
    EXPECT_EQ(differs.status, 1);
    EXPECT_NE(differs.out.find("rootfs: differs from sector " + std::to_string(kStartSector)), std::string::npos)
        << differs.out;
}

TEST_F(ImageMaps, TheRecordNamesTheMapAndTheDigestOfWhatWasReadBack) {
    const std::string card = OldCard("recorded.img");
    const ProgramRun fused = Run("fuse", card, {"--rootfs", "rootfs.img", "--record", "cards.jsonl"});
    ASSERT_EQ(fused.status, 0) << fused.err;
    std::ifstream lines(Path("cards.jsonl"));
    std::string first, last;
    std::getline(lines, first);
    std::getline(lines, last);
    const nlohmann::json map = nlohmann::json::parse(last).at("images").at(0).at("map");
    EXPECT_EQ(map.at("kind"), "bmap");
    EXPECT_EQ(map.at("path"), Path("rootfs.img.bmap"));
    EXPECT_EQ(map.at("sha256"), *platform::hash::FileSha256(Path("rootfs.img.bmap")));
    // The bytes of the card the map wrote, in order: every sector that no
    // longer holds what the old card held.
    const std::vector<std::uint8_t> bytes = ReadAll(Path(card));
    const std::vector<std::uint8_t> old(512, kOld);
    platform::hash::Sha256 written;
    std::uint64_t count = 0;
    for (std::uint64_t sector = 0; sector < kCardSectors; ++sector)
        if (!std::equal(old.begin(), old.end(), bytes.begin() + static_cast<std::ptrdiff_t>(sector * 512))) {
            written.Add(bytes.data() + sector * 512, 512);
            ++count;
        }
    EXPECT_EQ(map.at("bytes"), count * 512);
    EXPECT_EQ(map.at("read_back_sha256"), written.Finish());
}

// A bad map or sparse file, made from the good ones.
struct BadInput {
    const char* name;
    std::function<std::vector<std::string>()> make;  // the options of the run
    const char* why;                                 // part of the reason given
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST_F(ImageMaps, EveryBadMapOrSparseFileIsRefusedWithNothingWritten) {
    const std::string bmap = ReadText(Path("rootfs.img.bmap"));
    const auto bmapOf = [&](const std::string& name, const std::string& text) {
        WriteText(Path(name), text);
        return std::vector<std::string>{"--rootfs", "rootfs.img", "--bmap", name};
    };
    const auto sparse = [&](const std::string& fault) {
        const std::string name = "bad-" + fault + ".simg";
        EXPECT_EQ(Shell("cd " + Path("") + " && python3 " + Script("android_sparse.py") +
                        " rootfs.img rootfs.img.bmap " + name + " --fault " + fault),
                  0);
        return std::vector<std::string>{"--rootfs", name};
    };
    const std::size_t firstRange = bmap.find("<Range");
    const std::string firstRangeLine = bmap.substr(firstRange, bmap.find('\n', firstRange) - firstRange);
    const BadInput kBad[] = {
        {"a bmap of another image",
         [&] {
             Shell("cd " + Path("") + " && head -c 20M rootfs.img > other.img && bmaptool -q create -o other.bmap other.img");
             return std::vector<std::string>{"--rootfs", "rootfs.img", "--bmap", "other.bmap"};
         },
         "maps an image of 20971520 bytes"},
        {"a block size that disagrees", [&] { return bmapOf("blocks.bmap", Replaced(bmap, "4096 <", "8192 <")); },
         "blocks of 8192 bytes do not make an image of"},
        {"a range past the image's end",
         [&] { return bmapOf("past.bmap", Replaced(bmap, "</BlockMap>", "<Range chksum=\"" + std::string(64, '0') + "\"> 6144 </Range></BlockMap>")); },
         "passes the image's 6144 blocks"},
        {"overlapping ranges", [&] { return bmapOf("overlap.bmap", Replaced(bmap, firstRangeLine, firstRangeLine + firstRangeLine)); },
         "overlaps or comes before"},
        {"malformed XML", [&] { return bmapOf("cut.bmap", bmap.substr(0, bmap.size() / 2)); }, "the XML does not parse"},
        {"an unknown version", [&] { return bmapOf("version.bmap", Replaced(bmap, "version=\"2.0\"", "version=\"3.0\"")); },
         "bmap version \"3.0\" is unknown"},
        {"a bmap without its own checksum",
         [&] {
             const std::size_t at = bmap.find("  <BmapFileChecksum>");
             return bmapOf("unguarded.bmap", bmap.substr(0, at) + bmap.substr(bmap.find('\n', at) + 1));
         },
         "checksum of its own, which guards its list of ranges"},
        {"a bmap without checksums found beside the image",
         [&] {
             std::filesystem::copy_file(Path("rootfs.img"), Path("nocheck.img"));
             std::filesystem::copy_file(Path("old.bmap"), Path("nocheck.img.bmap"));
             return std::vector<std::string>{"--rootfs", "nocheck.img"};
         },
         "has ranges without checksums, so nothing shows it was made for this image"},
        {"a map that names nothing of the image",
         [&] {
             std::string empty = ReadText(Path("old.bmap"));
             // The elements, after the comments that name them.
             const std::size_t from = empty.rfind("<BlockMap>") + 10, to = empty.rfind("</BlockMap>");
             empty = empty.substr(0, from) + "\n  " + empty.substr(to);
             const std::size_t count = empty.rfind("<MappedBlocksCount>") + 19;
             empty = empty.substr(0, count) + " 0 " + empty.substr(empty.rfind("</MappedBlocksCount>"));
             return bmapOf("empty.bmap", empty);
         },
         "map names no part of the image to write"},
        {"--sparse on a file system not cleanly unmounted",
         [&] {
             std::filesystem::copy_file(Path("rootfs.img"), Path("dirty.img"));
             Shell("debugfs -w -R 'ssv state 0' " + Path("dirty.img") + " >/dev/null 2>&1");
             return std::vector<std::string>{"--rootfs", "dirty.img", "--sparse"};
         },
         "was not cleanly unmounted or has errors"},
        {"a range whose checksum fails",
         [&] {
             std::filesystem::copy_file(Path("rootfs.img"), Path("changed.img"));
             std::fstream image(Path("changed.img"), std::ios::binary | std::ios::in | std::ios::out);
             image.seekp(1024 + 100);  // inside the superblock, in the first mapped range
             image.put('\x5a');
             image.close();
             return std::vector<std::string>{"--rootfs", "changed.img", "--bmap", "rootfs.img.bmap"};
         },
         "do not match their checksum"},
        {"a range whose SHA-1 checksum fails (version 1.3)",
         [&] { return std::vector<std::string>{"--rootfs", "changed.img", "--bmap", "sha1.bmap"}; },
         "do not match their checksum"},
        {"sparse chunks that do not add up to the header's blocks", [&] { return sparse("total"); },
         "chunks stand for 6144 blocks; it gives 6145"},
        {"a sparse CRC32 that fails", [&] { return sparse("crc"); }, "does not match the one the chunk holds"},
        {"a cut-short sparse file", [&] { return sparse("cut"); }, "(cut short)"},
        {"a sparse chunk of unknown type", [&] { return sparse("type"); }, "is of unknown type 0xcac5"},
        {"a bmap for a sparse image", [&] { return std::vector<std::string>{"--rootfs", "rootfs.simg", "--bmap", "rootfs.img.bmap"}; },
         "carries its own map"},
        {"--sparse on an image without an ext file system",
         [&] { return std::vector<std::string>{"--rootfs", "u-boot.bin", "--sparse"}; },
         "holds no ext2/3/4 file system whose superblock can be read"},
        {"--sparse on a compressed image", [&] { return std::vector<std::string>{"--rootfs", "rootfs.img.xz", "--sparse"}; },
         "is compressed"},
    };
    for (const BadInput& bad : kBad) {
        SCOPED_TRACE(bad.name);
        std::vector<std::string> args = bad.make();
        // The bootloader comes first in a run: refused too, as nothing is
        // written before the refused step speaks.
        args.insert(args.end(), {"--bootloader", "u-boot.bin"});
        const std::string card = OldCard("refused.img");
        const ProgramRun run = Run("fuse", card, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(bad.why), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("done"), std::string::npos) << run.err;
        std::string where;
        EXPECT_TRUE(SameBytes(Path(card), Path("old-card.img"), &where)) << where;
    }
}

} // namespace

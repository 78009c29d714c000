// The readers of image maps on their own, on both systems: a bmap file's
// versions and the line each fault is told on, and an Android sparse image
// expanded from bytes in memory, each kind of chunk, passed over in the
// middle of a chunk as a run passes over a map's gaps.
#include "device/android_sparse_image.h"
#include "platform/imagemap/bmap_file.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

std::string BmapText(const std::string& version, const std::string& checksumLines, const std::string& ranges) {
    return "<?xml version=\"1.0\" ?>\n"                     // line 1
           "<bmap version=\"" + version + "\">\n"            // 2
           "  <ImageSize> 40960 </ImageSize>\n"             // 3
           "  <BlockSize> 4096 </BlockSize>\n"              // 4
           "  <BlocksCount> 10 </BlocksCount>\n"            // 5
           "  <MappedBlocksCount> 4 </MappedBlocksCount>\n" // 6
           + checksumLines +                                // 7 when one line
           "  <BlockMap>\n" + ranges + "  </BlockMap>\n</bmap>\n";
}

// Sixty-four hex digits, the length of a sha256 digest in hex, so a range's chksum has the
// expected form without being the digest of any data.
const std::string kSha256(64, 'a');

// text with its own checksum filled in, as bmaptool does: the digest of the
// text with the checksum's digits as zeros.
std::string WithOwnChecksum(std::string text, const std::string& element, platform::hash::Digest::Algorithm algorithm,
                            std::size_t digits) {
    // The zero run is as long as the algorithm's digest in hex, 40 for sha1 and 64 for sha256, so
    // the replacement below keeps the text's length.
    const std::string zeros(digits, '0');
    const std::string line = "  <" + element + "> " + zeros + " </" + element + ">\n";
    // Placed directly before <BlockMap>, so in these texts the ranges move down one line.
    text.insert(text.find("  <BlockMap>"), line);
    platform::hash::Digest digest(algorithm);
    digest.Add(text.data(), text.size());
    // The digest is taken over the zero-filled text before the replacement; find meets the
    // inserted zeros first, since no other run of that many zeros is in the text, the range
    // checksums being made of other letters.
    return text.replace(text.find(zeros), digits, digest.Finish());
}

// Ranges are inclusive block numbers, so 5-6 gives first 5 and last 6; the second range's checksum
// is empty for 1.0, the sha1 attribute for 1.3, and the chksum under the stated ChecksumType for
// 2.0.
TEST(BmapFile, EachVersionGivesItsRangesWithTheChecksumsItCarries) {
    const struct {
        const char* version;
        std::string checksumLines, ranges;
        std::string type, checksum;
    } kCases[] = {
        {"1.0", "", "<Range> 0-1 </Range>\n<Range> 5-6 </Range>\n", "", ""},
        {"1.3", "", "<Range sha1=\"" + std::string(40, 'b') + "\"> 0-1 </Range>\n<Range sha1=\"" +
                        std::string(40, 'b') + "\"> 5-6 </Range>\n",
         "sha1", std::string(40, 'b')},
        {"2.0", "  <ChecksumType> sha256 </ChecksumType>\n",
         "<Range chksum=\"" + kSha256 + "\"> 0-1 </Range>\n<Range chksum=\"" + kSha256 + "\"> 5-6 </Range>\n", "sha256",
         kSha256},
    };
    using Algorithm = platform::hash::Digest::Algorithm;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.version);
        std::string text = BmapText(c.version, c.checksumLines, c.ranges);
        // A 1.0 text gets no checksum of its own; 1.3 gets BmapFileSHA1 with sha1 and 2.0 gets
        // BmapFileChecksum with sha256.
        if (c.type == "sha1")
            text = WithOwnChecksum(text, "BmapFileSHA1", Algorithm::sha1, 40);
        else if (c.type == "sha256")
            text = WithOwnChecksum(text, "BmapFileChecksum", Algorithm::sha256, 64);
        platform::imagemap::Bmap bmap;
        ASSERT_EQ(platform::imagemap::ReadBmap(text, "m.bmap", bmap), "");
        EXPECT_EQ(bmap.checksumType, c.type);
        ASSERT_EQ(bmap.ranges.size(), 2u);
        EXPECT_EQ(bmap.ranges[1].first, 5u);
        EXPECT_EQ(bmap.ranges[1].last, 6u);
        EXPECT_EQ(bmap.ranges[1].checksum, c.checksum);
    }
}

TEST(BmapFile, AFaultIsToldWithItsLine) {
    const std::string type = "  <ChecksumType> sha256 </ChecksumType>\n";
    const std::string range = "<Range chksum=\"" + kSha256 + "\"> ";
    const struct {
        std::string text, fault;
    } kCases[] = {
        {BmapText("2.0", type, range + "0-1 </Range>\n" + range + "1-2 </Range>\n"),
         "m.bmap line 10: the range 1-2 overlaps or comes before the one above it"},
        {BmapText("2.0", type, range + "0-1 </Range>\n" + range + "9-10 </Range>\n"),
         "m.bmap line 10: the range 9-10 passes the image's 10 blocks"},
        {BmapText("2.0", type, range + "0-3 </Range>\n" + range + "x </Range>\n"),
         "m.bmap line 10: the range \"x\" is not FIRST-LAST blocks"},
        {BmapText("2.0", "  <ChecksumType> md5 </ChecksumType>\n", ""), "m.bmap line 7: checksum type \"md5\" is unknown"},
        {BmapText("2.1", type, ""), "m.bmap line 2: bmap version \"2.1\" is unknown"},
        {BmapText("2.0", type, range + "0-2 </Range>\n"), "m.bmap line 6: the ranges map 3 blocks; the file says 4"},
        {BmapText("2.0", type, "<Range chksum=\"abc\"> 0-3 </Range>\n"),
         "m.bmap line 9: the range 0-3 has a chksum that is no sha256 checksum"},
        {BmapText("2.0", type, range + "0 - 3 </Range>\n"),
         "m.bmap line 2: the file has no <BmapFileChecksum> checksum of its own"},
        {BmapText("2.0", type, "<Range>\n"), "m.bmap line 10: the XML does not parse"},
    };
    for (const auto& c : kCases) {
        platform::imagemap::Bmap bmap;
        const std::string why = platform::imagemap::ReadBmap(c.text, "m.bmap", bmap);
        // The fault is matched as a substring, so the reader may add text around it; on a mismatch
        // the message and the whole text are printed.
        EXPECT_NE(why.find(c.fault), std::string::npos) << why << "\n" << c.text;
    }
}

// A file's bytes in memory, read as a run reads an image file.
class MemoryImage : public engine::ImageFile {
public:
    explicit MemoryImage(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    bool Open(const std::u16string&, std::u16string&) override { return true; }
    bool IsOpen() const override { return true; }
    std::u16string Path() const override { return u"memory"; }
    std::uint64_t Length() override { return m_bytes.size(); }
    // Copies at most what remains after m_at, so a request past the end returns a shorter count,
    // and 0 once at the end.
    std::uint32_t Read(void* buffer, std::uint32_t bytes) override {
        const std::size_t count = std::min<std::size_t>(bytes, m_bytes.size() - m_at);
        std::memcpy(buffer, m_bytes.data() + m_at, count);
        m_at += count;
        return static_cast<std::uint32_t>(count);
    }
    void SeekToBegin() override { m_at = 0; }
    // Clamped to the end too, so a skip past the end leaves the next Read returning 0.
    void Skip(std::uint64_t bytes) override { m_at = std::min<std::size_t>(m_bytes.size(), m_at + bytes); }
    void Close() override {}
    void Abort() override {}
    void WatchCount(CountProgress) override {}

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// Appends value little-endian, lowest byte first: Put(out, 0xCAC1, 2) appends 0xC1 then 0xCA.
void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Writes a 12-byte Android sparse chunk header (type, a reserved zero, the chunk's length in
// output blocks, and its total size in the file including the header), then the body; for the
// 4-byte fill body the total is 16.
void Chunk(std::vector<std::uint8_t>& out, std::uint16_t type, std::uint32_t blocks, const std::vector<std::uint8_t>& body) {
    Put(out, type, 2);
    Put(out, 0, 2);
    Put(out, blocks, 4);
    Put(out, static_cast<std::uint32_t>(12 + body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
}

TEST(AndroidSparseImage, ExpandsEachKindOfChunkAndPassesOverGaps) {
    constexpr std::uint32_t kBlock = 512;
    std::vector<std::uint8_t> raw(2 * kBlock);
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // The image: 2 raw blocks, 3 don't-care blocks, 1 fill block, then the
    // CRC32 of all of it.
    std::vector<std::uint8_t> expected = raw;
    // The expected image: 1024 raw bytes, the 3 don't-care blocks as zeros up to byte 2560, then
    // 128 copies of the 4-byte fill, 3072 bytes or 6 blocks in all.
    expected.resize(5 * kBlock, 0);
    for (std::uint32_t i = 0; i < kBlock / 4; ++i)
        expected.insert(expected.end(), {0x11, 0x22, 0x33, 0x44});
    std::vector<std::uint8_t> file;
    // The sparse file header: magic, version 1.0, a 28-byte file header, 12-byte chunk headers,
    // 512-byte blocks, 6 blocks in 4 chunks, and no image checksum.
    Put(file, 0xED26FF3A, 4);
    Put(file, 1, 2);
    Put(file, 0, 2);
    Put(file, 28, 2);
    Put(file, 12, 2);
    Put(file, kBlock, 4);
    Put(file, 6, 4);  // blocks
    Put(file, 4, 4);  // chunks
    Put(file, 0, 4);
    Chunk(file, 0xCAC1, 2, raw);
    Chunk(file, 0xCAC3, 3, {});
    Chunk(file, 0xCAC2, 1, {0x11, 0x22, 0x33, 0x44});
    std::vector<std::uint8_t> crc;
    // The CRC32 chunk covers the whole expanded image, zeros of the don't-care blocks included,
    // and spans no blocks of its own.
    Put(crc, static_cast<std::uint32_t>(crc32_z(0, expected.data(), expected.size())), 4);
    Chunk(file, 0xCAC4, 0, crc);

    MemoryImage packed(file);
    ASSERT_TRUE(device::AndroidSparseImage::Recognise(packed));
    device::AndroidSparseImage image(packed);
    std::vector<engine::ImageRange> ranges;
    ASSERT_EQ(image.Scan(ranges), "");
    // Each range is a byte offset and length in the expanded image: the raw chunk at 0 for 1024
    // and the fill at 2560 for 512; the don't-care gap and the CRC chunk give none.
    EXPECT_EQ(ranges, (std::vector<engine::ImageRange>{{0, 2 * kBlock}, {5 * kBlock, kBlock}}));
    EXPECT_EQ(image.Length(), expected.size());

    // Ten bytes more are asked than the image holds, so the count returned shows the read stopping
    // at byte 3072.
    std::vector<std::uint8_t> whole(expected.size() + 10);
    EXPECT_EQ(image.Read(whole.data(), static_cast<std::uint32_t>(whole.size())), expected.size());
    whole.resize(expected.size());
    EXPECT_EQ(whole, expected);
    // From inside the first raw chunk to inside the fill chunk.
    image.SeekToBegin();
    // Skipping 515 bytes lands 3 bytes into the second raw block; reading 10 then leaves the
    // position at 525.
    image.Skip(kBlock + 3);
    std::vector<std::uint8_t> tail(expected.size() - kBlock - 3);
    EXPECT_EQ(image.Read(tail.data(), 10), 10u);
    // 2028 more bytes put the position at 2553, so the next 10 bytes are the last 7 zeros of the
    // don't-care gap and the first 3 of the fill, compared with expected from 2553.
    image.Skip(4 * kBlock - 20);
    EXPECT_EQ(image.Read(tail.data() + 10, 10), 10u);
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 10, expected.begin() + kBlock + 3));
    EXPECT_TRUE(std::equal(tail.begin() + 10, tail.begin() + 20, expected.begin() + 5 * kBlock - 7));
}

} // namespace

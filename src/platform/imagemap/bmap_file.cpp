/*
 * Reads a bmap file's XML text into a Bmap and checks it, returning an empty string when it holds
 * together and otherwise one message naming the file and line. ReadBmap clears the Bmap and hands
 * the text to a BmapReader, whose Read takes in turn the version, the four counts, the checksum
 * type, the ranges and, last, the file's own checksum, stopping at the first fault. The version
 * picks a ChecksumForm, which tells the later steps where to look for checksums; versions 1.0 to
 * 1.2 carry none, so their ranges and file go unchecked. Every message comes from Fault, which
 * turns a text offset into a line number.
 */
#include "platform/imagemap/bmap_file.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace platform::imagemap {

namespace {

// The checksum each version gives its ranges: the type's name, the range
// attribute that holds it, and the element with the file's own checksum.
struct ChecksumForm {
    const char* type;
    const char* rangeAttribute;
    const char* fileElement;
};
// An empty type means nothing later is checked: no range checksums and no file checksum.
constexpr ChecksumForm kNoChecksums{"", "", ""};
constexpr ChecksumForm kSha1Checksums{"sha1", "sha1", "BmapFileSHA1"};
// The empty type is filled by Read from <ChecksumType>, which recognises this form by its
// rangeAttribute being "chksum".
constexpr ChecksumForm kNamedChecksums{"", "chksum", "BmapFileChecksum"};  // the type from ChecksumType

// Hexadecimal digits of each checksum type.
std::size_t DigitsOf(const std::string& type) {
    // Two digits per byte: SHA-256 gives 32 bytes and SHA-1 gives 20. A result of 0 marks a type
    // that Read refuses.
    if (type == "sha256")
        return 64;
    if (type == "sha1")
        return 40;
    return 0;
}

// Strips whitespace at both ends; the cast to unsigned char keeps isspace defined for bytes above
// 127. A value pugixml does not have comes as "", which stays empty.
std::string Trimmed(const char* text) {
    std::string value(text);
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    value.erase(value.begin(), std::find_if_not(value.begin(), value.end(), space));
    value.erase(std::find_if_not(value.rbegin(), value.rend(), space).base(), value.end());
    return value;
}

// Accepts only a whole string of decimal digits: "12" gives 12, while "", "12k", "+12", "-1" or
// anything past 2^64-1 give nothing.
std::optional<std::uint64_t> Number(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

class BmapReader {
public:
    // Only references are kept, so text and name must outlive the reader; ReadBmap uses it within
    // a single expression.
    BmapReader(const std::string& text, const std::string& name) : m_text(text), m_name(name) {}

    std::string Read(Bmap& bmap) {
        pugi::xml_document document;
        const pugi::xml_parse_result parsed = document.load_buffer(m_text.data(), m_text.size());
        if (!parsed)
            return Fault(static_cast<std::size_t>(parsed.offset), std::string("the XML does not parse: ") + parsed.description());
        const pugi::xml_node root = document.child("bmap");
        if (!root)
            return Fault(0, "the file has no <bmap> element");
        // The version is trimmed, so " 2.0 " matches, while "2.00" does not.
        bmap.version = Trimmed(root.attribute("version").value());
        const std::optional<ChecksumForm> form = FormOf(bmap.version);
        if (!form)
            return Fault(root, "bmap version \"" + bmap.version + "\" is unknown (1.0 to 1.4 and 2.0 are known)");

        // Member pointers let one loop read all four counts; each must be present and a plain
        // number, or Read stops at it.
        const struct {
            const char* element;
            std::uint64_t Bmap::*field;
        } kNumbers[] = {{"ImageSize", &Bmap::imageSize}, {"BlockSize", &Bmap::blockSize},
                        {"BlocksCount", &Bmap::blocksCount}, {"MappedBlocksCount", &Bmap::mappedBlocks}};
        for (const auto& number : kNumbers) {
            const pugi::xml_node node = root.child(number.element);
            const std::optional<std::uint64_t> value = Number(Trimmed(node.child_value()));
            if (!value)
                return Fault(node ? node : root, std::string("<") + number.element + "> is missing or not a number");
            bmap.*number.field = *value;
        }
        // This is tested before the division below, which would fail on zero: 4096 passes, and
        // 1000 fails since 1000 % 512 is 488.
        if (bmap.blockSize == 0 || bmap.blockSize % 512 != 0)
            return Fault(root.child("BlockSize"), "the block size of " + std::to_string(bmap.blockSize) +
                                                      " bytes is not a whole number of 512-byte sectors");
        // BlocksCount must be the image size rounded up to whole blocks: 10000 bytes in blocks of
        // 4096 need (10000 + 4095) / 4096 = 3.
        if (bmap.blocksCount != (bmap.imageSize + bmap.blockSize - 1) / bmap.blockSize)
            return Fault(root.child("BlocksCount"), std::to_string(bmap.blocksCount) + " blocks of " +
                                                        std::to_string(bmap.blockSize) + " bytes do not make an image of " +
                                                        std::to_string(bmap.imageSize) + " bytes");

        // For the named form this is empty, and it is replaced just below.
        bmap.checksumType = form->type;
        if (std::string(form->rangeAttribute) == "chksum") {
            const pugi::xml_node type = root.child("ChecksumType");
            bmap.checksumType = Trimmed(type.child_value());
            if (DigitsOf(bmap.checksumType) == 0)
                return Fault(type ? type : root, "checksum type \"" + bmap.checksumType + "\" is unknown (sha256 and sha1 are known)");
        }
        // Ranges are read only after the counts and the type, since each range is checked against
        // blocksCount and checksumType.
        if (std::string why = ReadRanges(root, *form, bmap); !why.empty())
            return why;
        return CheckOwnChecksum(root, *form, bmap);
    }

private:
    static std::optional<ChecksumForm> FormOf(const std::string& version) {
        const struct {
            const char* version;
            ChecksumForm form;
        } kVersions[] = {{"1.0", kNoChecksums},    {"1.1", kNoChecksums},     {"1.2", kNoChecksums},
                         {"1.3", kSha1Checksums},  {"1.4", kNamedChecksums},  {"2.0", kNamedChecksums}};
        // Matching is exact, so any version outside the table, such as "1.5", is refused.
        for (const auto& known : kVersions)
            if (version == known.version)
                return known.form;
        return std::nullopt;
    }

    std::string ReadRanges(const pugi::xml_node& root, const ChecksumForm& form, Bmap& bmap) {
        const pugi::xml_node map = root.child("BlockMap");
        if (!map)
            return Fault(root, "the file has no <BlockMap>");
        std::uint64_t mapped = 0;
        for (const pugi::xml_node& node : map.children("Range")) {
            BmapRange range;
            // The line is kept with each range, so that later messages about a range can point to
            // it.
            range.line = LineOf(static_cast<std::size_t>(node.offset_debug()));
            const std::string text = Trimmed(node.child_value());
            // Without a dash a range is one block: "7" gives first = last = 7, and "5-9" gives 5
            // and 9.
            const std::size_t dash = text.find('-');
            const std::optional<std::uint64_t> first = Number(Trimmed(text.substr(0, dash).c_str()));
            const std::optional<std::uint64_t> last =
                dash == std::string::npos ? first : Number(Trimmed(text.substr(dash + 1).c_str()));
            if (!first || !last || *last < *first)
                return Fault(node, "the range \"" + text + "\" is not FIRST-LAST blocks");
            range.first = *first;
            range.last = *last;
            // Blocks count from 0, so with 3 blocks the last one a range may reach is block 2.
            if (range.last >= bmap.blocksCount)
                return Fault(node, "the range " + text + " passes the image's " + std::to_string(bmap.blocksCount) +
                                       " blocks");
            // Each range must begin past the previous one's end, which keeps the list ascending
            // and disjoint: 0-4 then 5-9 passes, while 0-4 then 4-9 fails.
            if (!bmap.ranges.empty() && range.first <= bmap.ranges.back().last)
                return Fault(node, "the range " + text + " overlaps or comes before the one above it");
            // A range may go without one (bmaptool create --no-checksum):
            // it is then written unchecked.
            if (!bmap.checksumType.empty() && node.attribute(form.rangeAttribute)) {
                range.checksum = Trimmed(node.attribute(form.rangeAttribute).value());
                // Lower-cased so that digits written in capitals compare equal to the lower-case
                // digests Finish gives.
                std::transform(range.checksum.begin(), range.checksum.end(), range.checksum.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (range.checksum.size() != DigitsOf(bmap.checksumType) ||
                    range.checksum.find_first_not_of("0123456789abcdef") != std::string::npos)
                    return Fault(node, "the range " + text + " has a " + form.rangeAttribute + " that is no " +
                                           bmap.checksumType + " checksum");
            }
            // A range of 5-9 adds 5 blocks to the total.
            mapped += range.last - range.first + 1;
            bmap.ranges.push_back(range);
        }
        // The sum must equal MappedBlocksCount; a BlockMap with no <Range> maps 0 blocks.
        if (mapped != bmap.mappedBlocks)
            return Fault(root.child("MappedBlocksCount"), "the ranges map " + std::to_string(mapped) +
                                                              " blocks; the file says " + std::to_string(bmap.mappedBlocks));
        return {};
    }

    // The file's checksum, which alone guards its list of ranges, is taken
    // over the file with its own digits as zeros.
    std::string CheckOwnChecksum(const pugi::xml_node& root, const ChecksumForm& form, const Bmap& bmap) {
        if (bmap.checksumType.empty())
            return {};
        const pugi::xml_node node = root.child(form.fileElement);
        const std::string expected = Trimmed(node.child_value());
        // The first place in the whole text where these digits appear is the part that gets
        // zeroed.
        const std::size_t at = expected.empty() ? std::string::npos : m_text.find(expected);
        if (!node || expected.size() != DigitsOf(bmap.checksumType) || at == std::string::npos)
            return Fault(node ? node : root, std::string("the file has no <") + form.fileElement +
                                                 "> checksum of its own, which guards its list of ranges");
        std::string zeroed = m_text;
        // Only the copy is changed: a 64-digit checksum becomes 64 '0' characters at the same
        // place, and m_text keeps its digits.
        zeroed.replace(at, expected.size(), expected.size(), '0');
        // The Digest constructor throws when the system cannot give the algorithm, and then Read
        // ends by exception instead of by message.
        platform::hash::Digest file(AlgorithmOf(bmap.checksumType));
        file.Add(zeroed.data(), zeroed.size());
        const std::string digest = file.Finish();
        std::string wanted = expected;
        // Lower-cased because Finish gives lower-case digits and an empty string on failure, and
        // an empty string never matches.
        std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (digest != wanted)
            return Fault(node, "the file's own checksum does not match its contents (the file was changed or damaged)");
        return {};
    }

    // Counts the newlines before offset, with offset cut to the text's length: an offset on the
    // third line has two newlines before it, which gives 3.
    std::size_t LineOf(std::size_t offset) const {
        return 1 + static_cast<std::size_t>(std::count(m_text.begin(), m_text.begin() + std::min(offset, m_text.size()), '\n'));
    }
    std::string Fault(std::size_t offset, const std::string& what) const {
        return "bmap check: " + m_name + " line " + std::to_string(LineOf(offset)) + ": " + what;
    }
    std::string Fault(const pugi::xml_node& node, const std::string& what) const {
        return Fault(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, node.offset_debug())), what);
    }

    const std::string& m_text;
    const std::string& m_name;
};

} // namespace

// Anything but "sha1" gives SHA-256; in this file it is reached only with a type that DigitsOf
// accepted.
platform::hash::Digest::Algorithm AlgorithmOf(const std::string& checksumType) {
    return checksumType == "sha1" ? platform::hash::Digest::Algorithm::sha1 : platform::hash::Digest::Algorithm::sha256;
}

std::string ReadBmap(const std::string& text, const std::string& name, Bmap& bmap) {
    // Clearing first means nothing from an earlier read remains, above all in ranges, which
    // ReadRanges appends to and compares with back(). After a fault, bmap keeps whatever was
    // filled before it.
    bmap = Bmap{};
    return BmapReader(text, name).Read(bmap);
}

} // namespace platform::imagemap

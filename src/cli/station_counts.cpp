#include "cli/station_counts.h"

#include "platform/classlib/cfile.h"
#include "platform/compression/counted_lengths.h"
#include "platform/text/wide_format.h"

namespace cli {

namespace {

namespace compression = platform::compression;

// Counts the image in file, when it is a compressed one; the count is this
// process's from then on. False when it is no compressed image or cannot be
// counted (the card's run then says why).
bool Count(const std::filesystem::path& file, const std::function<void(const std::string&)>& said) {
    const std::optional<compression::CountedLength> before = compression::FileAsItIs(file);
    CFile image;
    if (!before || !image.Open(file.u16string().c_str(), CFile::modeRead | CFile::shareDenyNone))
        return false;
    // xz and zstd record their length, which the run reads without unpacking.
    const std::u16string format = image.CompressedFormat() != nullptr ? image.CompressedFormat() : u"";
    if (format != u"gzip" && format != u"bzip2")
        return false;
    if (said)
        said("counting the length of " + platform::text::ToUtf8(file.u16string()) + " once for every card");
    try {
        compression::CountedLength counted = *before;
        counted.length = image.GetLength();
        compression::TakeCountedLength(file, counted);
        return true;
    } catch (const CFileException&) {
        return false;
    }
}

} // namespace

StationCounts::StationCounts(std::vector<std::filesystem::path> images, std::function<void(const std::string&)> said)
    : m_images(std::move(images)), m_said(std::move(said)) {}

std::vector<std::string> StationCounts::Words() {
    std::vector<std::string> words;
    for (const std::filesystem::path& file : m_images) {
        if (file.empty())
            continue;
        std::optional<compression::CountedLength> counted = compression::CountOf(file);
        if (!counted && Count(file, m_said))
            counted = compression::CountOf(file);
        if (!counted)
            continue;
        words.push_back("--counted-length");
        words.push_back(compression::CountedLengthWords(file, *counted));
    }
    return words;
}

} // namespace cli

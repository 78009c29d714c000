/*
 * Writes and reads the undo files a probe leaves behind. SaveProbeUndo builds one text made of a
 * fixed head line, a one-line JSON header, the raw bytes of the spans and a closing SHA-256 line
 * over everything before it. It then writes that text whole under a fresh name. LoadProbeUndo
 * checks the head, the digest and that the spans' lengths add up to the bytes held, and only then
 * returns a ProbeUndo. ProbeUndoFiles lists the folder's .undo files sorted by path, and NewName
 * starts each name with its creation time.
 */
#include "device/probe_undo.h"

#include "engine/card_layout.h"
#include "platform/files/state_folder.h"
#include "platform/files/written_files.h"
#include "platform/hash/sha256.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

namespace device {

namespace {

constexpr const char* kHead = "strovane probe undo 1\n";
constexpr const char* kDigestHead = "sha256 ";
// Seven characters for "sha256 ", 64 hex digits of the digest and one newline make 72 bytes. This
// line is always the last 72 bytes of a file.
constexpr std::size_t kDigestLine = 7 + 64 + 1;  // "sha256 ", the digest, the line end
constexpr const char* kSuffix = ".undo";

// Sixteen zero-padded lowercase hex digits; the 17th char holds the terminator. A tag of 0x2A
// becomes "000000000000002a", and LoadProbeUndo reads it back with stoull in base 16.
std::string HexTag(std::uint64_t tag) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(tag));
    return text;
}

std::uint64_t SpanBytes(const std::vector<SectorSpan>& spans) {
    std::uint64_t bytes = 0;
    for (const SectorSpan& span : spans)
        bytes += span.Bytes().length;
    return bytes;
}

// Named by when it was made, so that files sort oldest first, and a random
// part, so that probes of several cards at once never share a name.
std::string NewName() {
    // Milliseconds since the system clock's epoch, turned into decimal text.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::random_device entropy;
    return "probe-" + std::to_string(now.count()) + "-" + std::to_string(entropy()) + kSuffix;
}

} // namespace

std::filesystem::path ProbeUndoFolder(std::string* why) { return platform::files::StateFolder("probe-undo", why); }

std::filesystem::path SaveProbeUndo(const std::filesystem::path& folder, const ProbeUndo& undo, std::string* why) {
    nlohmann::ordered_json spans = nlohmann::ordered_json::array();
    for (const SectorSpan& span : undo.spans)
        spans.push_back({span.first, span.count});
    // ordered_json keeps the keys in the order written here.
    const nlohmann::ordered_json header{
        {"card", undo.card}, {"medium", undo.medium}, {"sectors", undo.cardSectors}, {"tag", HexTag(undo.tag)}, {"spans", spans}};
    // An indent of -1 keeps the header on one line, because LoadProbeUndo takes the first newline
    // after the head as its end. The replace handler substitutes invalid UTF-8 in card or medium
    // instead of throwing.
    std::string text = kHead + header.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    text.append(reinterpret_cast<const char*>(undo.bytes.data()), undo.bytes.size());
    // The digest covers the head, the header and every saved byte. An empty result is taken to
    // mean the hash failed.
    const std::string digest = platform::hash::Sha256Of(text.data(), text.size());
    if (digest.empty()) {
        *why = "the system's SHA-256 failed";
        return {};
    }
    text += kDigestHead + digest + "\n";
    const std::filesystem::path file = folder / NewName();
    // ReplaceWhole returns an empty string on success, or otherwise text that is appended to the
    // path to form the reason.
    const std::string failed = platform::files::ReplaceWhole(
        file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!failed.empty()) {
        *why = file.string() + " is " + failed;
        return {};
    }
    return file;
}

std::optional<ProbeUndo> LoadProbeUndo(const std::filesystem::path& file, std::string* why) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        *why = "it can not be read";
        return std::nullopt;
    }
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    const std::size_t headLength = std::char_traits<char>::length(kHead);
    // The shortest possible file is the head plus the digest line; anything shorter, or with
    // another head, is refused before hashing.
    if (text.size() < headLength + kDigestLine || text.compare(0, headLength, kHead) != 0) {
        *why = "not an undo file of a probe, or cut short";
        return std::nullopt;
    }
    const std::size_t digestAt = text.size() - kDigestLine;
    // The digest is computed over the bytes before the digest line and compared with the 64 hex
    // characters that follow "sha256 ".
    if (text.compare(digestAt, 7, kDigestHead) != 0 || text.back() != '\n' ||
        text.compare(digestAt + 7, 64, platform::hash::Sha256Of(text.data(), digestAt)) != 0) {
        *why = "its SHA-256 does not match its contents";
        return std::nullopt;
    }
    // The digest line's own newline makes sure this search finds something. If that newline is the
    // first one found, dataAt passes digestAt and the check below refuses the file.
    const std::size_t headerEnd = text.find('\n', headLength);
    ProbeUndo undo;
    try {
        const nlohmann::json header = nlohmann::json::parse(text.substr(headLength, headerEnd - headLength));
        undo.card = header.at("card").get<std::string>();
        undo.medium = header.at("medium").get<std::string>();
        undo.cardSectors = header.at("sectors").get<std::uint64_t>();
        // stoull throws on text that is not hex, and the catch below turns that, like nlohmann's
        // own errors, into a reason.
        undo.tag = std::stoull(header.at("tag").get<std::string>(), nullptr, 16);
        for (const auto& span : header.at("spans"))
            undo.spans.push_back({span.at(0).get<DWORD>(), span.at(1).get<DWORD>()});
    } catch (const std::exception& error) {
        *why = std::string("its header does not read: ") + error.what();
        return std::nullopt;
    }
    const std::size_t dataAt = headerEnd + 1;
    // The spans must account for exactly the bytes between the header and the digest. Spans of 8
    // and 4 sectors need 12 × kSectorSize bytes.
    if (dataAt > digestAt || SpanBytes(undo.spans) != digestAt - dataAt) {
        *why = "its spans do not add up to the bytes it holds";
        return std::nullopt;
    }
    undo.bytes.assign(text.begin() + static_cast<std::ptrdiff_t>(dataAt),
                      text.begin() + static_cast<std::ptrdiff_t>(digestAt));
    return undo;
}

std::vector<std::filesystem::path> ProbeUndoFiles(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With an error_code, a folder that cannot be opened gives no entries instead of throwing, so
    // the list comes back empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == kSuffix && entry.is_regular_file(error))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace device

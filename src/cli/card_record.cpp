#include "cli/card_record.h"

#include "cli/input_files.h"
#include "platform/files/written_files.h"
#include "platform/storage/card_facts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cli {

namespace {

// "2026-12-12T21:42:10Z": UTC, to the second.
std::string TimeText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Makes what was written durable: a station's record survives a power cut
// right after the card was done.
bool SyncToDisk(std::FILE* file) {
    if (std::fflush(file) != 0)
        return false;
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

} // namespace

std::unique_ptr<CardRecord> CardRecord::Open(const std::string& path, const std::string& command, std::string* error) {
    std::string why;
    std::FILE* file = platform::files::OpenToAppend(FilePath(path), &why);
    if (file == nullptr) {
        *error = "--record: cannot write \"" + path + "\": " + why;
        return nullptr;
    }
    return std::unique_ptr<CardRecord>(new CardRecord(file, command));
}

CardRecord::CardRecord(std::FILE* file, const std::string& command)
    : m_file(file), m_command(command), m_start(std::chrono::system_clock::now()) {
    // A line goes out in one write at the flush, so that the lines of cards
    // run side by side by several processes never mix.
    std::setvbuf(m_file, nullptr, _IOFBF, 1 << 20);
}

CardRecord::~CardRecord() {
    if (m_digesting.valid())
        m_digesting.wait();
    std::fclose(m_file);
}

void CardRecord::AddImage(const std::string& what, const std::string& path) { m_images.push_back({what, path}); }

void CardRecord::ReadBack(const engine::AreaWrite& area, DWORD count, const BYTE* data) {
    // The digest under way holds on to its area and the bytes it reads.
    if (m_digesting.valid())
        m_digesting.get();
    const bool nextChunk = !m_areas.empty() && m_areas.back().area == area.area && area.area == engine::CardArea::rootfs;
    if (!nextChunk)
        m_areas.push_back({area.area, area.first, 0, std::make_unique<platform::hash::Sha256>()});
    Area& record = m_areas.back();
    record.sectors += count;
    m_readBack.assign(data, data + std::size_t{count} * engine::kSectorSize);
    const std::size_t imageBytes = std::min<std::size_t>(area.imageBytes, m_readBack.size());
    record.imageBytes += imageBytes;
    m_digesting = std::async(std::launch::async, [this, &record, imageBytes] {
        record.digest->Add(m_readBack.data(), imageBytes);
        record.imageDigest = record.digest->SoFar();
        record.digest->Add(m_readBack.data() + imageBytes, m_readBack.size() - imageBytes);
    });
}

// Where each image lies whole: the bootloader in BL2 (BL1 holds only its
// first bytes, with a checksum), the kernel and the root file system in
// their own areas.
std::optional<std::string> CardRecord::ImageDigest(const Image& image, bool verified) const {
    static constexpr struct {
        const char* what;
        engine::CardArea area;
    } kImageAreas[] = {{"bootloader", engine::CardArea::bl2},
                       {"kernel", engine::CardArea::kernel},
                       {"rootfs", engine::CardArea::rootfs}};
    std::error_code error;
    const auto length = std::filesystem::file_size(FilePath(image.path), error);
    for (const auto& place : kImageAreas)
        for (const Area& area : m_areas)
            if (verified && !error && image.what == place.what && area.area == place.area && area.imageBytes == length)
                return area.imageDigest;
    return platform::hash::FileSha256(FilePath(image.path));
}

void CardRecord::SetCard(char letter) { m_letter = letter; }

void CardRecord::SetProbe(const std::string& outcome) { m_probe = outcome; }

bool CardRecord::Write(const std::string& result, const std::string& message) {
    using json = nlohmann::ordered_json;
    json line;
    line["start"] = TimeText(m_start);
    line["end"] = TimeText(std::chrono::system_clock::now());
    line["version"] = STROVANE_VERSION;
    line["command"] = m_command;
    json card = nullptr;
    if (m_letter) {
        card = {{"letter", std::string(1, *m_letter)}};
        if (const std::optional<platform::storage::CardFacts> facts = platform::storage::DescribeCard(*m_letter)) {
            card["device"] = facts->device;
            card["sectors"] = facts->sectors;
            card["vendor"] = facts->vendor;
            card["model"] = facts->model;
            card["serial"] = facts->serial;
            card["cid"] = facts->cid;
        }
    }
    line["card"] = card;
    if (m_digesting.valid())
        m_digesting.get();
    json images = json::array();
    for (const Image& image : m_images) {
        std::error_code error;
        const auto length = std::filesystem::file_size(FilePath(image.path), error);
        const std::optional<std::string> digest = ImageDigest(image, result == "done");
        images.push_back({{"image", image.what},
                          {"path", image.path},
                          {"length", error ? json(nullptr) : json(length)},
                          {"sha256", digest ? json(*digest) : json(nullptr)}});
    }
    line["images"] = images;
    json areas = json::array();
    for (Area& area : m_areas)
        areas.push_back({{"area", engine::AreaName(area.area)},
                         {"first", area.first},
                         {"sectors", area.sectors},
                         {"sha256", area.digest->Finish()}});
    line["areas"] = areas;
    line["probe"] = m_probe.empty() ? json(nullptr) : json(m_probe);
    line["result"] = result;
    line["message"] = message;
    // Invalid UTF-8 in a message or path is replaced, never a broken line.
    const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    return std::fwrite(text.data(), 1, text.size(), m_file) == text.size() && SyncToDisk(m_file);
}

} // namespace cli

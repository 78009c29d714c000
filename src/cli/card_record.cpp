#include "cli/card_record.h"

#include "cli/input_files.h"
#include "platform/compression/image_decoder.h"
#include "platform/files/written_files.h"
#include "platform/storage/card_facts.h"
#include "platform/text/wide_format.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <random>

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
    std::random_device entropy;
    char run[17];
    std::snprintf(run, sizeof run, "%08x%08x", entropy(), entropy());
    m_run = run;
}

CardRecord::~CardRecord() {
    if (m_digesting.valid())
        m_digesting.wait();
    std::fclose(m_file);
}

void CardRecord::AddImage(const std::string& what, const std::string& path, bool transformed) {
    m_images.push_back({what, path, {}, transformed});
}

void CardRecord::SetPlan(const engine::RunPlan& plan) {
    for (const engine::StepPlan& step : plan.steps) {
        static constexpr const char* kImageOfStep[] = {"bootloader", "kernel", "rootfs", "pieces"};
        for (Image& image : m_images)
            if (image.what == kImageOfStep[static_cast<int>(step.step)])
                image.unpacked = step.imageLength;
        for (const engine::AreaWrite& write : step.areas)
            AreaOf(write).planned += write.sectors;
        if (step.map)
            m_rootfsMap = RootfsMap{engine::MapKindName(step.map->kind), platform::text::ToUtf8(step.map->file),
                                    step.map->sha256, step.map->ranges.size(), step.map->Bytes()};
    }
}

// The root file system's chunks add up to one area.
CardRecord::Area& CardRecord::AreaOf(const engine::AreaWrite& write) {
    for (Area& area : m_areas)
        if (area.area == write.area && area.piece == write.piece)
            return area;
    m_areas.push_back({write.area, write.first, 0, 0, std::make_unique<platform::hash::Sha256>()});
    m_areas.back().piece = write.piece;
    return m_areas.back();
}

void CardRecord::ReadBack(const engine::AreaWrite& area, DWORD count, const BYTE* data) {
    // The digest under way holds on to its area and the bytes it reads.
    if (m_digesting.valid())
        m_digesting.get();
    Area& record = AreaOf(area);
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

// The digest of an image's `length` leading bytes as read back from where
// it lies whole: the bootloader in BL2 (BL1 holds only its first bytes, with
// a checksum), the kernel and the root file system in their own areas.
std::optional<std::string> CardRecord::ReadBackDigest(const std::string& what, std::uint64_t length,
                                                      bool verified) const {
    static constexpr struct {
        const char* what;
        engine::CardArea area;
    } kImageAreas[] = {{"bootloader", engine::CardArea::bl2},
                       {"kernel", engine::CardArea::kernel},
                       {"rootfs", engine::CardArea::rootfs}};
    const auto digestOf = [&](const Area& area) {
        return area.imageDigest.empty() ? std::nullopt : std::optional<std::string>(area.imageDigest);
    };
    for (const Area& area : m_areas) {
        if (!verified || area.imageBytes != length)
            continue;
        // A board's piece lies whole in the area of its own name.
        if (area.piece != nullptr && what == area.piece)
            return digestOf(area);
        for (const auto& place : kImageAreas)
            if (what == place.what && area.area == place.area)
                return digestOf(area);
    }
    return std::nullopt;
}

void CardRecord::SetCard(char letter) { m_letter = letter; }

void CardRecord::SetProbe(const std::string& outcome) { m_probe = outcome; }

namespace {

using json = nlohmann::ordered_json;

json CardOf(std::optional<char> letter) {
    if (!letter)
        return nullptr;
    json card = {{"letter", std::string(1, *letter)}};
    if (const std::optional<platform::storage::CardFacts> facts = platform::storage::DescribeCard(*letter)) {
        card["device"] = facts->device;
        card["sectors"] = facts->sectors;
        card["vendor"] = facts->vendor;
        card["model"] = facts->model;
        card["serial"] = facts->serial;
        card["cid"] = facts->cid;
    }
    return card;
}

json FileLength(const std::string& path) {
    std::error_code error;
    const auto length = std::filesystem::file_size(FilePath(path), error);
    return error ? json(nullptr) : json(length);
}

json Digest(const std::optional<std::string>& digest) { return digest ? json(*digest) : json(nullptr); }


} // namespace

bool CardRecord::Append(const std::string& line) {
    return std::fwrite(line.data(), 1, line.size(), m_file) == line.size() && SyncToDisk(m_file);
}

bool CardRecord::Begin() {
    json line;
    line["start"] = TimeText(m_start);
    line["version"] = STROVANE_VERSION;
    line["command"] = m_command;
    line["run"] = m_run;
    line["card"] = CardOf(m_letter);
    json images = json::array();
    for (const Image& image : m_images)
        images.push_back({{"image", image.what}, {"path", image.path}, {"length", FileLength(image.path)}});
    line["images"] = images;
    line["result"] = "started";
    return Append(line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
}

bool CardRecord::Write(const std::string& result, const std::string& message) {
    json line;
    line["start"] = TimeText(m_start);
    line["end"] = TimeText(std::chrono::system_clock::now());
    line["version"] = STROVANE_VERSION;
    line["command"] = m_command;
    line["run"] = m_run;
    line["card"] = CardOf(m_letter);
    if (m_digesting.valid())
        m_digesting.get();
    const bool verified = result == "done" || result == "verified";
    json images = json::array();
    for (const Image& image : m_images) {
        const json length = FileLength(image.path);
        json entry = {{"image", image.what}, {"path", image.path}, {"length", length}};
        // A compressed image: the file's own length and digest, and those of
        // the bytes it unpacks to, which are what the card holds.
        if (image.unpacked && platform::compression::IsCompressedFile(FilePath(image.path))) {
            entry["sha256"] = Digest(platform::hash::FileSha256(FilePath(image.path)));
            entry["unpacked"] = {{"length", *image.unpacked},
                                 {"sha256", Digest(ReadBackDigest(image.what, *image.unpacked, verified))}};
        } else {
            std::optional<std::string> digest = length.is_number() && !image.transformed
                                                    ? ReadBackDigest(image.what, length.get<std::uint64_t>(), verified)
                                                    : std::nullopt;
            if (!digest)
                digest = platform::hash::FileSha256(FilePath(image.path));
            entry["sha256"] = Digest(digest);
        }
        // Written by a map: which map, and the digest of the bytes it
        // mapped as they were read back from the card.
        if (m_rootfsMap && image.what == "rootfs")
            entry["map"] = {{"kind", m_rootfsMap->kind},
                            {"path", m_rootfsMap->path.empty() ? json(nullptr) : json(m_rootfsMap->path)},
                            {"sha256", m_rootfsMap->sha256.empty() ? json(nullptr) : json(m_rootfsMap->sha256)},
                            {"ranges", m_rootfsMap->ranges},
                            {"bytes", m_rootfsMap->bytes},
                            {"read_back_sha256", Digest(ReadBackDigest(image.what, m_rootfsMap->bytes, verified))}};
        images.push_back(entry);
    }
    line["images"] = images;
    json areas = json::array();
    for (Area& area : m_areas) {
        json entry = {{"area", engine::AreaName(area.area, area.piece)},
                      {"first", area.first},
                      {"sectors", area.sectors},
                      {"planned", area.planned}};
        // An area read back in part (a run or check that stopped in it) says
        // how far: its digest covers only the sectors counted.
        entry["compared"] = area.sectors == 0 ? "none" : area.sectors < area.planned ? "part" : "whole";
        const std::string digest = area.sectors == 0 ? std::string() : area.digest->Finish();
        entry["sha256"] = digest.empty() ? json(nullptr) : json(digest);
        areas.push_back(entry);
    }
    line["areas"] = areas;
    line["probe"] = m_probe.empty() ? json(nullptr) : json(m_probe);
    line["result"] = result;
    line["message"] = message;
    // Invalid UTF-8 in a message or path is replaced, never a broken line.
    return Append(line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
}

} // namespace cli

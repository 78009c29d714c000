// The per-card record of --record FILE: one JSON object per card, one line
// each, appended to FILE and flushed to the disk as the card's run ends, so
// that a station keeps a line for every card it touched. The file is opened
// before the card is touched: a record that cannot be written stops the
// card's run before its first write.
#pragma once

#include "engine/card_area.h"
#include "engine/card_layout.h"
#include "platform/hash/sha256.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli {

class CardRecord {
public:
    // Opens FILE for appending; nullptr with *error set when it cannot.
    static std::unique_ptr<CardRecord> Open(const std::string& path, const std::string& command, std::string* error);
    ~CardRecord();
    CardRecord(const CardRecord&) = delete;
    CardRecord& operator=(const CardRecord&) = delete;

    // The images of the run, by what they are ("bootloader", "kernel",
    // "rootfs"); their digests are taken beside the run.
    void AddImage(const std::string& what, const std::string& path);
    // What was read back from an area of the card: count sectors from the
    // area's first. The root file system's chunks add up to one area.
    void ReadBack(const engine::AreaWrite& area, DWORD count, const BYTE* data);
    void SetCard(char letter);
    void SetProbe(const std::string& outcome);

    // Appends the line: result is "done", "failed", "fake" or "nothing
    // fused"; message the run's last message. False when it could not be
    // written whole and flushed.
    bool Write(const std::string& result, const std::string& message);

private:
    CardRecord(std::FILE* file, const std::string& command);

    struct Image {
        std::string what, path;
        std::future<std::optional<std::string>> digest;
    };
    struct Area {
        engine::CardArea area;
        DWORD first = 0, sectors = 0;
        std::unique_ptr<platform::hash::Sha256> digest;
    };

    std::FILE* m_file;
    std::string m_command;
    std::chrono::system_clock::time_point m_start;
    std::optional<char> m_letter;
    std::string m_probe;
    std::vector<Image> m_images;
    std::vector<Area> m_areas;
};

} // namespace cli

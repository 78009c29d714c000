// The per-card record of --record FILE: two JSON objects per card, one line
// each, appended to FILE and flushed to the disk: the first, "result":
// "started", before the card is touched (what is about to be fused onto
// which card), the second as the card's run ends, with what happened. Both
// carry the same "run", so a card whose first line has no second one shows
// as interrupted. A record that cannot take the first line stops the card's
// run before its first write.
#pragma once

#include "engine/card_area.h"
#include "engine/card_layout.h"
#include "engine/run_plan.h"
#include "platform/hash/sha256.h"
#include "platform/wintypes.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli {

class CardRecord {
public:
    // Opens FILE for appending, never through a symbolic link and only as a
    // regular file (written_files.h); nullptr with *error set when it cannot.
    static std::unique_ptr<CardRecord> Open(const std::string& path, const std::string& command, std::string* error);
    ~CardRecord();
    CardRecord(const CardRecord&) = delete;
    CardRecord& operator=(const CardRecord&) = delete;

    // The images of the run, by what they are ("bootloader", "kernel",
    // "rootfs").
    // transformed: the card holds the image changed (a board's checksum or
    // kept bytes), so the record gives the file's own digest, not the one
    // of what was read back.
    void AddImage(const std::string& what, const std::string& path, bool transformed = false);
    void SetCard(char letter);
    // Appends the first line of the card; false when it could not be
    // written whole and synced, and then nothing may be written to the card.
    bool Begin();
    // The run's plan: each area it will write, and each image's unpacked
    // length (a compressed image's differs from its file's).
    void SetPlan(const engine::RunPlan& plan);
    // What was read back from an area of the card: count sectors from the
    // area's first. The root file system's chunks add up to one area. The
    // bytes are taken over at once and digested beside the run, while the
    // next area is written. An area's leading image bytes are its image's
    // bytes when the run verified them: BL2 holds the whole bootloader,
    // the kernel area the kernel, the chunks the root file system, so one
    // pass gives both digests.
    void ReadBack(const engine::AreaWrite& area, DWORD count, const BYTE* data);
    void SetProbe(const std::string& outcome);

    // Appends the last line: result is "done", "failed", "fake", "nothing
    // fused", or for verify "verified" or "differs"; message the run's last
    // message. Only a run that is done (or verified) has read back every
    // area whole, so otherwise the images' digests are taken from their
    // files. False when the line could not be written whole and synced.
    bool Write(const std::string& result, const std::string& message);

private:
    CardRecord(std::FILE* file, const std::string& command);

    // The map the root file system is written by, as the record names it.
    struct RootfsMap {
        std::string kind, path, sha256;
        std::size_t ranges = 0;
        std::uint64_t bytes = 0;
    };
    std::optional<RootfsMap> m_rootfsMap;
    struct Image {
        std::string what, path;
        std::optional<std::uint64_t> unpacked;  // the bytes the run counted, from the plan
        bool transformed = false;
    };
    struct Area {
        engine::CardArea area;
        DWORD first = 0, sectors = 0;  // sectors: read back and compared so far
        std::uint64_t planned = 0;     // the area's sectors in the plan
        std::unique_ptr<platform::hash::Sha256> digest;
        std::uint64_t imageBytes = 0;  // leading image bytes of its writes
        std::string imageDigest;       // of those bytes
        const char* piece = nullptr;  // a board piece's name
    };
    Area& AreaOf(const engine::AreaWrite& write);
    std::optional<std::string> ReadBackDigest(const std::string& what, std::uint64_t length, bool verified) const;
    bool Append(const std::string& line);

    std::FILE* m_file;
    std::string m_command;
    std::string m_run;  // ties the card's two lines together
    std::chrono::system_clock::time_point m_start;
    std::optional<char> m_letter;
    std::string m_probe;
    std::vector<Image> m_images;
    std::vector<Area> m_areas;
    std::vector<BYTE> m_readBack;  // the bytes being digested
    std::future<void> m_digesting;
};

} // namespace cli

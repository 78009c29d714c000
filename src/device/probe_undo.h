// What a capacity probe saves before its first marker, so that a probe
// killed or cut off while its markers are on the card loses none of the
// card's data: an undo file on this machine (state_folder.h) that holds the
// card's identity and size, the probe's tag, each span of sectors it
// overwrites with their bytes, and a SHA-256 over all of it, synced before
// the first marker and removed once the card holds its own bytes again.
//
// The file: the line "strovane probe undo 1", a line of JSON (card,
// medium, sectors, tag, spans as [first, count] pairs), the spans' bytes in order,
// then "sha256 " and the digest of everything before it, and a line end.
#pragma once

#include "engine/card_layout.h"
#include "platform/storage/card_session.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace device {

struct SectorSpan {
    DWORD first = 0;
    DWORD count = 0;

    // The span's bytes, as a card session's plan takes them.
    platform::storage::WriteRange Bytes() const {
        return {std::uint64_t{first} * engine::kSectorSize, std::uint64_t{count} * engine::kSectorSize};
    }
};

struct ProbeUndo {
    std::string card;    // the card as the system describes it, for the person reading the file
    std::string medium;  // CardFacts::medium of the card probed; may be empty
    std::uint64_t cardSectors = 0;
    std::uint64_t tag = 0;  // the probe's markers carry it
    std::vector<SectorSpan> spans;
    std::vector<BYTE> bytes;  // every span's sectors, in the order of spans
};

// The folder of the undo files; empty with *why when it cannot be made.
std::filesystem::path ProbeUndoFolder(std::string* why);

// Writes the undo file into folder and syncs it; its path, or empty with *why.
std::filesystem::path SaveProbeUndo(const std::filesystem::path& folder, const ProbeUndo& undo, std::string* why);

// Reads an undo file back; nothing, with *why, when it is not one whole
// (cut short, its digest wrong, its spans and bytes disagree).
std::optional<ProbeUndo> LoadProbeUndo(const std::filesystem::path& file, std::string* why);

// The undo files in the folder, oldest name first.
std::vector<std::filesystem::path> ProbeUndoFiles(const std::filesystem::path& folder);

} // namespace device

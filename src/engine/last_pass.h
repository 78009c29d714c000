// The run's last pass: once everything is written, the card is read again
// where a card that does not keep its writes shows it. A fake card wraps the
// sectors past its real size onto lower ones, so the root file system,
// written last, can land on BL1, BL2 or the kernel after each of them was
// read back equal; a failing card can lose an area later too. The pass reads
// BL1, BL2 and the kernel area whole and the first and last sector of every
// root file-system chunk, and compares each with a digest of what was
// written there: no copy of the areas is kept.
#pragma once

#include "engine/card_area.h"
#include "engine/run_card.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class LastPass {
public:
    // What the run wrote and read back equal: the write and its bytes.
    void Written(const AreaWrite& write, const std::uint8_t* bytes);

    struct Loss {
        enum class Kind {
            differs,     // the part no longer holds what was written
            unreadable,  // the card no longer gives the part back
            unchecked,   // the system's digest failed: the part could not be compared
        };
        CardArea area;
        std::uint32_t sector;  // the first sector of the part
        Kind kind;
        const char* piece = nullptr;  // a board piece's name
    };
    // Reads every part noted back through the card into buffer (one 8 MiB
    // transfer buffer); the first part that is no longer what was written,
    // if any.
    std::optional<Loss> Check(RunCard& card, std::uint8_t* buffer) const;

private:
    struct Part {
        AreaWrite write;  // the sectors read again, within the area written
        std::string digest;
    };
    void Note(const AreaWrite& write, std::uint32_t offset, std::uint32_t sectors, const std::uint8_t* bytes);

    std::vector<Part> m_parts;
};

// The run's message when the pass finds a loss.
std::u16string LostAreaMessage(const LastPass::Loss& loss);

} // namespace engine

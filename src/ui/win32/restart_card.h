// The card the dialog had chosen when it asked to start again as
// administrator, as it travels to the new program: the drive letter and,
// where it could be told without the rights, the identity of the letter's
// disk. A letter is no card of its own: after the restart it may name
// another card (the first one taken out, another put in, the letters given
// out again), so the new program chooses the letter only when it still
// names a disk of that identity.
#pragma once

#include "platform/storage/win32/disk_queries.h"

#include <optional>
#include <string>
#include <string_view>

namespace ui {

struct RestartCard {
    char letter = 0;  // 'D' to 'Z'; 0 when no drive was chosen
    std::optional<platform::storage::DiskIdentity> identity;  // nullopt when it could not be told
    bool operator==(const RestartCard&) const = default;
};

// The card at a letter now (0: none chosen).
RestartCard CardAt(char letter);

// Whether the letter still names the card: the same letter with a disk of
// the same number, size and serial. A card that was not told, or no card
// at all, never is.
bool StillThere(const RestartCard& card);

// Lines of text: "card P", then "disk 2", "size 16777216" (bytes) and
// "serial" with the serial's bytes in hex digits, which keeps any bytes a
// disk reports on one line; "card none" when no drive was chosen.
std::string FormatRestartCard(const RestartCard& card);
// nullopt for any text FormatRestartCard does not write.
std::optional<RestartCard> ParseRestartCard(std::string_view text);

} // namespace ui

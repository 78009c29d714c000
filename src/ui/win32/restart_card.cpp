/*
 * Writes and reads the card part of a restart's file as text lines, and tells whether a drive
 * letter still names the card recorded there. FormatRestartCard writes "card" with the letter,
 * then disk, size and serial lines when the identity was known, and ParseRestartCard accepts only
 * that shape: one line or exactly four, in that order. CardAt asks the platform for the identity
 * now at a letter, and StillThere asks again after the restart and compares. The serial goes
 * through Hex and FromHex so that any bytes stay on one line.
 */
#include "ui/win32/restart_card.h"

#include "platform/storage/win32/letter_identity.h"

#include <charconv>
#include <vector>

namespace ui {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Two lowercase digits per byte, high half first: a byte 0x3A becomes "3a", so the text is always
// twice the byte count.
std::string Hex(const std::string& bytes) {
    std::string hex;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kHexDigits[byte >> 4];
        hex += kHexDigits[byte & 0xF];
    }
    return hex;
}

// An odd length is refused, and so is any pair that is not two hex digits. An empty text gives an
// empty serial, which round-trips.
std::optional<std::string> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        if (error != std::errc() || end != hex.data() + i + 2)
            return std::nullopt;
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// The whole text must be digits: "12x", a leading blank or a value past the type's range
// (result_out_of_range) gives nullopt.
template <typename Number>
std::optional<Number> Decimal(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The lines of text, each ended by a line feed; nullopt when the text does
// not end with one.
std::optional<std::vector<std::string_view>> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    // "a\nb\n" gives {"a", "b"} and "a\nb" gives nullopt. An empty text gives no lines, which
    // ParseRestartCard refuses.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt;
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The value of a line "key value"; nullopt for a line of another key.
std::optional<std::string_view> Value(std::string_view line, std::string_view key) {
    // With key "card", "card P" gives "P", while "cardP" and "card" give nullopt. "card " gives an
    // empty value.
    if (!line.starts_with(key) || line.size() < key.size() + 1 || line[key.size()] != ' ')
        return std::nullopt;
    return line.substr(key.size() + 1);
}

} // namespace

RestartCard CardAt(char letter) {
    if (letter == 0)
        return {};
    return RestartCard{letter, platform::storage::LetterIdentity(letter)};
}

bool StillThere(const RestartCard& card) {
    // CardAt queries the disk again, and the defaulted == compares the letter and the whole
    // identity. A card whose identity was nullopt is therefore refused before any query.
    return card.letter != 0 && card.identity && CardAt(card.letter) == card;
}

std::string FormatRestartCard(const RestartCard& card) {
    if (card.letter == 0)
        return "card none\n";
    // Without an identity only this line is written, which ParseRestartCard reads back as the
    // letter with a nullopt identity.
    std::string text = std::string("card ") + card.letter + "\n";
    if (const auto& identity = card.identity)
        text += "disk " + std::to_string(identity->number) + "\nsize " + std::to_string(identity->sizeBytes) +
                "\nserial " + Hex(identity->serial) + "\n";
    return text;
}

std::optional<RestartCard> ParseRestartCard(std::string_view text) {
    const auto lines = Lines(text);
    if (!lines || lines->empty())
        return std::nullopt;
    const auto letter = Value(lines->front(), "card");
    if (!letter)
        return std::nullopt;
    // "card none" must be the only line. It gives a RestartCard equal to CardAt(0).
    if (*letter == "none")
        return lines->size() == 1 ? std::optional<RestartCard>(RestartCard{}) : std::nullopt;
    // Only one letter from 'D' to 'Z' is taken, the same range the header gives for a chosen
    // drive.
    if (letter->size() != 1 || letter->front() < 'D' || letter->front() > 'Z')
        return std::nullopt;
    RestartCard card{letter->front(), std::nullopt};
    if (lines->size() == 1)
        return card;
    // Two or three lines, or more than four, are refused. A missing key, or one out of order,
    // makes Value give nullopt below.
    if (lines->size() != 4)
        return std::nullopt;
    const auto disk = Value((*lines)[1], "disk");
    const auto size = Value((*lines)[2], "size");
    const auto serial = Value((*lines)[3], "serial");
    // "disk 2", "size 16777216" and a serial of even length in hex give an identity. One bad line
    // discards the whole card.
    const auto number = disk ? Decimal<DWORD>(*disk) : std::nullopt;
    const auto bytes = size ? Decimal<ULONGLONG>(*size) : std::nullopt;
    const auto serialBytes = serial ? FromHex(*serial) : std::nullopt;
    if (!number || !bytes || !serialBytes)
        return std::nullopt;
    card.identity = platform::storage::DiskIdentity{*number, *bytes, *serialBytes};
    return card;
}

} // namespace ui

/*
 * Reads a board file's TOML text into an engine::Board, giving an empty string when it is accepted
 * or one refusal naming the file and line. ReadBoardFile clears the board, parses the text and
 * hands the table to BoardReader, whose Read checks the top-level keys, the three texts,
 * largest_card_sectors and [settings], then each [[piece]] in order, and last the overlap of slots
 * counted from the card's start. Settings come before pieces because a piece's sector counts may
 * name them, and each piece is checked only against the pieces already pushed. The first refusal
 * stops reading and leaves the board partly filled.
 */
#include "platform/boards/board_file.h"

#include "engine/board_places.h"

#include <toml++/toml.h>

#include <algorithm>
#include <optional>
#include <set>

namespace platform::boards {

namespace {

using engine::Board;
using engine::BoardPiece;

// Gives every refusal one shape, "board file F line N: what", with N taken from a node's source
// position when a node is given.
class Refusal {
public:
    explicit Refusal(const std::string& file) : m_file(file) {}
    std::string At(const toml::node& node, const std::string& what) const { return At(node.source().begin.line, what); }
    std::string At(std::size_t line, const std::string& what) const {
        return "board file " + m_file + " line " + std::to_string(line) + ": " + what;
    }

private:
    // A reference: the file name must outlive the Refusal; in BoardReader it is ReadBoardFile's
    // parameter.
    const std::string& m_file;
};

// The most sectors any number of a board file may give (2^48, 128 PiB):
// far past any card, and small enough that the places' sums never overflow.
constexpr std::uint64_t kMostSectors = std::uint64_t{1} << 48;

// Any other key is refused, so a misspelt key cannot quietly leave a default in place.
const std::set<std::string> kBoardKeys{"name", "description", "document", "largest_card_sectors", "settings", "piece"};
const std::set<std::string> kPieceKeys{"name",         "sector",    "from_end",  "after",     "below",
                                       "slot_sectors", "fill_slot", "transform", "keep_bytes"};

// The keys that place a piece's slot; a piece has exactly one.
const struct {
    const char* key;
    BoardPiece::Place place;
} kPlaces[] = {{"sector", BoardPiece::Place::sector},
               {"from_end", BoardPiece::Place::fromEnd},
               {"after", BoardPiece::Place::after},
               {"below", BoardPiece::Place::below}};

// The transform texts a piece may give; the known names listed in the refusal for an unknown
// transform must be kept in step with this table.
const struct {
    const char* name;
    BoardPiece::Transform transform;
} kTransforms[] = {{"none", BoardPiece::Transform::none},
                   {"bl1-checksum", BoardPiece::Transform::bl1Checksum},
                   {"keep-partition-table", BoardPiece::Transform::keepPartitionTable}};

// The first key of table that is not among known, if any.
const toml::key* UnknownKey(const toml::table& table, const std::set<std::string>& known) {
    for (const auto& [key, value] : table)
        if (!known.contains(std::string(key.str())))
            return &key;
    return nullptr;
}

class BoardReader {
public:
    BoardReader(const toml::table& root, const std::string& file) : m_root(root), m_refuse(file) {}

    std::string Read(Board& board) {
        if (const toml::key* key = UnknownKey(m_root, kBoardKeys))
            return m_refuse.At(key->source().begin.line, "unknown key \"" + std::string(key->str()) + "\"");
        // Each of the three must be a text with at least one character; a missing key is reported
        // at the root table's line.
        for (const auto& [key, field] : {std::pair{"name", &Board::name}, {"description", &Board::description},
                                         {"document", &Board::document}}) {
            const std::optional<std::string> text = m_root[key].value<std::string>();
            if (!text || text->empty())
                return m_refuse.At(m_root[key].node() ? *m_root[key].node() : static_cast<const toml::node&>(m_root),
                                   std::string("\"") + key + "\" must be a text that is not empty");
            board.*field = *text;
        }
        // Optional; when absent the board keeps what Board{} holds. value_exact takes only a TOML
        // integer, so a float such as 4.0 is refused, and so are 0 and negatives.
        if (const toml::node* largest = m_root.get("largest_card_sectors")) {
            const std::optional<std::int64_t> sectors = largest->value_exact<std::int64_t>();
            if (!sectors || *sectors <= 0)
                return m_refuse.At(*largest, "\"largest_card_sectors\" must be a number of sectors above 0");
            board.largestCardSectors = static_cast<std::uint64_t>(*sectors);
        }
        if (std::string why = ReadSettings(board); !why.empty())
            return why;
        // "piece = 3" or "piece = [1, 2]" is refused here, and a board with no pieces at all just
        // below.
        const toml::node* given = m_root.get("piece");
        const toml::array* pieces = given != nullptr ? given->as_array() : nullptr;
        if (given != nullptr && (pieces == nullptr || !pieces->is_array_of_tables()))
            return m_refuse.At(*given, "\"piece\" must be written as [[piece]] tables");
        if (pieces == nullptr || pieces->empty())
            return m_refuse.At(m_root, "the board has no [[piece]]");
        for (const toml::node& node : *pieces) {
            const toml::table* table = node.as_table();
            if (table == nullptr)
                return m_refuse.At(node, "a piece must be a [[piece]] table");
            BoardPiece piece;
            if (std::string why = ReadPiece(*table, board, piece); !why.empty())
                return why;
            // Pushed only once fully read, so "after", "below" and the duplicate-name check can
            // see only earlier pieces.
            board.pieces.push_back(piece);
        }
        return CheckOverlaps(board);
    }

private:
    std::string ReadPiece(const toml::table& table, const Board& board, BoardPiece& piece) {
        // Kept for CheckOverlaps, whose refusals point at the piece's table.
        piece.line = table.source().begin.line;
        if (const toml::key* key = UnknownKey(table, kPieceKeys))
            return m_refuse.At(key->source().begin.line, "unknown key \"" + std::string(key->str()) + "\" in a piece");
        piece.name = table["name"].value_or(std::string());
        if (piece.name.empty())
            return m_refuse.At(table, "a piece needs a \"name\"");
        if (std::any_of(board.pieces.begin(), board.pieces.end(), [&](const BoardPiece& p) { return p.name == piece.name; }))
            return m_refuse.At(table, "a second piece is named \"" + piece.name + "\"");
        const auto given = [&](const auto& place) { return table.contains(place.key); };
        const auto place = std::find_if(std::begin(kPlaces), std::end(kPlaces), given);
        // Counted over all four keys: "sector" together with "after" is refused, as is a piece
        // with none; so place is never the end iterator when used below.
        if (std::count_if(std::begin(kPlaces), std::end(kPlaces), given) != 1)
            return m_refuse.At(table, "piece \"" + piece.name + "\" needs exactly one of sector, from_end, after and below");
        piece.place = place->place;
        if (piece.place == BoardPiece::Place::after || piece.place == BoardPiece::Place::below) {
            const toml::node& other = *table.get(place->key);
            // A value that is not a text reads as the empty name, which no piece can have, so it
            // is refused as naming no earlier piece.
            piece.after = other.value_or(std::string());
            if (std::none_of(board.pieces.begin(), board.pieces.end(), [&](const BoardPiece& p) { return p.name == piece.after; }))
                return m_refuse.At(other, "piece \"" + piece.name + "\" " +
                                              (piece.place == BoardPiece::Place::after ? "follows" : "lies below") +
                                              " \"" + piece.after + "\", which is not a piece above it");
        } else if (std::string why = Sum(table, place->key, piece.place == BoardPiece::Place::fromEnd, board,
                                         piece.sectorSum, piece.sectors);
                   !why.empty()) {
            return why;
        }
        // Required: with no slot_sectors key Sum finds no term and refuses.
        if (std::string why = Sum(table, "slot_sectors", true, board, piece.slotSum, piece.slotSectors); !why.empty())
            return why;
        // A slot counted from the end must fit before it: from_end = 16 with slot_sectors = 32 is
        // refused.
        if (piece.place == BoardPiece::Place::fromEnd && piece.slotSectors > piece.sectors)
            return m_refuse.At(table, "piece \"" + piece.name + "\": a slot of " + std::to_string(piece.slotSectors) +
                                          " sectors does not fit " + std::to_string(piece.sectors) +
                                          " sectors from the card's end");
        if (const toml::node* fill = table.get("fill_slot")) {
            if (!fill->is_boolean())
                return m_refuse.At(*fill, "\"fill_slot\" must be true or false");
            piece.fillSlot = fill->value_or(false);
        }
        if (const toml::node* transform = table.get("transform")) {
            const std::string name = transform->value_or(std::string());
            const auto known = std::find_if(std::begin(kTransforms), std::end(kTransforms),
                                            [&](const auto& t) { return name == t.name; });
            if (known == std::end(kTransforms))
                return m_refuse.At(*transform, "unknown transform \"" + name +
                                                   "\" (known: none, bl1-checksum, keep-partition-table)");
            piece.transform = known->transform;
        }
        // Read last because whether keep_bytes is allowed or required depends on the transform and
        // the place just read.
        return ReadKeptBytes(table, piece);
    }

    // keep_bytes = [FIRST, END]: the bytes of the piece's first sector
    // that keep-partition-table leaves as the card holds them.
    std::string ReadKeptBytes(const toml::table& table, BoardPiece& piece) const {
        const toml::node* keep = table.get("keep_bytes");
        const bool keeps = piece.transform == BoardPiece::Transform::keepPartitionTable;
        if (keep == nullptr)
            return keeps ? m_refuse.At(table, "piece \"" + piece.name +
                                                  "\": keep-partition-table needs keep_bytes = [FIRST, END]")
                         : std::string();
        if (!keeps)
            return m_refuse.At(*keep, "\"keep_bytes\" goes only with transform = \"keep-partition-table\"");
        // The partition table lies in the card's sector 0.
        if (piece.place != BoardPiece::Place::sector || piece.sectors != 0)
            return m_refuse.At(table, "piece \"" + piece.name + "\": keep-partition-table keeps bytes of sector 0, "
                                      "so the piece must be placed at sector = 0");
        // bounds start at -1, so a missing array, a list of another length or a non-integer member
        // always fails one of the tests below; [0, 16] is accepted, [0, 0] and [10, 600] are not.
        const toml::array* range = keep->as_array();
        std::int64_t bounds[2] = {-1, -1};
        for (std::size_t i = 0; range != nullptr && range->size() == 2 && i < 2; ++i)
            bounds[i] = (*range)[i].value_exact<std::int64_t>().value_or(-1);
        if (bounds[0] < 0 || bounds[1] > 512 || bounds[0] >= bounds[1])
            return m_refuse.At(*keep, "\"keep_bytes\" must be [FIRST, END] with 0 <= FIRST < END <= 512, bytes of the "
                                      "piece's first sector");
        piece.keepFirst = static_cast<std::uint32_t>(bounds[0]);
        piece.keepEnd = static_cast<std::uint32_t>(bounds[1]);
        return {};
    }

    // [settings]: NAME = a whole number, each a choice a run may make in
    // place of the file's own value.
    std::string ReadSettings(Board& board) const {
        // Optional; each value must be a TOML integer from 0 to 2^48, and settings are pushed in
        // the table's order.
        const toml::node* given = m_root.get("settings");
        if (given == nullptr)
            return {};
        const toml::table* table = given->as_table();
        if (table == nullptr)
            return m_refuse.At(*given, "\"settings\" must be a [settings] table of names and whole numbers");
        for (const auto& [key, value] : *table) {
            const std::optional<std::int64_t> number = value.value_exact<std::int64_t>();
            if (!number || *number < 0 || static_cast<std::uint64_t>(*number) > kMostSectors)
                return m_refuse.At(value, "setting \"" + std::string(key.str()) + "\" must be a whole number of sectors");
            board.settings.push_back({std::string(key.str()), static_cast<std::uint64_t>(*number)});
        }
        return {};
    }

    // A number of sectors in the piece's key: a whole number, the name of a
    // setting, or a list of these added up; above 0 when positive.
    std::string Sum(const toml::table& table, const char* key, bool positive, const Board& board, engine::SectorSum& sum,
                    std::uint64_t& value) const {
        const toml::node* node = table.get(key);
        const toml::node& where = node != nullptr ? *node : static_cast<const toml::node&>(table);
        const std::string what = std::string("\"") + key + "\" must be a whole number of sectors" +
                                 (positive ? " above 0" : "") + " and at most 2^48, a setting's name, or a list of "
                                 "these to add up";
        // One value or a list of values; an empty list or a missing key leaves no term and is
        // refused.
        std::vector<const toml::node*> terms;
        if (const toml::array* list = node != nullptr ? node->as_array() : nullptr)
            for (const toml::node& term : *list)
                terms.push_back(&term);
        else if (node != nullptr)
            terms.push_back(node);
        if (terms.empty())
            return m_refuse.At(where, what);
        for (const toml::node* term : terms) {
            // Tested as a text first, so a quoted "5" is looked up as a setting's name, not read
            // as a number.
            if (const std::optional<std::string> name = term->value_exact<std::string>()) {
                if (std::none_of(board.settings.begin(), board.settings.end(),
                                 [&](const engine::BoardSetting& s) { return s.name == *name; }))
                    return m_refuse.At(*term, "\"" + *name + "\" is not one of the board's [settings]");
                sum.settings.push_back(*name);
                continue;
            }
            const std::optional<std::int64_t> number = term->value_exact<std::int64_t>();
            if (!number || *number < 0 || static_cast<std::uint64_t>(*number) > kMostSectors)
                return m_refuse.At(*term, what);
            sum.constant += static_cast<std::uint64_t>(*number);
        }
        // The total is checked after it is formed: [281474976710656, 1] passes each term's own
        // test but sums past 2^48 and is refused, and a sum of 0 is refused when positive.
        value = engine::SumOf(sum, board.settings);
        if ((positive && value == 0) || value > kMostSectors)
            return m_refuse.At(where, what);
        return {};
    }

    // Pieces placed from the card's start (directly, or after or below one
    // that is) must begin on the card and not share a sector; those counted
    // from its end are checked against the card itself when a run is
    // planned.
    std::string CheckOverlaps(const Board& board) const {
        // places[i] gives piece i's first sector and whether it is counted from the card's start;
        // pieces counted from the end are left out here.
        const std::vector<engine::PiecePlace> places = engine::PiecePlaces(board);
        const auto slot = [&](std::size_t i) { return static_cast<std::int64_t>(board.pieces[i].slotSectors); };
        for (std::size_t i = 0; i < board.pieces.size(); ++i) {
            const BoardPiece& piece = board.pieces[i];
            if (!places[i].fromStart)
                continue;
            const std::int64_t first = places[i].sectors;
            if (first < 0)
                return m_refuse.At(piece.line, "the slot of piece \"" + piece.name + "\" would begin before sector 0");
            for (std::size_t j = 0; j < i; ++j)
                if (places[j].fromStart && first < places[j].sectors + slot(j) && places[j].sectors < first + slot(i))
                    return m_refuse.At(piece.line, "the slot of piece \"" + piece.name + "\" overlaps that of \"" +
                                                       board.pieces[j].name + "\"");
        }
        return {};
    }

    // Refers to ReadBoardFile's parsed table, which outlives the reader.
    const toml::table& m_root;
    Refusal m_refuse;
};

} // namespace

// The board is cleared first and the file name set before parsing, so a refused board holds only
// what was read before the refusal. Only toml::parse_error is turned into a refusal here.
std::string ReadBoardFile(const std::string& text, const std::string& file, Board& board) {
    board = Board{};
    board.file = file;
    try {
        const toml::table root = toml::parse(text, file);
        return BoardReader(root, file).Read(board);
    } catch (const toml::parse_error& error) {
        return Refusal(file).At(error.source().begin.line, "the file does not parse: " + std::string(error.description()));
    }
}

} // namespace platform::boards

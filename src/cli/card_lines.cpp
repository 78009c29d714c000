/*
 * Serialises the lines of several cards' runs and, on a terminal, keeps one progress line per
 * running card at the bottom. Each public call takes the lock, erases the progress lines, prints
 * its own line and redraws them, so a scrolling line never lands among or inside progress lines.
 * m_shown tracks how many progress lines are on screen, so Erase moves up exactly that far.
 */
#include "cli/card_lines.h"

#include <algorithm>

namespace cli {

CardLines::CardLines(std::FILE* out, std::FILE* err, bool terminal) : m_out(out), m_err(err), m_terminal(terminal) {}

// Moves up over the progress lines and clears from there to the screen's end.
void CardLines::Erase() {
    // ESC [nF moves the cursor to the start of the line n lines up and ESC [J clears to the
    // screen's end; e.g. two cards under way move up two lines.
    if (m_shown > 0)
        std::fprintf(m_out, "\x1b[%dF\x1b[J", m_shown);
    m_shown = 0;
    std::fflush(m_out);
}

void CardLines::Draw() {
    for (const Card& card : m_cards)
        std::fprintf(m_out, "%c: %s\n", card.letter, card.meter.Line().c_str());
    m_shown = static_cast<int>(m_cards.size());
    std::fflush(m_out);
}

void CardLines::Line(char letter, const std::string& line, bool output) {
    const std::lock_guard<std::mutex> hold(m_lock);
    Erase();
    std::FILE* const to = output ? m_out : m_err;
    // A line that already names its card (the probe's) is not led twice.
    if (line.size() >= 3 && line[0] == letter && line[1] == ':' && line[2] == ' ')
        std::fprintf(to, "%s\n", line.c_str());
    else
        std::fprintf(to, "%c: %s\n", letter, line.c_str());
    std::fflush(to);
    Draw();
}

void CardLines::Own(const std::string& line) {
    const std::lock_guard<std::mutex> hold(m_lock);
    Erase();
    std::fprintf(m_out, "%s\n", line.c_str());
    Draw();
}

void CardLines::Progress(char letter, const std::string& step, std::uint64_t done, std::uint64_t total) {
    // Off a terminal no progress lines are ever drawn, so m_cards stays empty and Erase and Draw
    // do nothing.
    if (!m_terminal)
        return;
    const std::lock_guard<std::mutex> hold(m_lock);
    auto card = std::find_if(m_cards.begin(), m_cards.end(), [&](const Card& c) { return c.letter == letter; });
    // A card's first progress report gives it a line, placed after those already shown.
    if (card == m_cards.end()) {
        m_cards.push_back({letter, {}});
        card = std::prev(m_cards.end());
    }
    card->meter.Moved(step, done, total, ProgressMeter::Clock::now());
    Erase();
    Draw();
}

void CardLines::Ended(char letter) {
    const std::lock_guard<std::mutex> hold(m_lock);
    const auto card = std::find_if(m_cards.begin(), m_cards.end(), [&](const Card& c) { return c.letter == letter; });
    // A card that never reported progress has no line to take away.
    if (card == m_cards.end())
        return;
    Erase();
    m_cards.erase(card);
    Draw();
}

} // namespace cli

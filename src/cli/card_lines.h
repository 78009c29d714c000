// Where the lines of several cards' runs meet, each led by its card's
// letter, whole and one at a time. On a terminal each card under way also
// has one line at the bottom, rewritten in place as its run moves: the step,
// percentage, speed and time left; the other lines scroll above them.
#pragma once

#include "cli/progress_meter.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace cli {

class CardLines {
public:
    // out and err are the streams; terminal says whether out is a terminal.
    CardLines(std::FILE* out, std::FILE* err, bool terminal);

    bool Terminal() const { return m_terminal; }

    // A line of a card's run, led by its letter; on out, or on err.
    void Line(char letter, const std::string& line, bool output);
    // A line of this program's own on out (a summary).
    void Own(const std::string& line);
    // The bytes a card's run has moved; on a terminal its line shows them.
    void Progress(char letter, const std::string& step, std::uint64_t done, std::uint64_t total);
    // The card's run is over: its progress line goes.
    void Ended(char letter);

private:
    void Erase();
    void Draw();

    struct Card {
        char letter;
        ProgressMeter meter;
    };

    std::FILE* m_out;
    std::FILE* m_err;
    bool m_terminal;
    std::mutex m_lock;
    std::vector<Card> m_cards;  // under way, with a progress line
    int m_shown = 0;            // progress lines on the screen now
};

} // namespace cli

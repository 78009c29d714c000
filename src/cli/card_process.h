// One card's run in a process of its own: this same program with the
// card's --card, so that each card gets its own drive check, transfer
// buffers and read-back, and a card that fails (pulled out, too small, fake)
// fails alone while the others go on. Every line the run prints reaches the
// card lines led by its letter; its "progress:" lines move the card's line
// on a terminal instead.
#pragma once

#include "cli/card_lines.h"
#include "platform/process/process.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace cli {

class CardProcess {
public:
    // words: the command and its arguments for this card; command is the
    // command's name ("fuse"). ended, when given, is called on a thread of
    // the run's own once the run is over and all its lines are out.
    // streams: what it is passed (a station's feeds of its images).
    CardProcess(char letter, const std::string& command, const std::vector<std::string>& words, CardLines& lines,
                bool apartFromInterrupts, std::function<void(CardProcess&)> ended = {},
                const std::vector<const platform::process::ChildStream*>& streams = {});
    ~CardProcess();  // waits for the run
    CardProcess(const CardProcess&) = delete;
    CardProcess& operator=(const CardProcess&) = delete;

    // Waits for the run to end; its exit status (-1 when it did not start or a signal ended it).
    int Wait();
    bool Over() const { return m_over; }

    char Letter() const { return m_letter; }
    int Status() const { return m_status; }
    // The run's process could be started (its own run writes the record).
    bool Started() const { return m_startError.empty(); }
    // The probe found the card holds less than it reports.
    bool Fake() const { return !m_fakeLine.empty(); }
    // "F: done" or "F: failed: <why>".
    std::string Summary() const;

private:
    void CopyLines(bool output);
    void Run();

    char m_letter;
    CardLines& m_lines;
    std::function<void(CardProcess&)> m_ended;
    std::unique_ptr<platform::process::ChildProgram> m_program;
    std::string m_startError;
    std::string m_lastError;      // the text of its last "ERROR: " line
    std::string m_lastNote;       // its last line on standard error (a refused argument, say)
    std::string m_commandPrefix;  // "strovane fuse: ", before the command's own lines
    std::string m_fakeLine;       // its "fake capacity: ..." line
    int m_status = -1;
    int m_signal = 0;  // the signal that ended its run, if one did
    std::atomic<bool> m_over{false};
    std::thread m_runner;
};

} // namespace cli

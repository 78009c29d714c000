/*
 * Runs one card's command as a child program and relays what it prints. The constructor creates
 * the child and a runner thread. The runner copies standard output on itself and standard error on
 * a second thread, line by line, into the card lines. Once both streams end, it collects the exit
 * status and signal, tells the card lines the card has ended, calls the ended callback, and only
 * then sets the over flag. Wait and the destructor join the runner.
 */
#include "cli/card_process.h"

#include "cli/exit_status.h"

namespace cli {

namespace {

// "rootfs:  42 %": what a terminal shows on the card's progress line instead.
bool IsRootfsPercentage(const std::string& line) { return line.starts_with("rootfs: ") && line.ends_with(" %"); }

} // namespace

CardProcess::CardProcess(char letter, const std::string& command, const std::vector<std::string>& words,
                         CardLines& lines, bool apartFromInterrupts, std::function<void(CardProcess&)> ended,
                         const std::vector<const platform::process::ChildStream*>& streams)
    : m_letter(letter), m_lines(lines), m_ended(std::move(ended)), m_commandPrefix("strovane " + command + ": ") {
    // The child exists before the runner starts, since Run reads it at once; a start failure
    // leaves its text in m_startError, and Run then skips the copying.
    m_program = std::make_unique<platform::process::ChildProgram>(words, &m_startError, apartFromInterrupts, streams);
    m_runner = std::thread(&CardProcess::Run, this);
}

CardProcess::~CardProcess() { Wait(); }

void CardProcess::Run() {
    if (m_program->Started()) {
        // The status is asked for only after both streams have ended and their thread is joined.
        std::thread errors(&CardProcess::CopyLines, this, false);
        CopyLines(true);
        errors.join();
        m_status = m_program->Wait();
        m_signal = m_program->KilledBy();
    }
    m_lines.Ended(m_letter);
    if (m_ended)
        m_ended(*this);
    // Set last, so Over turns true only once every line is out and the callback has returned.
    m_over = true;
}

int CardProcess::Wait() {
    if (m_runner.joinable())
        m_runner.join();
    return m_status;
}

// Copies one stream of the run, line by line. The last piece may lack its
// line end.
void CardProcess::CopyLines(bool output) {
    // A kept fake line loses its leading letter, colon and space through substr(3).
    const std::string fake = std::string(1, m_letter) + ": fake capacity: ";
    auto take = [&](const std::string& line) {
        // "progress: rootfs 10 20" gives step "rootfs", done 10, total 20; the offset 10 skips
        // "progress: " and %31s fits the step buffer. A progress line that does not parse is
        // dropped.
        if (output && line.starts_with("progress: ")) {
            char step[32] = {};
            unsigned long long done = 0, total = 0;
            if (std::sscanf(line.c_str() + 10, "%31s %llu %llu", step, &done, &total) == 3)
                m_lines.Progress(m_letter, step, done, total);
            return;
        }
        if (output && m_lines.Terminal() && IsRootfsPercentage(line))
            return;
        m_lines.Line(m_letter, line, output);
        if (output && line.starts_with(fake))
            m_fakeLine = line.substr(3);
        if (!output && line.starts_with("ERROR: "))
            m_lastError = line.substr(7);
        // Every standard error line becomes the last note, with the "strovane <command>: " prefix
        // removed when present.
        if (!output)
            m_lastNote = line.starts_with(m_commandPrefix) ? line.substr(m_commandPrefix.size()) : line;
    };
    std::string pending;
    // Pieces gather in pending, since a line may span reads; each complete line is cut at its '\n'
    // and loses a trailing '\r'. An empty read ends the loop.
    for (std::string piece; !(piece = output ? m_program->ReadOutput() : m_program->ReadError()).empty();) {
        pending += piece;
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            std::string line = pending.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            take(line);
        }
    }
    if (!pending.empty())
        take(pending);
}

std::string CardProcess::Summary() const {
    const std::string head = std::string(1, m_letter) + ": ";
    // The first cause that applies wins: start error, done, signal, fake line, note under the
    // no-record status, last ERROR text, any note, then the fixed texts, else the bare status.
    if (!m_startError.empty())
        return head + "failed: the run could not be started: " + m_startError;
    if (m_status == kExitDone)
        return head + "done";
    if (m_signal != 0)
        return head + "failed: killed by signal " + std::to_string(m_signal);
    if (!m_fakeLine.empty())
        return head + "failed: " + m_fakeLine;
    if (m_status == kExitNoRecord && !m_lastNote.empty())
        return head + "failed: " + m_lastNote;
    if (!m_lastError.empty())
        return head + "failed: " + m_lastError;
    if (!m_lastNote.empty())
        return head + "failed: " + m_lastNote;
    if (m_status == kExitNothingFused)
        return head + "failed: no image file could be opened";
    if (m_status == kExitFailed)
        return head + "failed: the card does not hold what the run would write";
    return head + "failed: exit status " + std::to_string(m_status);
}

} // namespace cli

// What a headless fusing run tells the person or script that started it:
// every message box as one line on standard error ("ERROR: text",
// "NOTICE: text"), the bootloader and kernel ranges as lines on standard
// output when the run sets them, and the root file-system progress, which
// rewrites one line in place on a terminal and prints whole lines otherwise.
// It also keeps the outcome that decides the exit status. Lines go to out,
// which is standard output in the product, and so do the system's own
// diagnostics ("Something wrong!"), which the report takes from the engine
// so that it knows when one left a line open.
#pragma once

#include "cli/progress_meter.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class RunReport {
public:
    enum class Outcome { nothingFused, done, failed };

    // out and err are where the lines go; terminal says whether out is one.
    RunReport(std::FILE* out, std::FILE* err, bool terminal);

    // A message box of the system: its text, and its caption ("NOTICE" for
    // the completion message, "ERROR" or the platform's own title otherwise).
    // counts = false prints it without letting it decide the outcome (the
    // drive check that loading a settings file runs before the options apply).
    void MessageBox(const std::u16string& text, const std::u16string& caption, bool counts = true);

    // The ranges and progress as the dialog shows them now; a value that is
    // new and not empty is printed.
    // what names the image ("bootloader", "kernel").
    void Range(const std::string& what, const std::u16string& from, const std::u16string& to,
               const std::u16string& drive);
    void Progress(const std::u16string& progress);
    // How far the count of a compressed image's length has got, in percent:
    // rewritten in place on a terminal, else a line at every tenth.
    void Count(const std::u16string& path, int percent);

    // The bytes the run has moved (written and read back) of all it will
    // move, in the step named. On a terminal one line rewritten in place
    // shows the step, percentage, speed and time left, in place of the
    // root file system's percentage; with SendProgressLines() each call is
    // a line "progress: STEP DONE TOTAL" for the program that started this
    // one; otherwise nothing.
    void Moved(const std::string& step, std::uint64_t done, std::uint64_t total);
    void SendProgressLines() { m_progressLines = true; }

    // A diagnostic of the system, written as it is, without a line end.
    void Diagnostic(std::u16string_view text);

    // A line of the command itself (not a message of the system), on standard error.
    void Note(const std::string& line);

    // What the card access did for the run ("unmounted /dev/sdb1 from
    // /media/..."), printed at once as a NOTICE line; and why an open or
    // an unmount failed, printed after the message that the failure leads
    // to (or at the end), once.
    void AccessDone(const std::string& line);
    void AccessReason(const std::string& line);

    // The completion message still decides the outcome but is not printed:
    // for a run that wrote nothing, which did not fuse the card.
    void KeepCompletionQuiet() { m_quietCompletion = true; }

    // Ends an open progress line; call once the run has returned.
    void Finish();

    Outcome GetOutcome() const { return m_outcome; }
    // The text of the last message that counted, one line.
    const std::string& LastMessage() const { return m_lastMessage; }

private:
    // Before a line of ours: ends the progress line left open on the
    // terminal, or a diagnostic.
    void StartLine();
    // A line of progress: rewritten in place on a terminal, else whole.
    void ShowProgressLine(const std::string& text);
    void PrintReasons();
    void RewriteProgressLine(const std::string& text);

    std::FILE* m_out;
    std::FILE* m_err;
    bool m_terminal;
    bool m_progressOpen = false;
    bool m_diagnosticOpen = false;
    std::map<std::string, std::u16string> m_shownRanges;  // by image, "from to drive"
    std::u16string m_shownProgress;
    int m_shownCount = -1;
    std::vector<std::string> m_reasons;  // not printed yet
    Outcome m_outcome = Outcome::nothingFused;
    bool m_quietCompletion = false;
    bool m_progressLines = false;
    ProgressMeter m_meter;
    bool m_metered = false;  // the meter's line has taken the progress line's place
    std::string m_lastMessage;
};

} // namespace cli

/*
 * Writes a headless run's messages and progress to two streams and tracks whether out ends in an
 * unfinished line. Each method that prints a whole line calls StartLine first, which closes an
 * open progress or diagnostic line, and on a terminal the progress line is rewritten in place with
 * carriage returns. Access reasons wait for the next message box or Finish. Message boxes that
 * count set the outcome, and a later completion never replaces a failure.
 */
#include "cli/run_report.h"

#include "platform/text/wide_format.h"

#include <algorithm>

namespace cli {

namespace {

// One message box, one line: the line breaks of a longer text become blanks.
std::string OneLine(const std::u16string& text) {
    std::string line = platform::text::ToUtf8(text);
    std::string joined;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A run of breaks becomes one blank and none is added at the start: "a\r\nb\n" gives "a
        // b".
        const bool lineBreak = line[i] == '\n' || line[i] == '\r';
        if (!lineBreak)
            joined += line[i];
        else if (!joined.empty() && joined.back() != ' ' && i + 1 < line.size())
            joined += ' ';
    }
    return joined;
}

} // namespace

RunReport::RunReport(std::FILE* out, std::FILE* err, bool terminal)
    : m_out(out), m_err(err), m_terminal(terminal) {}

void RunReport::StartLine() {
    // Called before lines to either stream, because a progress line or a diagnostic on out is left
    // without its line end.
    if (m_progressOpen || m_diagnosticOpen)
        std::fputc('\n', m_out);
    m_progressOpen = false;
    m_diagnosticOpen = false;
    std::fflush(m_out);
}

void RunReport::Diagnostic(std::u16string_view text) {
    const std::string utf8 = platform::text::ToUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), m_out);
    // Flushed at once: it has no line end to flush it.
    std::fflush(m_out);
    m_diagnosticOpen = true;
}

void RunReport::MessageBox(const std::u16string& text, const std::u16string& caption, bool counts) {
    const bool notice = caption == u"NOTICE";
    const bool completion = notice && text == u"Fusing image done";
    // A quiet completion still reaches the outcome below, and the reasons are printed either way.
    if (!(completion && m_quietCompletion)) {
        StartLine();
        std::fprintf(m_err, "%s: %s\n", notice ? "NOTICE" : "ERROR", OneLine(text).c_str());
        std::fflush(m_err);
    }
    PrintReasons();
    if (!counts)
        return;
    m_lastMessage = OneLine(text);
    // A counting message whose caption is not NOTICE fails the run whatever its text.
    if (!notice)
        m_outcome = Outcome::failed;
    else if (completion && m_outcome != Outcome::failed)
        m_outcome = Outcome::done;
}

void RunReport::Range(const std::string& what, const std::u16string& from, const std::u16string& to,
                      const std::u16string& drive) {
    const std::u16string shown = from + u' ' + to + u' ' + drive;
    // The value is stored before the empty test, so cleared fields are remembered and the same
    // range shown again is printed anew.
    std::u16string& last = m_shownRanges[what];
    if (shown == last)
        return;
    last = shown;
    if (from.empty() && to.empty() && drive.empty())
        return;
    StartLine();
    std::fprintf(m_out, "%s: %s to %s on drive %s\n", what.c_str(), platform::text::ToUtf8(from).c_str(),
                 platform::text::ToUtf8(to).c_str(), platform::text::ToUtf8(drive).c_str());
    std::fflush(m_out);
}

void RunReport::Progress(const std::u16string& progress) {
    if (progress == m_shownProgress)
        return;
    m_shownProgress = progress;
    if (progress.empty())
        return;
    ShowProgressLine("rootfs:" + platform::text::ToUtf8(progress));
}

void RunReport::ShowProgressLine(const std::string& text) {
    if (m_terminal) {
        // Once the meter has taken over, the dialog's rootfs percentage is dropped on a terminal.
        if (!m_metered)
            RewriteProgressLine(text);
        return;
    }
    StartLine();
    std::fprintf(m_out, "%s\n", text.c_str());
    std::fflush(m_out);
}

void RunReport::RewriteProgressLine(const std::string& text) {
    if (!m_progressOpen || m_diagnosticOpen)
        StartLine();
    // Rewrite the line in place; blanks wipe a longer text shown before.
    std::fprintf(m_out, "\r%s   \r%s", text.c_str(), text.c_str());
    m_progressOpen = true;
    std::fflush(m_out);
}

void RunReport::Moved(const std::string& step, std::uint64_t done, std::uint64_t total) {
    if (m_progressLines) {
        StartLine();
        std::fprintf(m_out, "progress: %s %llu %llu\n", step.c_str(), static_cast<unsigned long long>(done),
                     static_cast<unsigned long long>(total));
        std::fflush(m_out);
    }
    if (!m_terminal)
        return;
    m_meter.Moved(step, done, total, ProgressMeter::Clock::now());
    m_metered = true;
    RewriteProgressLine(m_meter.Line());
}

void RunReport::Count(const std::u16string& path, int percent) {
    // Off a terminal the percent rounds down to tens, so 37 and 39 both give 30 and print once;
    // 100 always prints and resets the count for the next image.
    const int shown = m_terminal ? percent : percent / 10 * 10;
    if (shown == m_shownCount && percent < 100)
        return;
    m_shownCount = percent < 100 ? shown : -1;
    ShowProgressLine("counting " + platform::text::ToUtf8(path) + ": " + std::to_string(percent) + " %");
}

void RunReport::Note(const std::string& line) {
    StartLine();
    std::fprintf(m_err, "strovane fuse: %s\n", line.c_str());
    std::fflush(m_err);
}

void RunReport::AccessDone(const std::string& line) {
    StartLine();
    std::fprintf(m_err, "NOTICE: %s\n", line.c_str());
    std::fflush(m_err);
}

void RunReport::AccessReason(const std::string& line) {
    if (std::find(m_reasons.begin(), m_reasons.end(), line) == m_reasons.end())
        m_reasons.push_back(line);
}

void RunReport::PrintReasons() {
    // The list is moved out before printing, and clear leaves the moved-from vector in a known
    // empty state.
    const std::vector<std::string> reasons = std::move(m_reasons);
    m_reasons.clear();
    for (const std::string& reason : reasons)
        Note(reason);
}

void RunReport::Finish() {
    StartLine();
    PrintReasons();
}

} // namespace cli

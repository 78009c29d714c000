/*
 * Turns the engine's callbacks into lines of the report for a command-line run. A yes/no question
 * is answered yes without being shown; any other message goes to the report and is answered ok.
 * Ranges, progress and image counts reach the report only when showsProgress was set. Diagnostics
 * are printed whatever that flag says.
 */
#include "cli/command_observer.h"

#include "device/diagnostic_output.h"

namespace cli {

namespace {

// Only the bootloader step gets its own name; any other step is reported as "kernel".
const char* RangeName(engine::ImageStep step) {
    return step == engine::ImageStep::bootloader ? "bootloader" : "kernel";
}

} // namespace

engine::Answer CommandObserver::Tell(const std::u16string& text, const std::u16string& caption,
                                     engine::Buttons buttons) {
    // A yes/no question is never printed, so the run goes on as if the user had clicked yes.
    if (buttons == engine::Buttons::yesNo)
        return engine::Answer::yes;
    m_report.MessageBox(text, caption);
    return engine::Answer::ok;
}

void CommandObserver::ShowRange(engine::ImageStep step, const std::u16string& from, const std::u16string& to) {
    if (m_showsProgress)
        m_report.Range(RangeName(step), from, to, m_letter);
}

void CommandObserver::ShowPieceRange(const std::string& piece, std::uint32_t from, std::uint32_t to) {
    if (m_showsProgress)
        m_report.Range(piece, engine::SectorText(from), engine::SectorText(to), m_letter);
}

void CommandObserver::ShowProgress(const std::u16string& text) {
    if (m_showsProgress)
        m_report.Progress(text);
}

void CommandObserver::ShowImageCount(const std::u16string& path, int percent) {
    if (m_showsProgress)
        m_report.Count(path, percent);
}

void CommandObserver::Diagnostic(const std::u16string& text) { device::PrintDiagnostic(text.c_str()); }

void CommandObserver::RunDone() {
    if (!m_showsProgress)
        return;
    // Empty from, to and letter clear each range line, and the empty progress text clears the
    // progress line.
    for (const engine::ImageStep step : {engine::ImageStep::bootloader, engine::ImageStep::kernel})
        m_report.Range(RangeName(step), {}, {}, {});
    m_report.Progress({});
}

} // namespace cli

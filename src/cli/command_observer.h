// What a fusing run started from the command line shows: every message as a
// line of the report, the bootloader's and kernel's ranges with the card's
// letter, the root file system's progress and the count of a compressed
// image's length (a run that writes nothing shows its messages only). Where
// the window asks (may the card's file system be unmounted?), the command
// line goes on.
#pragma once

#include "cli/run_report.h"
#include "engine/run_observer.h"

#include <string>

namespace cli {

class CommandObserver : public engine::RunObserver {
public:
    // settings: the run's, as the options and the settings file gave them;
    // letter: the card's, as the range lines name it; showsProgress: the
    // ranges, progress and counts are printed.
    CommandObserver(RunReport& report, engine::RunSettings settings, std::u16string letter, bool showsProgress)
        : m_report(report), m_settings(std::move(settings)), m_letter(std::move(letter)),
          m_showsProgress(showsProgress) {}

    engine::Answer Tell(const std::u16string& text, const std::u16string& caption, engine::Buttons buttons) override;
    engine::RunSettings SettingsAsTyped() override { return m_settings; }
    void ShowRange(engine::ImageStep step, const std::u16string& from, const std::u16string& to) override;
    void ShowPieceRange(const std::string& piece, std::uint32_t from, std::uint32_t to) override;
    void StepStartsAt(std::uint32_t) override {}
    void StepDone() override {}
    void ShowProgress(const std::u16string& text) override;
    void ShowImageCount(const std::u16string& path, int percent) override;
    void Diagnostic(const std::u16string& text) override;
    void RefusedBecause(const std::string& why) override { m_report.AccessReason(why); }
    void RunDone() override;

private:
    RunReport& m_report;
    engine::RunSettings m_settings;
    std::u16string m_letter;
    bool m_showsProgress;
};

} // namespace cli

// A run that writes nothing (a plan, or a check of a card fused earlier),
// started as the command line starts it: the drive check of the settings'
// letter in a session that never writes, then the run on the card's areas.
// What it tells is written down as the dialog's boxes show it:
// "text|caption".
#pragma once

#include "cli/card_areas.h"
#include "cli/command_settings.h"
#include "device/card_drive.h"
#include "device/file_image.h"
#include "engine/fusing_run.h"
#include "platform/storage/card_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_support {

class BoxesFace : public engine::RunObserver {
public:
    explicit BoxesFace(engine::RunSettings settings) : m_settings(std::move(settings)) {}
    engine::Answer Tell(const std::u16string& text, const std::u16string& caption, engine::Buttons) override {
        boxes.push_back(text + u"|" + caption);
        return engine::Answer::ok;
    }
    engine::RunSettings SettingsAsTyped() override { return m_settings; }
    void ShowRange(engine::ImageStep, const std::u16string&, const std::u16string&) override {}
    void StepStartsAt(std::uint32_t) override {}
    void StepDone() override {}
    void ShowProgress(const std::u16string&) override {}
    void ShowImageCount(const std::u16string&, int) override {}
    void Diagnostic(const std::u16string&) override {}
    void RefusedBecause(const std::string&) override {}
    void RunDone() override {}

    std::vector<std::u16string> boxes;

private:
    engine::RunSettings m_settings;
};

struct RunWithoutWritingResult {
    std::vector<cli::AreaRecord> areas;
    std::vector<std::u16string> boxes;
    engine::RunSettings settings;  // the run's, on the card checked
};

inline RunWithoutWritingResult RunWithoutWriting(cli::CardAreas::Mode mode, const cli::CommandSettings& settings) {
    RunWithoutWritingResult result;
    platform::storage::CardSession session(/*writes=*/false);
    const device::CheckedDrive checked = device::CheckCardDrive(session, settings.Letter());
    EXPECT_EQ(checked.refusal, nullptr);
    result.settings = settings.ForRun(checked.diskNumber, checked.totalSectors);
    cli::CardAreas card(mode, session, checked.diskNumber);
    BoxesFace face(result.settings);
    CFile files[3];
    device::FileImage images[] = {device::FileImage(files[0]), device::FileImage(files[1]),
                                  device::FileImage(files[2])};
    engine::FusingRun(result.settings, {&images[0], &images[1], &images[2]}, card, face).Run(session);
    result.boxes = face.boxes;
    result.areas = card.Areas();
    return result;
}

} // namespace test_support

// What a fusing run tells the face that started it, and what it asks: its
// messages (a text, a caption and the buttons to answer with), the settings
// as the operator has typed them by the time the run takes them in, the
// range and progress the dialog shows in its boxes, and the count of a
// compressed image's length. The dialog shows them in its boxes; the
// command line prints them as lines.
#pragma once

#include "engine/run_plan.h"
#include "engine/run_settings.h"

#include <cstdint>
#include <string>

namespace engine {

enum class Buttons { ok, yesNo };
enum class Answer { ok, yes, no };

class RunObserver {
public:
    virtual ~RunObserver() = default;

    // A message of the run, answered with one of its buttons.
    virtual Answer Tell(const std::u16string& text, const std::u16string& caption, Buttons buttons) = 0;
    // The settings as typed now: the run takes them in once it has opened
    // its images, and a step called on its own before it plans itself.
    virtual RunSettings SettingsAsTyped() = 0;
    // The bootloader and kernel steps show the first and last sector they
    // write (SectorText) on the card checked.
    virtual void ShowRange(ImageStep step, const std::u16string& from, const std::u16string& to) = 0;
    // A board's piece shows the first and last sector it writes; the
    // dialog, which fuses no board's pieces, shows nothing.
    virtual void ShowPieceRange(const std::string& piece, std::uint32_t from, std::uint32_t to) {
        (void)piece, (void)from, (void)to;
    }
    // The sector the step at work starts from.
    virtual void StepStartsAt(std::uint32_t sector) = 0;
    // The bootloader or kernel step has written and compared its image.
    virtual void StepDone() = 0;
    // The share of the root file system written ("  42 %", ProgressText),
    // after each chunk: the face also handles what has waited meanwhile.
    virtual void ShowProgress(const std::u16string& text) = 0;
    // The share of a compressed image's length counted so far; 100 ends it.
    virtual void ShowImageCount(const std::u16string& path, int percent) = 0;
    // A diagnostic the operator of the windowed tool does not normally see.
    virtual void Diagnostic(const std::u16string& text) = 0;
    // Which check of the plan refused the step and why (refusal_reasons.h),
    // told right after the step's own message.
    virtual void RefusedBecause(const std::string& why) = 0;
    // Every image fused: the face clears the ranges, the start sector and
    // the progress it showed.
    virtual void RunDone() = 0;
};

} // namespace engine

// What the image steps tell the operator: their shared failure texts, the
// error message they give, the range they show, and the progress text of
// the root file system and of a compressed image's count. The one place of
// the run's messages.
#pragma once

#include "engine/card_layout.h"
#include "engine/run_observer.h"
#include "platform/text/wide_format.h"

#include <string>

namespace engine {

inline constexpr const char16_t* kCanNotReadFile = u"Can not read file";
inline constexpr const char16_t* kCanNotWriteImageFile = u"Can not write image file";
inline constexpr const char16_t* kCanNotReadDiskForVerification = u"Can not read disk for verification";
inline constexpr const char16_t* kCheckPartitionAndFileSize = u"Check the partition and file size";
inline constexpr const char16_t* kErrorCaption = u"ERROR";
inline constexpr const char16_t* kNoticeCaption = u"NOTICE";

// Tells one failure with its OK button and gives the step's result, 0.
inline int ShowStepError(RunObserver& observer, const std::u16string& text) {
    observer.Tell(text, kErrorCaption, Buttons::ok);
    return 0;
}

// Tells a step's refusal: its own message, then which check refused and why.
inline int ShowStepRefusal(RunObserver& observer, const StepRefusal& refusal) {
    ShowStepError(observer, refusal.message);
    observer.RefusedBecause(refusal.why);
    return 0;
}

// Shows the first and last sector of the step's plan.
inline void ShowStepRange(RunObserver& observer, const StepPlan& plan) {
    observer.ShowRange(plan.step, SectorText(plan.rangeFrom), SectorText(plan.rangeTo));
}

// A share in whole percent as the progress box shows it: "  42 %".
inline std::u16string ProgressText(int percent) {
    return u"  " + platform::text::FromUtf8(std::to_string(percent)) + u" %";
}

} // namespace engine

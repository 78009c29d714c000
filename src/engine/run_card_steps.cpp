#include "engine/run_card_steps.h"

#include "engine/step_reporting.h"
#include "engine/transfer_buffers.h"
#include "platform/storage/card_session.h"

namespace engine {

namespace {

// The operator's own file systems on the card are unmounted only when the
// operator agrees, one question per mount point.
bool MayUnmount(RunObserver& observer, const std::vector<std::u16string>& mountPoints) {
    for (const std::u16string& mountPoint : mountPoints) {
        const std::u16string question =
            u"The card's file system at " + mountPoint + u" will be unmounted before it is written. Go on?";
        if (observer.Tell(question, kNoticeCaption, Buttons::yesNo) != Answer::yes)
            return false;
    }
    return true;
}

} // namespace

bool PrepareCard(platform::storage::CardSession& session, RunCard& card, RunObserver& observer, int diskNumber,
                 const RunPlan& plan, const BeforeFirstWrite& beforeFirstWrite) {
    const std::vector<platform::storage::WriteRange> writes = plan.Ranges();
    if (card.WritesCard()) {
        // The card's session writes nowhere but inside the plan.
        session.Plan(writes);
        if (!MayUnmount(observer, session.DesktopMountsIn(diskNumber, writes)))
            return false;
        // A preparation that fails refuses the run whole: the failed write's
        // message, then why.
        if (const std::u16string why = session.PrepareWrites(diskNumber, writes); !why.empty()) {
            observer.Tell(kCanNotWriteImageFile, kErrorCaption, Buttons::ok);
            observer.Tell(why + u"; nothing was written", kNoticeCaption, Buttons::ok);
            return false;
        }
    }
    // The card just checked is the one written, held until the run ends.
    session.Hold(diskNumber);
    return !beforeFirstWrite || beforeFirstWrite(writes);
}

bool FinishRun(platform::storage::CardSession& session, RunCard& card, RunObserver& observer, const LastPass& lastPass) {
    if (card.WritesCard()) {
        // The card holds what was written, not only its cache: a card that
        // cannot make it durable has not been fused.
        if (session.Flush() != 0) {
            observer.Tell(kCanNotWriteImageFile, kErrorCaption, Buttons::ok);
            return false;
        }
        // The last pass, once everything written is durable: a card that
        // lost an area to a later write (a fake that wraps) or since is not
        // fused.
        if (const std::optional<LastPass::Loss> loss = lastPass.Check(card, g_VerifyBuffer)) {
            observer.Tell(LostAreaMessage(*loss), kErrorCaption, Buttons::ok);
            return false;
        }
    }
    const std::u16string notice = session.Release();
    if (!notice.empty())
        observer.Tell(notice, kNoticeCaption, Buttons::ok);
    observer.Tell(u"Fusing image done", kNoticeCaption, Buttons::ok);
    observer.RunDone();
    return true;
}

} // namespace engine

// Ejecting a card that is done, on the recording stand-in of the system's
// calls (recording_system.h): every volume of the card is locked and
// dismounted before the reader is told to let go of the medium, a volume
// held a moment is tried again, and "ejected" comes only when the reader
// let go; else the reason, and the volumes are let go again.
#include "recording_system.h"
#include "platform/storage/card_eject.h"
#include "platform/storage/win32/volume_locks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

namespace {

using platform::storage::EjectCard;
using platform::storage::Ejection;

class CardEjectTest : public recording::RecordedTest {
protected:
    bool Logged(const std::string& entry) const {
        return std::find(calls->log.begin(), calls->log.end(), entry) != calls->log.end();
    }
    // The entries of the log that begin so ("open ": volumes opened to be locked).
    long Count(const std::string& start) const {
        return std::count_if(calls->log.begin(), calls->log.end(),
                             [&](const std::string& entry) { return entry.rfind(start, 0) == 0; });
    }
};

TEST_F(CardEjectTest, LocksEveryVolumeOfTheCardEvenOneWithoutALetterThenEjects) {
    calls->VolumeNamed("B").letter = 0;
    const Ejection ejected = EjectCard('P');
    EXPECT_EQ(ejected.done, "ejected");
    EXPECT_EQ(ejected.failed, "");
    const std::vector<std::string> expected{"open A", "lock A", "dismount A", "open B", "lock B", "dismount B",
                                            "allow removal", "eject", "close A", "close B"};
    EXPECT_EQ(calls->log, expected);
}

TEST_F(CardEjectTest, TriesAVolumeHeldAMomentAgain) {
    calls->VolumeNamed("A").lockRefusals = 3;
    EXPECT_EQ(EjectCard('P').done, "ejected");
    EXPECT_EQ(calls->waits, std::vector<DWORD>(3, platform::storage::kLockRetryMilliseconds));
}

struct Refusal {
    const char* what;
    std::function<void(recording::RecordingSystem&)> arrange;
    std::string reason;   // in what the operator is told
    bool ejectAsked;      // the reader was asked to let go
};

class CardEjectRefusedTest : public CardEjectTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CardEjectRefusedTest, SaysWhyAndLetsTheVolumesGo) {
    GetParam().arrange(*calls);
    const Ejection ejected = EjectCard('P');
    EXPECT_EQ(ejected.done, "");
    EXPECT_NE(ejected.failed.find(GetParam().reason), std::string::npos) << ejected.failed;
    EXPECT_EQ(Logged("eject"), GetParam().ejectAsked);
    EXPECT_EQ(Count("close "), Count("open "));
}

INSTANTIATE_TEST_SUITE_P(
    Cards, CardEjectRefusedTest,
    ::testing::Values(
        Refusal{"a program keeps the second volume", [](auto& s) { s.VolumeNamed("B").lockRefusals = -1; },
                "Q:\\ is in use by another program", false},
        Refusal{"the first volume stays mounted", [](auto& s) { s.VolumeNamed("A").dismountRefused = true; },
                "P:\\ could not be dismounted", false},
        Refusal{"the reader keeps the medium", [](auto& s) { s.disks.at(2).ejectError = ERROR_NOT_SUPPORTED; },
                "the card reader did not let go of the medium", true},
        Refusal{"the card was taken out", [](auto& s) { s.VolumeNamed("A").openError = ERROR_NOT_READY; },
                "P: is no longer there", false}),
    [](const ::testing::TestParamInfo<Refusal>& entry) {
        std::string name;
        for (const char c : std::string(entry.param.what))
            if (std::isalnum(static_cast<unsigned char>(c)))
                name += c;
        return name;
    });

} // namespace

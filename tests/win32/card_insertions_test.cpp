// The watch's choice of the cards to fuse on Windows, on the recording
// stand-in of the system's calls (recording_system.h), whose disk 2 is a
// card reader's slot with the card's volumes P: and Q:. An insertion is
// known by the disk and the reader's count of media put in, so that blank
// cards alike in every other way, one after the other in the slot, are each
// taken once; and a disk with a run under way is never started again.
#include "recording_system.h"
#include "cli/card_insertions.h"

#include <gtest/gtest.h>

namespace {

using cli::CardInsertions;
using platform::storage::CardFacts;

const std::string kCardDisk = "\\\\.\\PhysicalDrive2";

class CardInsertionsTest : public recording::RecordedTest {
protected:

    // The slot empty: its volumes answer "not ready", as Windows' do.
    void TakeOut() {
        for (const char* volume : {"A", "B"})
            calls->VolumeNamed(volume).openError = ERROR_NOT_READY;
    }
    // A card put in: the reader counts one more medium.
    void PutIn() {
        for (const char* volume : {"A", "B"})
            calls->VolumeNamed(volume).openError = 0;
        ++*calls->disks.at(2).mediaChanges;
    }
    std::string Insertion() const {
        const auto facts = platform::storage::DescribeCard('P');
        return facts ? facts->insertion : std::string();
    }
    // The letters the watch would start a run for now.
    std::string Taken(CardInsertions& insertions) const {
        std::string letters;
        for (const CardFacts& card : insertions.Take(cli::PresentCards(), [this](const std::string& device) {
                 return device == busyDisk;
             }))
            letters += card.letter;
        return letters;
    }

    std::string busyDisk;  // the device of the run under way, if one is
};

TEST_F(CardInsertionsTest, TwoBlankCardsOneAfterTheOtherInOneSlotAreEachTakenOnce) {
    TakeOut();
    CardInsertions insertions(cli::PresentCards());
    EXPECT_EQ(Taken(insertions), "");
    PutIn();
    const std::string first = Insertion();
    EXPECT_EQ(Taken(insertions), "P");
    EXPECT_EQ(Taken(insertions), "") << "more notices of the same insertion";
    EXPECT_EQ(Insertion(), first) << "the medium left in";
    TakeOut();
    EXPECT_EQ(Taken(insertions), "");
    PutIn();
    EXPECT_NE(Insertion(), first);
    EXPECT_NE(Insertion().find(kCardDisk), std::string::npos) << Insertion();
    EXPECT_EQ(Taken(insertions), "P");
}

TEST_F(CardInsertionsTest, ACardInTheSlotAsTheWatchStartsIsNeverTaken) {
    CardInsertions insertions(cli::PresentCards());
    EXPECT_EQ(Taken(insertions), "");
    EXPECT_EQ(Taken(insertions), "");
}

TEST_F(CardInsertionsTest, ADiskWithARunUnderWayIsNotStartedAgainUntilTheRunIsOver) {
    TakeOut();
    CardInsertions insertions(cli::PresentCards());
    PutIn();
    ASSERT_EQ(Taken(insertions), "P");
    busyDisk = kCardDisk;
    EXPECT_EQ(Taken(insertions), "") << "a second notice for the disk";
    TakeOut();
    PutIn();
    EXPECT_EQ(Taken(insertions), "") << "a card swapped while the run goes on";
    busyDisk.clear();
    EXPECT_EQ(Taken(insertions), "P") << "the swapped card, once the run is over";
    EXPECT_EQ(Taken(insertions), "");
}

} // namespace

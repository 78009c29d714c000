// Several cards at once: one run of this program per card, with the same
// arguments but that card's --card (see card_process.h). Every line a
// card's run prints goes to the same stream here, prefixed by its letter;
// at the end one line per card says how its run ended.
#include "cli/exit_status.h"
#include "cli/several_cards.h"

#include "cli/card_process.h"
#include "cli/shared_unpacking.h"
#include "platform/process/child_stream.h"
#include "platform/process/process.h"
#include "platform/storage/drives.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace cli {

int RunSeveralCards(const std::string& command, const std::vector<std::string>& args, const FuseOptions& options,
                    StationCounts& counts) {
    const std::vector<char> letters = options.allCards ? platform::storage::CardLetters() : options.cards;
    if (letters.empty()) {
        std::fprintf(stderr, "strovane %s: --card all: no drive letter is a card\n", command.c_str());
        return kExitFailed;
    }
    // Two letters of one card (two partitions) would have two runs write it at once.
    const std::vector<char> distinct = platform::storage::OneLetterPerDisk(letters);
    if (distinct.size() != letters.size()) {
        const auto same = std::mismatch(distinct.begin(), distinct.end(), letters.begin()).second;
        std::fprintf(stderr, "strovane %s: --card %c: the same card as an earlier --card (strovane %s --help lists "
                             "the options)\n", command.c_str(), *same, command.c_str());
        return kExitBadArguments;
    }
    std::vector<std::string> shared = WithoutOption(args, "--card");
    const std::vector<std::string> counted = counts.Words();
    shared.insert(shared.end(), counted.begin(), counted.end());

    // Each compressed image unpacked once here for every card (a dry run reads none).
    const std::vector<std::unique_ptr<SharedUnpacking>> feeds =
        options.dryRun ? std::vector<std::unique_ptr<SharedUnpacking>>{} : FeedsFor(counts.Images(), letters.size());

    CardLines lines(stdout, stderr, platform::process::IsTerminal(stdout));
    std::vector<std::unique_ptr<CardProcess>> runs;
    for (std::size_t card = 0; card < letters.size(); ++card) {
        std::vector<std::string> words = CardWords(command, shared, letters[card], lines);
        const std::vector<const platform::process::ChildStream*> streams = FeedWords(feeds, card, words);
        runs.push_back(std::make_unique<CardProcess>(letters[card], command, words, lines,
                                                     /*apartFromInterrupts=*/false, nullptr, streams));
    }
    for (const std::unique_ptr<SharedUnpacking>& feed : feeds)
        feed->Start();

    for (const std::unique_ptr<CardProcess>& run : runs)
        run->Wait();
    int status = kExitDone;
    // A card whose record could not be written is what the status tells first.
    for (const std::unique_ptr<CardProcess>& run : runs) {
        if (run->Status() == kExitNoRecord)
            status = kExitNoRecord;
        else if (run->Status() != kExitDone && status == kExitDone)
            status = kExitFailed;
        lines.Own(run->Summary());
    }
    std::fflush(stdout);
    return status;
}

std::vector<const platform::process::ChildStream*> FeedWords(
    const std::vector<std::unique_ptr<SharedUnpacking>>& feeds, std::size_t card, std::vector<std::string>& words) {
    std::vector<const platform::process::ChildStream*> streams;
    for (const std::unique_ptr<SharedUnpacking>& feed : feeds) {
        const std::vector<std::string> fed = feed->Words(card, streams.size());
        words.insert(words.end(), fed.begin(), fed.end());
        streams.push_back(&feed->Stream(card));
    }
    return streams;
}

std::vector<std::string> CardWords(const std::string& command, const std::vector<std::string>& shared, char letter,
                                   const CardLines& lines) {
    std::vector<std::string> words{command};
    words.insert(words.end(), shared.begin(), shared.end());
    words.insert(words.end(), {"--card", std::string(1, letter)});
    // On a terminal the progress shows on the card's line here.
    if (lines.Terminal())
        words.push_back("--progress-lines");
    return words;
}

} // namespace cli

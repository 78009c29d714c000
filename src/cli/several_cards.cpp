// Several cards at once: one run of this program per card, with the same
// arguments but that card's --card, so that each card gets its own drive
// check, transfer buffers and read-back, and a card that fails (pulled out,
// too small) fails alone while the others finish. Every line a card's run
// prints goes to the same stream here, prefixed by its letter; at the end
// one line per card says how its run ended.
#include "cli/exit_status.h"
#include "cli/several_cards.h"

#include "platform/process/process.h"
#include "platform/storage/drives.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace cli {

namespace {

// Lines of the runs reach the streams whole, one at a time.
std::mutex g_linesLock;

// The process that fuses one card of several, and what it said.
struct CardProcess {
    char letter;
    std::unique_ptr<platform::process::ChildProgram> program;
    std::string startError;
    std::string lastError;  // the text of its last "ERROR: " line
    std::string lastNote;   // its last line on standard error (a refused argument, say)
    std::string commandPrefix;  // "strovane fuse: ", before the command's own lines
    int status = -1;
};

// Copies one stream of a card's run, line by line, with the card's letter
// in front. The last piece may lack its line end.
void CopyLines(CardProcess& run, bool output) {
    std::FILE* const to = output ? stdout : stderr;
    std::string pending;
    auto printLine = [&](const std::string& line) {
        const std::lock_guard<std::mutex> hold(g_linesLock);
        std::fprintf(to, "%c: %s\n", run.letter, line.c_str());
        std::fflush(to);
        if (!output && line.starts_with("ERROR: "))
            run.lastError = line.substr(7);
        if (!output)
            run.lastNote = line.starts_with(run.commandPrefix) ? line.substr(run.commandPrefix.size()) : line;
    };
    for (std::string piece; !(piece = output ? run.program->ReadOutput() : run.program->ReadError()).empty();) {
        pending += piece;
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            std::string line = pending.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            printLine(line);
        }
    }
    if (!pending.empty())
        printLine(pending);
}

std::string Summary(const CardProcess& run) {
    const std::string head = std::string(1, run.letter) + ": ";
    if (!run.startError.empty())
        return head + "failed: the run could not be started: " + run.startError;
    if (run.status == kExitDone)
        return head + "done";
    if (!run.lastError.empty())
        return head + "failed: " + run.lastError;
    if (!run.lastNote.empty())
        return head + "failed: " + run.lastNote;
    if (run.status == kExitNothingFused)
        return head + "failed: no image file could be opened";
    if (run.status == kExitFailed)
        return head + "failed: the card does not hold what the run would write";
    return head + "failed: exit status " + std::to_string(run.status);
}

} // namespace

int RunSeveralCards(const std::string& command, const std::vector<std::string>& args, const FuseOptions& options) {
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
    const std::vector<std::string> shared = WithoutOption(args, "--card");

    std::vector<CardProcess> runs(letters.size());
    std::vector<std::thread> copiers;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        CardProcess& run = runs[i];
        run.letter = letters[i];
        run.commandPrefix = "strovane " + command + ": ";
        std::vector<std::string> words{command};
        words.insert(words.end(), shared.begin(), shared.end());
        words.insert(words.end(), {"--card", std::string(1, run.letter)});
        run.program = std::make_unique<platform::process::ChildProgram>(words, &run.startError);
        if (!run.program->Started())
            continue;
        copiers.emplace_back(CopyLines, std::ref(run), true);
        copiers.emplace_back(CopyLines, std::ref(run), false);
    }
    for (std::thread& copier : copiers)
        copier.join();

    int status = kExitDone;
    for (CardProcess& run : runs) {
        if (run.program->Started())
            run.status = run.program->Wait();
        std::printf("%s\n", Summary(run).c_str());
        if (run.status != kExitDone)
            status = kExitFailed;
    }
    std::fflush(stdout);
    return status;
}

} // namespace cli

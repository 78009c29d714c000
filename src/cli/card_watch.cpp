// The watch reads the drives once at the start: the cards found then are
// never touched. Each time the system says disks changed, it reads them
// again, and every card that is a new insertion (card_insertions.h) gets a
// run of its own with the watch's arguments and that card's --card. Each
// run is handed the medium it is for, and refuses a card that is no longer
// it. A
// finished run's process, pipes and thread are released as the watch next
// wakes, so that a station that runs all day keeps as many open files as it
// has cards under way.
#include "cli/card_watch.h"

#include "cli/card_insertions.h"
#include "cli/card_process.h"
#include "cli/card_record.h"
#include "cli/exit_status.h"
#include "cli/several_cards.h"
#include "cli/shared_unpacking.h"
#include "platform/devices/device_events.h"
#include "platform/process/process.h"
#include "platform/storage/card_eject.h"
#include "platform/storage/drives.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

namespace cli {

namespace {

using namespace std::chrono_literals;

// How long the watch sleeps between looks at the interrupt flag, and, where
// the system sends no device events, between readings of the drives.
constexpr auto kWakeEvery = 1s;
// The events of one insertion (the disk, then each partition) come in a
// burst; the drives are read once it has passed.
constexpr auto kBurst = 50ms;

struct Tally {
    std::mutex lock;
    int done = 0, failed = 0, fake = 0;
    bool recordFailed = false;
};

std::string TallyLine(const Tally& tally) {
    return std::to_string(tally.done) + " done, " + std::to_string(tally.failed) + " failed, " +
           std::to_string(tally.fake) + " fake";
}

class Watch {
public:
    Watch(const std::vector<std::string>& args, const FuseOptions& options, StationCounts& counts)
        : m_options(options), m_counts(counts), m_shared(WithoutOption(WithoutOption(args, "--watch"), "--watch-only")),
          m_lines(stdout, stderr, platform::process::IsTerminal(stdout)) {}

    int Run();

private:
    void StartNewCards();
    void Ended(CardProcess& run);
    void RecordUnstarted(const CardProcess& run);
    // Releases the runs that are over; whether there were any.
    bool ReleaseFinishedRuns();
    bool UnderWay(const std::string& device) const;

    const FuseOptions& m_options;
    StationCounts& m_counts;
    const std::vector<std::string> m_shared;
    CardLines m_lines;
    CardInsertions m_insertions;
    struct CardRun {
        std::string device;  // the disk it writes
        std::unique_ptr<CardProcess> process;
        // The unpackings it is fed, shared with the cards put in with it.
        std::shared_ptr<std::vector<std::unique_ptr<SharedUnpacking>>> feeds;
    };
    std::vector<CardRun> m_runs;  // under way, or over and not yet released
    Tally m_tally;
    std::mutex m_recordLock;  // one card's line at a time
};

void Watch::StartNewCards() {
    platform::storage::RefreshDrives();
    const auto underWay = [this](const std::string& device) { return UnderWay(device); };
    // Cards --watch-only leaves out are never taken: a card whose
    // description does not name the folder yet (a loop device whose backing
    // file the system has still to tell) is looked at again next time.
    std::vector<platform::storage::CardFacts> present = PresentCards();
    if (m_options.watchOnly)
        std::erase_if(present, [&](const platform::storage::CardFacts& card) {
            return platform::storage::DescribeDrive(card.letter).find(*m_options.watchOnly) == std::string::npos;
        });
    const std::vector<platform::storage::CardFacts> cards = m_insertions.Take(present, underWay);
    // Each compressed image counted once for the whole watch, while it
    // stays as it was counted.
    std::vector<std::string> shared = m_shared;
    const std::vector<std::string> counted = m_counts.Words();
    shared.insert(shared.end(), counted.begin(), counted.end());
    // Cards put in together are fed one unpacking of each compressed image;
    // it lives as long as the last of their runs.
    const auto feeds =
        std::make_shared<std::vector<std::unique_ptr<SharedUnpacking>>>(FeedsFor(m_counts.Images(), cards.size()));
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const platform::storage::CardFacts& card = cards[i];
        // The device alone: the card's run prints its whole description, and
        // its own reading of the drives may number the disks otherwise.
        m_lines.Own(std::string(1, card.letter) + ": inserted: " + card.device);
        std::vector<std::string> words = CardWords("fuse", shared, card.letter, m_lines);
        // The run fuses the medium seen here or nothing: its own reading of
        // the drives comes later, when the card may be gone or another.
        if (!card.medium.empty())
            words.insert(words.end(), {"--medium", card.medium});
        const std::vector<const platform::process::ChildStream*> streams = FeedWords(*feeds, i, words);
        m_runs.push_back({card.device,
                          std::make_unique<CardProcess>(card.letter, "fuse", words, m_lines, /*apartFromInterrupts=*/true,
                                                        [this](CardProcess& run) { Ended(run); }, streams),
                          feeds});
    }
    for (const std::unique_ptr<SharedUnpacking>& feed : *feeds)
        feed->Start();
}

// A card whose run could not be started (no process to be had, say) still
// gets its line in the record, from the watch.
void Watch::RecordUnstarted(const CardProcess& run) {
    if (!m_options.record)
        return;
    const std::lock_guard<std::mutex> hold(m_recordLock);
    std::string error;
    const std::unique_ptr<CardRecord> record = CardRecord::Open(*m_options.record, "fuse", &error);
    if (record)
        record->SetCard(run.Letter());
    if (!record || !record->Write("failed", run.Summary().substr(3))) {
        const std::lock_guard<std::mutex> tally(m_tally.lock);
        m_tally.recordFailed = true;
    }
}

bool Watch::UnderWay(const std::string& device) const {
    for (const CardRun& run : m_runs)
        if (run.device == device && !run.process->Over())
            return true;
    return false;
}

bool Watch::ReleaseFinishedRuns() {
    const std::size_t before = m_runs.size();
    std::erase_if(m_runs, [](const CardRun& run) { return run.process->Over(); });
    return m_runs.size() != before;
}

// On the card's own thread, as soon as its run is over.
void Watch::Ended(CardProcess& run) {
    const platform::storage::Ejection ejected =
        run.Status() == kExitDone ? platform::storage::EjectCard(run.Letter()) : platform::storage::Ejection{};
    m_lines.Own(run.Summary());
    if (!run.Started())
        RecordUnstarted(run);
    // "may be removed" only once the system has let go of the card.
    const std::string head = std::string(1, run.Letter()) + ": ";
    if (!ejected.failed.empty())
        m_lines.Own(head + "not ejected: " + ejected.failed + "; eject it before removing it");
    else
        m_lines.Own(head + "may be removed" + (ejected.done.empty() ? "" : " (" + ejected.done + ")"));
    const std::lock_guard<std::mutex> hold(m_tally.lock);
    if (run.Status() == kExitDone)
        ++m_tally.done;
    else if (run.Fake())
        ++m_tally.fake;
    else
        ++m_tally.failed;
    if (run.Status() == kExitNoRecord)
        m_tally.recordFailed = true;
}

int Watch::Run() {
    if (m_options.record && !platform::process::CanWriteFile(*m_options.record)) {
        std::fprintf(stderr, "strovane fuse: --record: cannot write \"%s\"\n", m_options.record->c_str());
        return kExitNoRecord;
    }
    platform::devices::DeviceEvents events;
    const bool polling = !events.Problem().empty();
    if (polling)
        std::fprintf(stderr, "strovane fuse: --watch: %s; the drives are read again every second instead\n",
                     events.Problem().c_str());
    platform::process::CatchInterrupts();
    // The counts of the compressed images before the first card comes, so
    // that no card waits for them (a changed image is counted again later).
    m_counts.Words();
    m_insertions = CardInsertions(PresentCards());
    m_lines.Own("watching for cards: insert one to fuse it (Ctrl+C ends the watch)");

    bool recordFailed = false;
    while (!platform::process::Interrupted() && !recordFailed) {
        // A card put in while its disk's last run was under way is taken
        // once that run is over.
        const bool released = ReleaseFinishedRuns();
        if (events.WaitForChange(kWakeEvery)) {
            while (events.WaitForChange(kBurst)) {
            }
            StartNewCards();
        } else if (polling || released) {
            StartNewCards();
        }
        const std::lock_guard<std::mutex> hold(m_tally.lock);
        recordFailed = m_tally.recordFailed;
    }
    if (recordFailed)
        std::fprintf(stderr, "strovane fuse: --record: a card's line could not be written to \"%s\": the watch "
                             "stops\n", m_options.record->c_str());
    std::size_t underWay = 0;
    for (const CardRun& run : m_runs)
        underWay += run.process->Over() ? 0 : 1;
    if (underWay > 0)
        m_lines.Own("the watch ends once the " + std::to_string(underWay) + " card(s) under way are done");
    for (const CardRun& run : m_runs)
        run.process->Wait();
    m_lines.Own(TallyLine(m_tally));
    if (m_tally.recordFailed)
        return kExitNoRecord;
    return m_tally.failed == 0 && m_tally.fake == 0 ? kExitDone : kExitFailed;
}

} // namespace

int WatchForCards(const std::vector<std::string>& args, const FuseOptions& options, StationCounts& counts) {
    Watch watch(args, options, counts);
    return watch.Run();
}

} // namespace cli

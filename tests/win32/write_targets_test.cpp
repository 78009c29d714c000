// What a run's plan is told of the card's disk on Windows before anything
// is locked, with the system's calls replaced by the recording stand-in
// (recording_system.h): the disk that holds Windows, any disk while the
// system cannot say which one does, and a card whose lock switch is on take
// no write, and the operator's line says why.
#include "recording_system.h"
#include "platform/storage/access_notes.h"
#include "platform/storage/card_session.h"
#include "platform/storage/write_targets.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using recording::kMiB;

TEST(WriteTargets, ThePlanIsToldWhatTheSystemForbidsBeforeAnythingIsLocked) {
    struct Case {
        const char* what;
        int disk;
        std::function<void(recording::RecordingSystem&)> set;
        bool writable;
        bool readOnly;
        const char* note;
    };
    const Case cases[] = {
        {"the card", 2, [](recording::RecordingSystem&) {}, true, false, nullptr},
        {"the disk that holds Windows", 0, [](recording::RecordingSystem&) {}, false, false,
         "disk 0 holds Windows: nothing is written"},
        {"Windows' disk cannot be found", 2, [](recording::RecordingSystem& system) { system.windowsVolume.clear(); },
         false, false, "the disk that holds Windows cannot be found: nothing is written"},
        {"the card's lock switch is on", 2,
         [](recording::RecordingSystem& system) { system.disks[2].writeProtected = true; }, false, true,
         "the card is write-protected (its lock switch is on): nothing is written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto system = std::make_unique<recording::RecordingSystem>();
        c.set(*system);
        const recording::RecordingSystem& calls = *system;
        recording::Install(std::move(system));
        std::vector<std::string> notes;
        platform::storage::SetAccessNoteSink(
            [&](platform::storage::AccessNote, const std::string& line) { notes.push_back(line); });

        EXPECT_EQ(platform::storage::CardSession(true).MayWrite(c.disk, 2 * kMiB, kMiB), c.writable);
        EXPECT_EQ(platform::storage::CardIsReadOnly(c.disk), c.readOnly);
        EXPECT_EQ(notes, c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});
        EXPECT_TRUE(calls.log.empty()) << "a volume was opened for locking";

        platform::storage::SetAccessNoteSink(nullptr);
        recording::Install(nullptr);
    }
}

} // namespace

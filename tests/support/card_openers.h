// Openers a test gives a card session (card_session.h): the system's own
// opening of a card, counted, wrapped or refused.
#pragma once

#include "platform/storage/card_session.h"
#include "platform/storage/linux/run_session.h"

#include <functional>
#include <map>
#include <memory>

namespace test_support {

using platform::storage::CardOpener;
using platform::storage::Disk;
using platform::storage::OpenMode;
using platform::storage::RawDevice;

using OpenFunction = std::function<std::unique_ptr<RawDevice>(const Disk& disk, const OpenMode& mode)>;

// A null device counts as an open refused with ERROR_ACCESS_DENIED.
inline std::shared_ptr<const CardOpener> Opener(OpenFunction open) {
    return std::make_shared<const CardOpener>(
        CardOpener{[open = std::move(open)](const Disk& disk, const OpenMode& mode, std::uint32_t* error) {
            std::unique_ptr<RawDevice> device = open(disk, mode);
            *error = device ? 0 : ERROR_ACCESS_DENIED;
            return device;
        }});
}

// The system's own opening, each open counted by whether it was for writing.
inline std::shared_ptr<const CardOpener> CountingOpener(std::map<bool, int>& opens) {
    return std::make_shared<const CardOpener>(
        CardOpener{[&opens](const Disk& disk, const OpenMode& mode, std::uint32_t* error) {
            ++opens[mode.write];
            return platform::storage::OpenDiskDevice(disk, mode, error);
        }});
}

} // namespace test_support

/*
 * Routes every card open in a test program through one shared function: OpenDiskDevice calls it if
 * it is set, and otherwise calls OpenDiskNode. An OpenerInUse installs its function and keeps the
 * one it replaced, then restores that one when destroyed, so nested installs unwind in reverse
 * order.
 */
#include "support/card_openers.h"

#include "platform/storage/storage.h"

#include <utility>

namespace test_support {
namespace {

// Empty until an OpenerInUse sets it; a function-local static, so it exists before any test's
// first use.
OpenFunction& InUse() {
    static OpenFunction open;
    return open;
}

} // namespace

OpenerInUse::OpenerInUse(OpenFunction open) : m_before(std::exchange(InUse(), std::move(open))) {}

OpenerInUse::~OpenerInUse() { InUse() = std::move(m_before); }

OpenFunction Opener(std::function<std::unique_ptr<RawDevice>(const Disk& disk, const OpenMode& mode)> open) {
    return [open = std::move(open)](const Disk& disk, const OpenMode& mode, std::uint32_t* error) {
        std::unique_ptr<RawDevice> device = open(disk, mode);
        *error = device ? 0 : ERROR_ACCESS_DENIED;
        return device;
    };
}

OpenFunction CountingOpener(std::map<bool, int>& opens) {
    return [&opens](const Disk& disk, const OpenMode& mode, std::uint32_t* error) {
        // Key false counts opens for reading, key true counts opens for writing; opens must
        // outlive the returned function.
        ++opens[mode.write];
        return platform::storage::OpenDiskNode(disk, mode, error);
    };
}

} // namespace test_support

namespace platform::storage {

std::unique_ptr<RawDevice> OpenDiskDevice(const Disk& disk, const OpenMode& mode, std::uint32_t* error) {
    const test_support::OpenFunction& open = test_support::InUse();
    return open ? open(disk, mode, error) : OpenDiskNode(disk, mode, error);
}

} // namespace platform::storage

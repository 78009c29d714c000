// How a test program opens a run's card: the system's own opening
// (OpenDiskNode), unless a test puts another in its place for as long as an
// OpenerInUse lasts, to count the opens, wrap the device or refuse it. Every
// test program links card_openers.cpp in place of the program's card_open.cpp.
#pragma once

#include "platform/storage/linux/disk_namespace.h"

#include <functional>
#include <map>
#include <memory>

namespace test_support {

using platform::storage::Disk;
using platform::storage::OpenMode;
using platform::storage::RawDevice;

using OpenFunction = std::function<std::unique_ptr<RawDevice>(const Disk& disk, const OpenMode& mode,
                                                              std::uint32_t* error)>;

class OpenerInUse {
public:
    explicit OpenerInUse(OpenFunction open);
    ~OpenerInUse();
    OpenerInUse(const OpenerInUse&) = delete;
    OpenerInUse& operator=(const OpenerInUse&) = delete;

private:
    OpenFunction m_before;
};

// An opening that makes its own device; a null device counts as an open
// refused with ERROR_ACCESS_DENIED.
OpenFunction Opener(std::function<std::unique_ptr<RawDevice>(const Disk& disk, const OpenMode& mode)> open);

// The system's own opening, each open counted by whether it was for writing.
OpenFunction CountingOpener(std::map<bool, int>& opens);

} // namespace test_support

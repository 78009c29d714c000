// Whether a run may count on writing a range of its card (CardSession::MayWrite).
#pragma once

#include <cstdint>

namespace platform::storage {

class RunSession;

bool AreaCanBeWritten(RunSession& run, int diskNumber, std::uint64_t offset, std::uint64_t length);

} // namespace platform::storage

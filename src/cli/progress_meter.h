// One card's progress as a person watching it wants it: the step under way,
// the percentage of all the bytes the run moves (each area written and read
// back), the speed in MiB/s and the time left at that speed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

class ProgressMeter {
public:
    using Clock = std::chrono::steady_clock;

    // done of total bytes moved, at now; the first call starts the clock.
    void Moved(const std::string& step, std::uint64_t done, std::uint64_t total, Clock::time_point now);

    // "rootfs  42 %  38.5 MiB/s  0:12 left"; speed and time left show once
    // some bytes have moved.
    std::string Line() const;

private:
    std::string m_step;
    std::uint64_t m_done = 0, m_total = 0;
    Clock::time_point m_start{}, m_now{};
    bool m_started = false;
};

} // namespace cli

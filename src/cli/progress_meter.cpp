/*
 * Keeps the latest progress report and formats it as one line; the speed is the average over all
 * bytes since the first Moved call, not a recent rate.
 */
#include "cli/progress_meter.h"

#include <cstdio>

namespace cli {

void ProgressMeter::Moved(const std::string& step, std::uint64_t done, std::uint64_t total, Clock::time_point now) {
    if (!m_started) {
        m_start = now;
        m_started = true;
    }
    m_step = step;
    m_done = done;
    m_total = total;
    m_now = now;
}

std::string ProgressMeter::Line() const {
    // A zero total shows 0 % rather than dividing by zero.
    const unsigned percent = m_total == 0 ? 0 : static_cast<unsigned>(m_done * 100 / m_total);
    const double seconds = std::chrono::duration<double>(m_now - m_start).count();
    char text[128];
    if (m_done == 0 || seconds <= 0) {
        std::snprintf(text, sizeof text, "%s  %3u %%  --.- MiB/s  --:-- left", m_step.c_str(), percent);
        return text;
    }
    const double bytesPerSecond = static_cast<double>(m_done) / seconds;
    // Rounded to whole seconds: 30 MiB left at 2 MiB/s gives 15, shown as 0:15.
    const auto left = static_cast<unsigned long>(static_cast<double>(m_total - m_done) / bytesPerSecond + 0.5);
    std::snprintf(text, sizeof text, "%s  %3u %%  %.1f MiB/s  %lu:%02lu left", m_step.c_str(), percent,
                  bytesPerSecond / 1048576.0, left / 60, left % 60);
    return text;
}

} // namespace cli

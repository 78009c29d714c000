#include "platform/compression/input_window.h"

namespace platform::compression {
namespace {
// Large enough that reading the file costs few calls, small beside the
// transfer buffers.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
} // namespace

InputWindow::InputWindow(CompressedSource& source) : m_source(source), m_buffer(kPieceBytes) {}

void InputWindow::Rewind() {
    m_next = 0;
    m_filled = m_consumed = 0;
}

bool InputWindow::Refill() {
    if (Available() > 0)
        return true;
    m_filled = m_source.ReadAt(m_next, m_buffer.data(), m_buffer.size());
    m_consumed = 0;
    m_next += m_filled;
    return m_filled > 0;
}

} // namespace platform::compression

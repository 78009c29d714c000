// A pipe whose reading end a card's run inherits: the handle keeps its
// value in the child, which is told it. The end is made inheritable only
// while its own child is started (process.cpp), so that no other card's run
// holds it and the pipe ends when its run does.
#include "platform/process/child_stream.h"

#include <windows.h>

namespace platform::process {

namespace {

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// The pipe's own buffer: a piece of the image at a time.
constexpr DWORD kPipeBytes = 1 << 20;

} // namespace

ChildStream::ChildStream() {
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, kPipeBytes))
        return;
    m_read = reinterpret_cast<std::intptr_t>(read);
    m_write = reinterpret_cast<std::intptr_t>(write);
}

ChildStream::~ChildStream() {
    CloseChildEnd();
    Close();
}

void ChildStream::CloseChildEnd() {
    if (m_read != kNone)
        CloseHandle(AsHandle(m_read));
    m_read = kNone;
}

bool ChildStream::Write(const void* bytes, std::size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0 && m_write != kNone) {
        DWORD written = 0;
        const DWORD ask = count > kPipeBytes ? kPipeBytes : static_cast<DWORD>(count);
        if (!WriteFile(AsHandle(m_write), next, ask, &written, nullptr) || written == 0)
            return false;
        next += written;
        count -= written;
    }
    return count == 0;
}

void ChildStream::Close() {
    if (m_write != kNone)
        CloseHandle(AsHandle(m_write));
    m_write = kNone;
}

std::intptr_t ChildStream::NumberInChild(std::size_t) const { return m_read; }

bool IsPassedStream(std::intptr_t number) { return GetFileType(AsHandle(number)) == FILE_TYPE_PIPE; }

std::size_t ReadPassedStream(std::intptr_t number, void* buffer, std::size_t count) {
    DWORD got = 0;
    const DWORD ask = count > kPipeBytes ? kPipeBytes : static_cast<DWORD>(count);
    if (!ReadFile(AsHandle(number), buffer, ask, &got, nullptr))
        return 0;
    return got;
}

} // namespace platform::process

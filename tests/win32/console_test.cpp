// The console as the command line starts, on the system's own calls under
// wine, in a program of its own (what is set once stays set for the
// process): no system box for a card-reader slot without a card, UTF-8
// text, and the progress line moved in place (a terminal's escape
// sequences) only on a console that takes them; redirected streams get
// plain lines.
#include "platform/process/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <io.h>

namespace {

struct ConsoleState {
    UINT errorMode = 0;
    UINT codePage = 0;
    DWORD outputMode = 0;
    bool terminal = false;
};

// The program in a console of its own, both streams opened on it for
// writing as the program opens them on a console it borrows; the test's
// own streams are put back afterwards.
ConsoleState StartInAConsole() {
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = _dup(_fileno(stdout));
    const int savedErr = _dup(_fileno(stderr));
    FreeConsole();
    ConsoleState state;
    if (!AllocConsole())
        return state;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
    platform::process::UseStartingConsole();
    state.errorMode = GetErrorMode();
    state.codePage = GetConsoleOutputCP();
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    GetConsoleMode(console, &state.outputMode);
    CloseHandle(console);
    state.terminal = platform::process::IsTerminal(stdout);
    std::fflush(stdout);
    std::fflush(stderr);
    _dup2(savedOut, _fileno(stdout));
    _dup2(savedErr, _fileno(stderr));
    _close(savedOut);
    _close(savedErr);
    return state;
}

TEST(StartingConsole, SetsTheErrorModeTheCodePageAndTheTerminalsMode) {
    const ConsoleState state = StartInAConsole();
    EXPECT_NE(state.errorMode & SEM_FAILCRITICALERRORS, 0u);
    EXPECT_EQ(state.codePage, static_cast<UINT>(CP_UTF8));
    EXPECT_NE(state.outputMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0u);
    EXPECT_TRUE(state.terminal);
    // Back on the test's own redirected stream.
    EXPECT_FALSE(platform::process::IsTerminal(stdout));
}

} // namespace

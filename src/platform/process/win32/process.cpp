// The process on Windows: the UTF-16 command line, the console of the
// command prompt that started the (window) program, the system's view of
// files and streams, and copies of the program started with pipes for their
// standard output and error.
#include "platform/process/process.h"

#include "platform/process/child_stream.h"

#include "platform/text/wide_format.h"
#include "platform/wintypes.h"

#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace platform::process {

std::vector<std::string> Arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(text::ToUtf8(AsUtf16(wide[i])));
    LocalFree(wide);
    return arguments;
}

namespace {

// A standard handle the program was given (redirected to a file or a pipe,
// or a console it was started in) is kept.
bool HasStandardHandle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The system's handle behind a stream of the C library.
HANDLE StreamHandle(std::FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

// The console's mode is read and set only through a handle that may read.
// A stream on the borrowed console is open for writing only (CONOUT$, "w"),
// which the console refuses: for a stream on a character device (where a
// file or a pipe is no console at all) the console's own output is opened
// to ask it instead.
template <typename Use>
bool WithConsole(std::FILE* stream, Use use) {
    const HANDLE handle = StreamHandle(stream);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode))
        return use(handle, mode);
    if (GetFileType(handle) != FILE_TYPE_CHAR)
        return false;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    const bool used = console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode) && use(console, mode);
    if (console != INVALID_HANDLE_VALUE)
        CloseHandle(console);
    return used;
}

} // namespace

// A window program starts without a console. When it was started from a
// command prompt, it borrows that prompt's console for the streams that were
// not redirected, so that the command line's lines show where it was typed.
void UseStartingConsole() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const bool out = HasStandardHandle(STD_OUTPUT_HANDLE);
    const bool err = HasStandardHandle(STD_ERROR_HANDLE);
    if (!(out && err) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (!out)
            std::freopen("CONOUT$", "w", stdout);
        if (!err)
            std::freopen("CONOUT$", "w", stderr);
    }
    // The console is the prompt's too: its code page goes back as the
    // program ends.
    static const UINT startingCodePage = GetConsoleOutputCP();
    if (startingCodePage != 0 && startingCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit([] { SetConsoleOutputCP(startingCodePage); });
    for (std::FILE* stream : {stdout, stderr})
        WithConsole(stream, [](HANDLE console, DWORD mode) {
            return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
        });
}

bool IsTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0 &&
           WithConsole(stream, [](HANDLE, DWORD mode) { return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0; });
}

bool CanWriteFile(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::absolute(std::filesystem::path(text::FromUtf8(path)), error);
    if (error)
        return false;
    constexpr int kWrite = 2;
    if (std::filesystem::exists(file, error))
        return !std::filesystem::is_directory(file, error) && _waccess(file.c_str(), kWrite) == 0;
    return _waccess(file.parent_path().c_str(), kWrite) == 0;
}

struct ChildProgram::Pipes {
    PROCESS_INFORMATION process{};
    HANDLE out = INVALID_HANDLE_VALUE, err = INVALID_HANDLE_VALUE;
    int status = -1;
    bool waited = false;
};

namespace {

// One word of a command line, quoted the way the system's own parsing of
// command lines (CommandLineToArgvW) reads it back unchanged.
std::u16string QuotedWord(const std::u16string& word) {
    if (!word.empty() && word.find_first_of(u" \t\n\v\"") == std::u16string::npos)
        return word;
    std::u16string quoted = u"\"";
    std::size_t backslashes = 0;
    for (const char16_t c : word) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, u'\\');  // before the closing quote
    return quoted + u'"';
}


std::string ReadPipe(HANDLE pipe) {
    char buffer[4096];
    DWORD got = 0;
    if (pipe == INVALID_HANDLE_VALUE || !ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0)
        return {};
    return std::string(buffer, got);
}

std::string SystemErrorText(DWORD code) { return "system error " + std::to_string(code); }

std::atomic<bool> g_interrupted{false};

BOOL WINAPI NoteInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    g_interrupted = true;
    return TRUE;
}

} // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(NoteInterrupt, TRUE); }

bool Interrupted() { return g_interrupted; }

unsigned long ProcessId() { return GetCurrentProcessId(); }

// The system cuts the name to the buffer it is given and says so only by
// filling it; the buffer grows until the whole name fits.
std::u16string ProgramPath() {
    std::u16string path(MAX_PATH, u'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, AsWide(path.data()), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool StartAsAdministrator(const std::vector<std::string>& args) {
    const std::u16string program = ProgramPath();
    std::u16string parameters;
    for (const std::string& arg : args)
        parameters += (parameters.empty() ? u"" : u" ") + QuotedWord(text::FromUtf8(arg));
    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOASYNC;
    start.lpVerb = L"runas";
    start.lpFile = AsWide(program.c_str());
    start.lpParameters = AsWide(parameters.c_str());
    start.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&start) != FALSE;
}

// A child without a console window of its own gets no Ctrl+C of the
// console it was started from, so apartFromInterrupts needs nothing more.
// The streams' ends are inheritable only while this child starts: the
// children are started one after another, so no other one takes them.
ChildProgram::ChildProgram(const std::vector<std::string>& args, std::string* error, bool,
                           const std::vector<const ChildStream*>& streams)
    : m_pipes(std::make_unique<Pipes>()) {
    // The child's ends are inherited; this side's ends are not, so that
    // each pipe ends when its child does.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outWrite = INVALID_HANDLE_VALUE, errWrite = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&m_pipes->out, &outWrite, &inherit, 0) || !CreatePipe(&m_pipes->err, &errWrite, &inherit, 0)) {
        *error = SystemErrorText(GetLastError());
        if (outWrite != INVALID_HANDLE_VALUE)
            CloseHandle(outWrite);
        return;
    }
    SetHandleInformation(m_pipes->out, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(m_pipes->err, HANDLE_FLAG_INHERIT, 0);

    const std::u16string program = ProgramPath();
    std::u16string commandLine = QuotedWord(program);
    for (const std::string& arg : args)
        commandLine += u' ' + QuotedWord(text::FromUtf8(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    const auto inheritStreams = [&](DWORD flag) {
        for (const ChildStream* stream : streams)
            SetHandleInformation(reinterpret_cast<HANDLE>(stream->ChildEnd()), HANDLE_FLAG_INHERIT, flag);
    };
    inheritStreams(HANDLE_FLAG_INHERIT);
    if (!CreateProcessW(AsWide(program.c_str()), AsWide(commandLine.data()), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &m_pipes->process)) {
        *error = SystemErrorText(GetLastError());
        m_pipes->process = PROCESS_INFORMATION{};
    }
    inheritStreams(0);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
}

ChildProgram::~ChildProgram() {
    Wait();
    for (HANDLE handle : {m_pipes->out, m_pipes->err})
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    if (Started()) {
        CloseHandle(m_pipes->process.hProcess);
        CloseHandle(m_pipes->process.hThread);
    }
}

bool ChildProgram::Started() const { return m_pipes->process.hProcess != nullptr; }

std::string ChildProgram::ReadOutput() { return ReadPipe(m_pipes->out); }

std::string ChildProgram::ReadError() { return ReadPipe(m_pipes->err); }

int ChildProgram::Wait() {
    if (!Started() || m_pipes->waited)
        return m_pipes->status;
    WaitForSingleObject(m_pipes->process.hProcess, INFINITE);
    DWORD code = 0;
    m_pipes->status = GetExitCodeProcess(m_pipes->process.hProcess, &code) ? static_cast<int>(code) : -1;
    m_pipes->waited = true;
    return m_pipes->status;
}

// Windows ends a program with an exit code, never with a signal.
int ChildProgram::KilledBy() const { return 0; }

} // namespace platform::process

/*
 * Test helpers for fusing: a temporary folder under /tmp that is deleted on destruction,
 * zero-filled card image files, images of seeded pseudo-random bytes, file readers and a byte
 * comparison, and a runner for the program named by STROVANE_BINARY. RunCommand builds argv and a
 * copy of the environment, forks and execs. The child's standard output and error go to files in a
 * TempFolder of its own. The parent polls for the child's exit for up to 60 seconds, then reads
 * those files back. RunFuse is RunCommand with the command "fuse".
 */
#include "cli/card_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace cli_test {

TempFolder::TempFolder() {
    // mkdtemp rewrites the six X's in place, so the pattern must be a writable array; m_path takes
    // the rewritten name.
    char pattern[] = "/tmp/strovane-cli-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder() {
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void MakeSparseCard(const std::string& path, std::uint64_t sectors) {
    // The temporary stream creates or empties the file and closes at the end of the statement;
    // resize_file then extends it with zeros, e.g. 131072 sectors give 64 MiB.
    std::ofstream(path, std::ios::binary | std::ios::trunc);
    std::filesystem::resize_file(path, sectors * 512);
}

void MakeImage(const std::string& path, std::size_t size, std::uint32_t seed) {
    std::vector<char> bytes(size);
    // Each byte is the top eight bits of the state after one linear congruential step, so the same
    // seed always yields the same bytes.
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
}

std::vector<std::uint8_t> ReadRange(const std::string& path, std::uint64_t offset, std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    // A read that runs past the end stops early, and gcount trims the result, so it can be shorter
    // than length, or empty.
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    return ReadRange(path, 0, static_cast<std::size_t>(std::filesystem::file_size(path)));
}

bool SameBytes(const std::string& a, const std::string& b, std::string* where) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    constexpr std::size_t kBlock = 1 << 20;
    std::vector<char> ba(kBlock), bb(kBlock);
    // Files are compared in 1 MiB blocks. A byte mismatch in the shared prefix is reported before
    // a length difference. Two empty reads mean both files ended together. E.g. byte 1050000 is
    // found in block 1 at i = 1424 and reported as sector 2050. where must be non-null whenever
    // the files differ.
    for (std::uint64_t offset = 0;; offset += kBlock) {
        fa.read(ba.data(), kBlock);
        fb.read(bb.data(), kBlock);
        const std::streamsize na = fa.gcount(), nb = fb.gcount();
        for (std::streamsize i = 0; i < std::min(na, nb); ++i) {
            if (ba[static_cast<std::size_t>(i)] != bb[static_cast<std::size_t>(i)]) {
                *where = "first difference at byte " + std::to_string(offset + static_cast<std::uint64_t>(i)) +
                         " (sector " + std::to_string((offset + static_cast<std::uint64_t>(i)) / 512) + ")";
                return false;
            }
        }
        if (na != nb) {
            *where = "lengths differ";
            return false;
        }
        if (na == 0)
            return true;
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // getline drops each '\n'; a last line without a newline still counts, and a trailing newline
    // adds no empty line.
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Started with fork and exec rather than a Qt process, so that arguments
// reach the program as the bytes they are, UTF-8 or not.
ProgramRun RunFuse(const std::vector<std::string>& args, const std::string& folder, bool unsetPlatform) {
    return RunCommand("fuse", args, folder, unsetPlatform);
}

ProgramRun RunCommand(const std::string& command, const std::vector<std::string>& args, const std::string& folder,
                      bool unsetPlatform) {
    const char* binary = std::getenv("STROVANE_BINARY");
    if (binary == nullptr)
        throw std::runtime_error("STROVANE_BINARY is not set");
    std::vector<std::string> words{binary, command};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The char pointers point into words, which stays unchanged until execve.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    // The name is the text before the first '='; with unsetPlatform, QT_QPA_PLATFORM, DISPLAY and
    // WAYLAND_DISPLAY are dropped.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view name = std::string_view(*entry).substr(0, std::string_view(*entry).find('='));
        if (!unsetPlatform || (name != "QT_QPA_PLATFORM" && name != "DISPLAY" && name != "WAYLAND_DISPLAY"))
            environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // The child's output goes to files beside this process's own temporary
    // files, read once it has ended.
    TempFolder outputs;
    // The paths are built before fork, so the child only has to call open, chdir, dup2 and execve.
    const std::string outPath = outputs.Path("out"), errPath = outputs.Path("err");
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Any failure in the child, including execve returning, exits with 127, which the parent
        // reports as status 127.
        if (out < 0 || err < 0 || chdir(folder.c_str()) != 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        execve(binary, argv.data(), envp.data());
        _exit(127);
    }
    ProgramRun run;
    int waitStatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // On timeout the child is killed and reaped; status stays -1 and err holds a message instead
    // of the child's output.
    while (waitpid(child, &waitStatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &waitStatus, 0);
            run.err = "the program did not finish";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child ended by a signal gets status -1.
    run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    const std::vector<std::uint8_t> out = ReadAll(outPath), err = ReadAll(errPath);
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    return run;
}

} // namespace cli_test

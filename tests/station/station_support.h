// What the station tests set up on the real machine: loop devices over card
// files, fake-capacity cards made with a FUSE file system, systemd-udevd
// started for the test, and the tool running in the background with its
// output read as it comes. Each is undone by its destructor, by process id
// or by device name.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace station_test {

struct Result {
    int status = -1;
    std::string out, err;
};
// Runs argv[0] (a path or a name on PATH) and waits for it.
Result RunProgram(const std::vector<std::string>& argv);

// A loop device over file, detached at the end.
class LoopDevice {
public:
    explicit LoopDevice(const std::string& file, bool readOnly = false);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    const std::string& Device() const { return m_device; }  // "/dev/loop5"
    const std::string& WhyNot() const { return m_whyNot; }

private:
    std::string m_device, m_whyNot;
};

// A fake-capacity card (fake_card_fs.py): its file reports `size` bytes and
// keeps `real` of them, wrapping or dropping the rest. With a control folder
// (an ordinary folder, not inside `folder`), the card can be held at its Nth
// write, as fake_card_fs.py tells. Unmounted and its program stopped at the
// end.
class FakeCardFiles {
public:
    FakeCardFiles(const std::string& folder, std::uint64_t size, std::uint64_t real, const std::string& mode,
                  const std::string& control = "");
    ~FakeCardFiles();
    FakeCardFiles(const FakeCardFiles&) = delete;
    FakeCardFiles& operator=(const FakeCardFiles&) = delete;
    std::string File() const { return m_mount + "/card.img"; }
    const std::string& WhyNot() const { return m_whyNot; }

private:
    std::string m_mount, m_whyNot;
    pid_t m_pid = -1;
};

// systemd-udevd for the test, unless one answers already; stopped by its
// process id at the end.
class Udevd {
public:
    explicit Udevd(const std::string& folder);
    ~Udevd();
    Udevd(const Udevd&) = delete;
    Udevd& operator=(const Udevd&) = delete;
    const std::string& WhyNot() const { return m_whyNot; }

private:
    pid_t m_pid = -1;
    std::string m_whyNot;
};

// The tool running in the background, its standard output and error read
// into one text as they come.
class Background {
public:
    // args: the words after the program's name.
    explicit Background(const std::vector<std::string>& args);
    ~Background();  // SIGKILL if still running
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Waits until the output holds `count` lines that contain `text`.
    bool WaitFor(const std::string& text, int count, std::chrono::seconds timeout);
    void Interrupt();  // SIGINT, as Ctrl+C
    // SIGKILL, without waiting: a program held in a write ends only once the
    // write is let through; Wait() then collects it.
    void Kill();
    // Reads what comes for up to `wait`; whether the program has ended (its
    // output closed).
    bool Ended(std::chrono::milliseconds wait);
    // Waits for the end (SIGKILL after timeout); the exit status, -1 if killed.
    int Wait(std::chrono::seconds timeout);
    const std::string& Output() const { return m_output; }
    pid_t Pid() const { return m_pid; }

private:
    void ReadSome(int timeoutMs);

    pid_t m_pid = -1;
    int m_pipe = -1;
    std::string m_output;
};

// What --list-drives prints now, its errors after its lines.
std::string ListedDrives();

// The letter the tool gives device (or image file) in `strovane --list-drives`.
std::optional<char> LetterOf(const std::string& device);

// SHA-256 of length bytes of file from offset.
std::string Sha256Of(const std::string& file, std::uint64_t offset, std::uint64_t length);

// Whether every byte of the file is zero.
bool AllZero(const std::string& file);

} // namespace station_test

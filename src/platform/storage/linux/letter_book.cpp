#include "platform/storage/linux/letter_book.h"

#include "platform/storage/linux/disk_rules.h"
#include "platform/storage/linux/system_view.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

namespace platform::storage {
namespace {

constexpr const char* kBookName = "strovane/letters";

// Opens (creating) the book in folder, or -1.
int OpenIn(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder / "strovane", error);
    return ::open((folder / kBookName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

std::string KernelName(const std::string& devicePath) { return devicePath.substr(devicePath.rfind('/') + 1); }

// The medium a device lies on, as the kernel numbers it.
std::uint64_t DiskSequence(const SystemView& view, const std::string& name) {
    const BlockDevice* device = view.Find(name);
    if (device != nullptr && !device->disk.empty())
        device = view.Find(device->disk);
    return device == nullptr ? 0 : device->diskseq;
}

} // namespace

LetterBook::LetterBook(const std::string& root) {
    m_fd = OpenIn(UnderRoot(root, "/run"));
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (m_fd < 0 && root == "/" && runtime != nullptr && runtime[0] == '/')
        m_fd = OpenIn(runtime);
    if (m_fd < 0)
        return;
    if (::flock(m_fd, LOCK_EX) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::pread(m_fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        LetterEntry entry;
        std::istringstream fields(line);
        if (fields >> entry.letter >> entry.device >> entry.diskseq && entry.letter >= 'D' && entry.letter <= 'Z')
            m_entries.push_back(entry);
    }
}

LetterBook::~LetterBook() {
    if (m_fd >= 0)
        ::close(m_fd);  // the lock goes with it
}

void LetterBook::Save() {
    if (m_fd < 0)
        return;
    std::string text;
    for (const LetterEntry& entry : m_entries)
        text += std::string(1, entry.letter) + " " + entry.device + " " + std::to_string(entry.diskseq) + "\n";
    if (::ftruncate(m_fd, 0) == 0)
        (void)!::pwrite(m_fd, text.data(), text.size(), 0);
}

char FirstFreeLetter(const std::set<char>& taken) {
    for (char letter = 'D'; letter <= 'Z'; ++letter)
        if (taken.count(letter) == 0)
            return letter;
    return 0;
}

std::vector<Volume> MachineLetters(const SystemView& view, std::vector<Volume> machine,
                                   const std::vector<Volume>& before) {
    LetterBook book(view.root);
    std::vector<LetterEntry> entries;
    std::set<char> taken;
    std::set<std::string> named;
    // One letter per volume and one volume per letter, whatever the file says.
    auto keep = [&](const LetterEntry& entry) {
        if (view.Find(entry.device) != nullptr && !taken.count(entry.letter) && named.insert(entry.device).second) {
            taken.insert(entry.letter);
            entries.push_back(entry);
        }
    };
    if (book.IsOpen()) {
        for (const LetterEntry& entry : book.Entries())
            if (DiskSequence(view, entry.device) == entry.diskseq)
                keep(entry);
    } else {
        for (const Volume& old : before)
            if (old.unusable.empty())
                keep({old.letter, KernelName(old.devicePath), 0});
    }
    std::vector<Volume> volumes;
    std::set<std::string> lettered;
    for (Volume& volume : machine) {
        const std::string name = KernelName(volume.devicePath);
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const LetterEntry& e) { return e.device == name; });
        if (entry != entries.end()) {
            volume.letter = entry->letter;
        } else if ((volume.letter = FirstFreeLetter(taken)) != 0) {
            taken.insert(volume.letter);
            entries.push_back({volume.letter, name, DiskSequence(view, name)});
        }
        if (volume.letter != 0) {
            lettered.insert(name);
            volumes.push_back(std::move(volume));
        }
    }
    for (const LetterEntry& entry : entries) {
        if (lettered.count(entry.device) != 0 || !book.IsOpen())
            continue;
        const BlockDevice* device = view.Find(entry.device);
        volumes.push_back(Volume{entry.letter, UnderRoot(view.root, "/dev/" + entry.device), {},
                                 WhyNotUsable(view, device->disk.empty() ? device->name : device->disk)});
    }
    book.Entries() = entries;
    book.Save();
    return volumes;
}


} // namespace platform::storage

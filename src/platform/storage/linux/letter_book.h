// Where the machine remembers its drive letters: one book for every process
// and every user, /run/strovane/letters, in memory only (empty after a
// restart, as no card is plugged in yet). Each line is one letter: "E
// loop3p1 57", the letter, the volume's kernel name and the disk sequence
// number of the medium, which the kernel numbers anew for every card
// inserted and every loop device attached.
//
// The book belongs to the owner of the machine's root directory (root), who
// alone writes it; every other user reads it and writes nothing, so that no
// user decides which card a letter names for root. The book is used only
// where its folder is a real folder (never a symbolic link, which is not
// followed) owned by that owner and writable by no one else, and the book a
// regular file of the same kind; otherwise no process uses it, and says why
// on standard error. Root makes the folder 0755 and the book 0644 whatever
// the umask, so that every user can read them. A writer takes a lock only
// writers can open (readers cannot hold it against them) and replaces the
// book whole through a rename, so a reader sees the book before or after a
// change, never half of one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::storage {

struct LetterEntry {
    char letter = 0;
    std::string device;         // the volume's kernel name
    std::uint64_t diskseq = 0;  // of the disk it lies on
    bool operator==(const LetterEntry&) const = default;
};

class LetterBook {
public:
    // The book of the machine below root ("/", or a test's fake tree): read,
    // and for its owner locked against other writers until the object goes.
    explicit LetterBook(const std::string& root);
    ~LetterBook();
    LetterBook(const LetterBook&) = delete;
    LetterBook& operator=(const LetterBook&) = delete;

    // The letters the book holds; none where there is no book (yet) or it
    // is not used.
    const std::vector<LetterEntry>& Entries() const { return m_entries; }
    // Makes entries the book, where this process writes it; nothing else.
    void Save(const std::vector<LetterEntry>& entries);

private:
    void Refuse(const std::string& why);

    std::string m_folderPath;
    int m_folder = -1;  // the checked folder, where the book is used
    int m_lock = -1;    // writers only
    std::vector<LetterEntry> m_entries;
};

} // namespace platform::storage

// A letter names one card: the machine's book of which card volume each
// drive letter names. A letter, once given, names its volume for as long as
// the card stays plugged in, in every process of the machine (the window,
// any number of command lines): inserting, removing, mounting or unmounting
// another card never moves it, and a volume that becomes unusable (mounted
// by the system, say) keeps its letter, which then refuses it.
//
// The book is a small text file, one line per letter ("E loop3p1 57": the
// letter, the volume's kernel name, and the disk sequence number of the
// medium, which the kernel numbers anew for every card inserted and every
// loop device attached), read and rewritten under an exclusive BSD lock by
// whichever process reads the drives. It lies in /run/strovane/ (memory
// only, so it is empty after a restart, as no card is plugged in yet),
// or, where the process may not write there (a desktop user), in the user's
// runtime directory; with neither, letters are the process's own.
#pragma once

#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/system_view.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace platform::storage {

struct LetterEntry {
    char letter = 0;
    std::string device;         // the volume's kernel name
    std::uint64_t diskseq = 0;  // of the disk it lies on
};

class LetterBook {
public:
    // The book of the machine below root ("/", or a test's fake tree),
    // opened and locked until the object goes.
    explicit LetterBook(const std::string& root);
    ~LetterBook();
    LetterBook(const LetterBook&) = delete;
    LetterBook& operator=(const LetterBook&) = delete;

    // False where no book could be opened: letters are then the process's own.
    bool IsOpen() const { return m_fd >= 0; }
    std::vector<LetterEntry>& Entries() { return m_entries; }
    // Writes the entries back (still under the lock).
    void Save();

private:
    int m_fd = -1;
    std::vector<LetterEntry> m_entries;
};

// The first letter D to Z not taken; 0 when all are.
char FirstFreeLetter(const std::set<char>& taken);

// Letters of the machine's volumes (usable card volumes, in order), from
// the machine's book: a volume keeps the letter its entry gives it; an entry
// whose volume is still there but unusable keeps its letter too, for a
// volume that says why; an entry whose card went (or whose device now shows
// another medium) is dropped; a new volume takes the first letter free.
// Without a book, volumes keep the letters this process gave them before.
std::vector<Volume> MachineLetters(const SystemView& view, std::vector<Volume> machine,
                                   const std::vector<Volume>& before);

} // namespace platform::storage

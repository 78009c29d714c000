// The drive letters of the machine's card volumes, in one definition that
// every process of every user works out alike at the same moment: root's
// command line, a desktop user's window and any other process give each card
// the same letter, so that a letter read in one of them names the same card
// in another. The letters depend on two things only, both the same for every
// user: the system's block devices (sysfs, readable by all) and the
// machine's letter book (letter_book.h, read by all, written by root alone).
// Nothing a process remembers by itself counts, since another process would
// not know it.
//
// - A volume the book names (same kernel name, same medium) keeps its
//   letter; so does one that is still there but can no longer be used
//   (mounted by the system, say), which then says why. An entry whose card
//   went, or whose device now shows another medium, is dropped.
// - Every other volume takes the first free letter D to Z, in the order the
//   media came in (the kernel's disk sequence number; kernel names, as a
//   person orders them, where the kernel numbers none), then by partition:
//   a card plugged in later never takes a letter from one already in.
// - Root's processes write the outcome to the book, so that from then on a
//   letter stays with its card while the card is plugged in, whatever comes,
//   goes, is mounted or unmounted. Until root has read the drives, there is
//   no book: the letters are still the same in every process, but taking
//   out a card gives the cards that came after it the letters anew.
#pragma once

#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/system_view.h"

#include <set>
#include <vector>

namespace platform::storage {

// The first letter D to Z not taken; 0 when all are.
char FirstFreeLetter(const std::set<char>& taken);

// The machine's card volumes (usable ones) with their letters, and the
// volumes the book names that can no longer be used, each with its reason.
// A volume that finds no free letter is left out.
std::vector<Volume> MachineLetters(const SystemView& view, std::vector<Volume> machine);

} // namespace platform::storage

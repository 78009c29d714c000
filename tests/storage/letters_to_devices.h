// What each letter of a namespace names, as the card-discovery tests compare
// it: the device path below the fake root.
#pragma once

#include "platform/storage/linux/disk_namespace.h"

#include <map>
#include <string>

namespace fake {

inline std::map<char, std::string> LettersToDevices(const platform::storage::DiskNamespace& ns,
                                                    const std::string& root) {
    std::map<char, std::string> letters;
    for (const platform::storage::Volume& volume : ns.Volumes())
        letters[volume.letter] = volume.devicePath.substr(0, root.size()) == root
            ? volume.devicePath.substr(root.size())
            : volume.devicePath;
    return letters;
}

} // namespace fake

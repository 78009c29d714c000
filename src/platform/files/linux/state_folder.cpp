// Root: /var/lib/strovane. Anyone else: $XDG_STATE_HOME/strovane, or
// ~/.local/state/strovane, as the freedesktop base directories have it.
#include "platform/files/state_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::files {

namespace {

std::filesystem::path ProgramFolder() {
    if (::geteuid() == 0)
        return "/var/lib/strovane";
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        return std::filesystem::path(state) / "strovane";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        if (const passwd* user = ::getpwuid(::geteuid()))
            home = user->pw_dir;
    return home == nullptr ? std::filesystem::path() : std::filesystem::path(home) / ".local/state/strovane";
}

// Makes each missing folder of path with mode 0700; an existing one must be
// a real folder (not a link) owned by this user.
bool MakeFolders(const std::filesystem::path& path, std::string* why) {
    std::filesystem::path made;
    for (const std::filesystem::path& part : path) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            *why = made.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat folder {};
    if (::lstat(path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != ::geteuid()) {
        *why = path.string() + " is not a folder of this user's own";
        return false;
    }
    return true;
}

} // namespace

std::filesystem::path StateFolder(const std::string& name, std::string* why) {
    const std::filesystem::path program = ProgramFolder();
    if (program.empty()) {
        *why = "this user has no home folder";
        return {};
    }
    const std::filesystem::path folder = program / name;
    return MakeFolders(folder, why) ? folder : std::filesystem::path();
}

} // namespace platform::files

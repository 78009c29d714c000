// The file that carries the dialog's settings into the program started
// again with the rights of an administrator. The program that asks for the
// restart makes a folder of its own under the user's temporary folder,
// named "strovane-restart-" and a random token of 32 hex digits that no
// folder had before, writes "settings.dat" in it and ends the file with the
// token. The new program, which runs with rights the first one lacked,
// deletes nothing but such a file: named so, with the token of its folder's
// name at its end, neither it nor its folder a reparse point (a link that
// would lead the deletion elsewhere), the file known by no other name (a
// hard link to another file), and the very file it read. Any other path is
// never written or deleted.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::process {

// The first program's side: the restart's folder, made when the object is.
class NewRestartFile {
public:
    NewRestartFile();
    // The file to write, in the new folder; empty when no folder could be made.
    const std::u16string& Path() const { return m_path; }
    // Once the file is written: ends it with the folder's token. False when
    // the file cannot be written.
    bool Seal();
    // The restart did not happen: the file and its folder go.
    void Remove();

private:
    std::u16string m_path;
    std::string m_token;
};

// The new program's side: the file its command line names, opened and
// checked when the object is, and held open so that it stays the file
// checked until it is deleted or the object goes.
class RestartFile {
public:
    explicit RestartFile(const std::u16string& path);
    ~RestartFile();
    RestartFile(const RestartFile&) = delete;
    RestartFile& operator=(const RestartFile&) = delete;

    // Whether the path names a restart's file, as above, that could be read.
    bool Own() const { return m_file != nullptr; }
    // What the first program wrote, without the token (Own only).
    const std::vector<std::uint8_t>& Content() const { return m_content; }
    // Writes bytes over the start of the content; false when it cannot.
    bool Overwrite(std::span<const std::uint8_t> bytes);
    // Deletes the file, and then its folder when that holds nothing else.
    void Delete();

private:
    void Close();
    std::u16string m_path;
    // Held without sharing deletion, so that neither can be renamed or
    // replaced while held; the file is held without sharing writes too.
    HANDLE m_folder = nullptr;
    HANDLE m_file = nullptr;
    BY_HANDLE_FILE_INFORMATION m_checked{};  // the file as it was checked
    std::vector<std::uint8_t> m_content;
};

} // namespace platform::process

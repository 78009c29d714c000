#include "platform/process/win32/restart_file.h"

#include <bcrypt.h>

#include <algorithm>
#include <filesystem>
#include <optional>

namespace platform::process {
namespace {

constexpr std::u16string_view kFolderPrefix = u"strovane-restart-";
constexpr std::u16string_view kFileName = u"settings.dat";
constexpr std::size_t kTokenBytes = 16;
constexpr std::size_t kTokenDigits = 2 * kTokenBytes;
// The settings and the card they name take a few KiB; a file much larger
// than that was not written for a restart.
constexpr std::size_t kMostContent = 64 * 1024;

// Fresh random digits from the system's generator; empty when it fails.
std::string NewToken() {
    unsigned char random[kTokenBytes];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : random) {
        token += kDigits[byte >> 4];
        token += kDigits[byte & 0xF];
    }
    return token;
}

// The token a restart folder's name holds; empty for any other name.
std::string TokenOfFolder(const std::u16string& name) {
    if (name.size() != kFolderPrefix.size() + kTokenDigits || !name.starts_with(kFolderPrefix))
        return {};
    std::string token;
    for (const char16_t c : name.substr(kFolderPrefix.size())) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return {};
        token += static_cast<char>(c);
    }
    return token;
}

// Opened as it is, not as a reparse point leads: a link is then seen as a
// link, and refused.
HANDLE OpenNoFollow(const std::filesystem::path& path, DWORD access, DWORD share, DWORD flags) {
    const HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                      flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

std::optional<BY_HANDLE_FILE_INFORMATION> InformationOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information))
        return std::nullopt;
    return information;
}

bool IsReparsePoint(const BY_HANDLE_FILE_INFORMATION& information) {
    return (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// A file that is itself and nothing else: no directory, no reparse point,
// no other name.
bool PlainFile(const BY_HANDLE_FILE_INFORMATION& information) {
    return !IsReparsePoint(information) && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           information.nNumberOfLinks == 1;
}

bool DeleteOnClose(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

bool ReadAll(HANDLE file, std::vector<std::uint8_t>& bytes) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart < static_cast<LONGLONG>(kTokenDigits) ||
        size.QuadPart > static_cast<LONGLONG>(kMostContent + kTokenDigits))
        return false;
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    return ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size();
}

} // namespace

NewRestartFile::NewRestartFile() : m_token(NewToken()) {
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (m_token.empty() || error)
        return;
    const std::filesystem::path folder =
        temporary / (std::u16string(kFolderPrefix) + std::u16string(m_token.begin(), m_token.end()));
    // Fails when anything already has the name: the folder is this
    // program's own, and empty.
    if (!CreateDirectoryW(folder.c_str(), nullptr))
        return;
    m_path = (folder / kFileName).u16string();
}

bool NewRestartFile::Seal() {
    const HANDLE file = CreateFileW(AsWide(m_path.c_str()), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool sealed = WriteFile(file, m_token.data(), static_cast<DWORD>(m_token.size()), &written, nullptr) &&
                        written == m_token.size();
    CloseHandle(file);
    return sealed;
}

void NewRestartFile::Remove() {
    const std::filesystem::path file(m_path);
    std::error_code error;
    std::filesystem::remove(file, error);
    std::filesystem::remove(file.parent_path(), error);
}

RestartFile::RestartFile(const std::u16string& path) : m_path(path) {
    const std::filesystem::path file(path);
    const std::filesystem::path folder = file.parent_path();
    const std::string token = TokenOfFolder(folder.filename().u16string());
    if (!file.is_absolute() || file.filename().u16string() != kFileName || token.empty())
        return;
    m_folder = OpenNoFollow(folder, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            FILE_FLAG_BACKUP_SEMANTICS);
    const auto folderInformation = m_folder ? InformationOf(m_folder) : std::nullopt;
    if (!folderInformation || IsReparsePoint(*folderInformation) ||
        (folderInformation->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        Close();
        return;
    }
    // Others may read it meanwhile (the dialog's loading does), but not
    // change, rename or delete it.
    m_file = OpenNoFollow(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0);
    const auto fileInformation = m_file ? InformationOf(m_file) : std::nullopt;
    std::vector<std::uint8_t> bytes;
    if (!fileInformation || !PlainFile(*fileInformation) || !ReadAll(m_file, bytes) ||
        !std::equal(token.begin(), token.end(), bytes.end() - static_cast<std::ptrdiff_t>(kTokenDigits))) {
        Close();
        return;
    }
    m_checked = *fileInformation;
    bytes.resize(bytes.size() - kTokenDigits);
    m_content = std::move(bytes);
}

RestartFile::~RestartFile() { Close(); }

bool RestartFile::Overwrite(std::span<const std::uint8_t> bytes) {
    if (!Own() || bytes.size() > m_content.size() || SetFilePointer(m_file, 0, nullptr, FILE_BEGIN) != 0)
        return false;
    DWORD written = 0;
    if (!WriteFile(m_file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        return false;
    std::copy(bytes.begin(), bytes.end(), m_content.begin());
    return true;
}

// The held handle does not share deletion, so the file is opened again to
// be deleted: it must be the one checked, still known by no other name.
void RestartFile::Delete() {
    if (!Own())
        return;
    CloseHandle(m_file);
    m_file = nullptr;
    const HANDLE file = OpenNoFollow(std::filesystem::path(m_path), DELETE | FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (file != nullptr) {
        const auto information = InformationOf(file);
        if (information && PlainFile(*information) && SameFile(*information, m_checked))
            DeleteOnClose(file);
        CloseHandle(file);
    }
    // A folder that still holds anything (the file, while another program
    // has it open) is not deleted.
    DeleteOnClose(m_folder);
    Close();
}

void RestartFile::Close() {
    for (HANDLE* handle : {&m_file, &m_folder}) {
        if (*handle != nullptr)
            CloseHandle(*handle);
        *handle = nullptr;
    }
}

} // namespace platform::process

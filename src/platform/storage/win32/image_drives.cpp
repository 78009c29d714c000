/*
 * Keeps the process's one list of image drives, each a letter from D to Z, an absolute file path
 * and a disk number that no system disk and no other image uses. Resolve maps a "\\?\L:" volume
 * path or a "\\.\PhysicalDriveN" path to its image and says which kind it named. Opened, Forget
 * and Find track the handles opened on images. Each record also stores the file's index and volume
 * serial, so that Find can tell whether a handle value still refers to the same image file.
 */
#include "platform/storage/win32/image_drives.h"

#include "platform/storage/drives.h"
#include "platform/text/wide_format.h"

#include <algorithm>
#include <filesystem>

namespace platform::storage {
namespace {

constexpr char kFirstLetter = 'D';
constexpr char kLastLetter = 'Z';

// Only ASCII a to z change; any other character is returned as it is, so a bad letter still fails
// Add's range check.
char Upper(char letter) { return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter; }

// Folds ASCII letters only, and checks the lengths before comparing any characters.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// Whether the system has a physical disk of this number (the name exists
// for every disk, and asking needs no rights).
bool SystemHasDisk(DWORD number) {
    // QueryDosDeviceW fills target with what the name maps to and returns nonzero only when the
    // name exists.
    wchar_t target[512];
    const std::u16string name = text::Format(u"PhysicalDrive%u", static_cast<unsigned>(number));
    return QueryDosDeviceW(AsWide(name.c_str()), target, 512) != 0;
}

struct FileIdentity {
    std::uint64_t fileId = 0;
    DWORD volumeSerial = 0;
};

// The file index and volume serial together identify a file behind a handle; nullopt when the
// system will not say.
std::optional<FileIdentity> IdentityOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    return FileIdentity{(std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, info.dwVolumeSerialNumber};
}

} // namespace

// A function-local static: one registry for the process, built on the first call.
ImageDrives& ImageDrives::Instance() {
    static ImageDrives drives;
    return drives;
}

// Checks run in order and the first failure's text is returned; on success nothing is returned and
// the drive is appended.
std::string ImageDrives::Add(char letter, const std::u16string& path) {
    const char upper = Upper(letter);
    if (upper < kFirstLetter || upper > kLastLetter)
        return std::string("drive letter must be D to Z, not ") + letter;
    if (const ImageDrive* given = ByLetter(upper))
        return std::string("drive ") + upper + ": is already given to " + text::ToUtf8(given->path);
    const DWORD attributes = GetFileAttributesW(AsWide(path.c_str()));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return text::ToUtf8(path) + ": no such file";
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        return text::ToUtf8(path) + ": not a regular file (a card image file is needed)";
    // When the path cannot be made absolute, the path as given is stored instead (see the push
    // below).
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    // Takes the lowest number from 1 up that no system disk and no image has: with system disks 0
    // and 2 only, the first image gets 1 and the next gets 3.
    DWORD number = 1;
    while (SystemHasDisk(number) ||
           std::any_of(m_drives.begin(), m_drives.end(), [&](const ImageDrive& d) { return d.diskNumber == number; }))
        ++number;
    m_drives.push_back(ImageDrive{upper, error ? path : absolute.u16string(), number});
    return {};
}

// Stored letters are upper case, so comparing against Upper(letter) finds a drive by either case.
const ImageDrive* ImageDrives::ByLetter(char letter) const {
    for (const ImageDrive& drive : m_drives)
        if (drive.letter == Upper(letter))
            return &drive;
    return nullptr;
}

// A volume path is exactly six characters, "\\?\" then a letter then ':', with the letter at index
// 4. Non-ASCII letters are rejected before narrowing to char. A volume-shaped path never falls
// through to the disk check. On that branch, *drive is written even when no image matches (null).
std::optional<ImageHandleKind> ImageDrives::Resolve(std::u16string_view path, const ImageDrive** drive) const {
    constexpr std::u16string_view kVolumePrefix = u"\\\\?\\";
    if (path.size() == kVolumePrefix.size() + 2 && path.starts_with(kVolumePrefix) && path.back() == u':' &&
        path[4] < 0x80) {
        if ((*drive = ByLetter(static_cast<char>(path[4]))))
            return ImageHandleKind::volume;
        return std::nullopt;
    }
    if (const std::optional<DWORD> number = PhysicalDriveNumber(path)) {
        if ((*drive = ByDisk(*number)))
            return ImageHandleKind::disk;
    }
    return std::nullopt;
}

const ImageDrive* ImageDrives::ByDisk(DWORD number) const {
    for (const ImageDrive& drive : m_drives)
        if (drive.diskNumber == number)
            return &drive;
    return nullptr;
}

// Forgetting first leaves one record per handle value when the system hands a value out again.
// When the identity query fails, default ids are stored.
void ImageDrives::Opened(HANDLE handle, ImageHandle record) {
    Forget(handle);
    const auto identity = IdentityOf(handle).value_or(FileIdentity{});
    m_opened.push_back(OpenedHandle{handle, record, identity.fileId, identity.volumeSerial});
}

void ImageDrives::Forget(HANDLE handle) {
    std::erase_if(m_opened, [&](const OpenedHandle& opened) { return opened.handle == handle; });
}

// Only the first record for the handle counts. The file's identity is asked again, and the record
// is returned only while the file index and volume serial still match; otherwise the result is
// null although the record stays.
const ImageHandle* ImageDrives::Find(HANDLE handle) const {
    for (const OpenedHandle& opened : m_opened) {
        if (opened.handle != handle)
            continue;
        const auto identity = IdentityOf(handle);
        const bool same = identity && identity->fileId == opened.fileId && identity->volumeSerial == opened.volumeSerial;
        return same ? &opened.record : nullptr;
    }
    return nullptr;
}

// The prefix matches in either case and at most nine digits are taken, so the value stays below
// 2^32. "\\.\physicaldrive007" gives 7.
std::optional<DWORD> PhysicalDriveNumber(std::u16string_view path) {
    constexpr std::u16string_view kDiskPrefix = u"\\\\.\\PhysicalDrive";
    if (path.size() <= kDiskPrefix.size() || !EqualsIgnoringCase(path.substr(0, kDiskPrefix.size()), kDiskPrefix))
        return std::nullopt;
    const std::u16string_view digits = path.substr(kDiskPrefix.size());
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    DWORD number = 0;
    for (const char16_t c : digits)
        number = number * 10 + static_cast<DWORD>(c - u'0');
    return number;
}

// Converts the UTF-8 path to UTF-16 and adds it to the process's one registry.
std::string AddImageDrive(char letter, const std::string& path) {
    return ImageDrives::Instance().Add(letter, text::FromUtf8(path));
}

} // namespace platform::storage

// The system's own volume and disk calls: linked into the program and the
// tests that run on the system's calls; the tests that stand a recording
// system in their place link theirs instead (tests/win32).
#include "platform/storage/win32/system_calls.h"

namespace platform::storage {
namespace {

// A null OVERLAPPED makes each device call synchronous.
constexpr OVERLAPPED* kNoOverlap = nullptr;

// Volume names from the volume enumeration end in a backslash; one is dropped so names take the
// form VolumeExtent uses.
std::u16string WithoutTrailingBackslash(const wchar_t* name) {
    std::u16string text(AsUtf16(name));
    if (!text.empty() && text.back() == u'\\')
        text.pop_back();
    return text;
}

// Each override forwards to the Win32 call of the same purpose.
class WindowsCalls final : public SystemCalls {
public:
    // The do-while records the first name before asking for the next; the list ends at the first
    // failed FindNextVolumeW, and is empty when enumeration cannot start.
    std::vector<std::u16string> VolumeNames() override {
        std::vector<std::u16string> names;
        wchar_t name[MAX_PATH];
        const HANDLE find = ::FindFirstVolumeW(name, MAX_PATH);
        if (find == INVALID_HANDLE_VALUE)
            return names;
        do
            names.push_back(WithoutTrailingBackslash(name));
        while (::FindNextVolumeW(find, name, MAX_PATH));
        ::FindVolumeClose(find);
        return names;
    }
    // The call returns the length without terminator when the path fits, or the size needed with
    // terminator when it does not. A 300-character path in a 260 buffer returns 301; the buffer
    // grows to 301, the retry returns 300 and the string is trimmed to 300.
    std::u16string WindowsVolume() override {
        std::u16string windows(MAX_PATH, u'\0');
        for (;;) {
            const UINT length = ::GetSystemWindowsDirectoryW(AsWide(windows.data()), static_cast<UINT>(windows.size()));
            if (length == 0)
                return {};
            if (length < windows.size()) {
                windows.resize(length);
                break;
            }
            windows.resize(length);
        }
        // Resolves the directory to the root of its volume, then that root to the volume's name;
        // either failure gives an empty name.
        std::u16string mountPoint(windows.size() + 2, u'\0');
        wchar_t volume[MAX_PATH];
        if (!::GetVolumePathNameW(AsWide(windows.c_str()), AsWide(mountPoint.data()),
                                  static_cast<DWORD>(mountPoint.size())) ||
            !::GetVolumeNameForVolumeMountPointW(AsWide(mountPoint.c_str()), volume, MAX_PATH))
            return {};
        return WithoutTrailingBackslash(volume);
    }
    std::u16string MountPoints(const std::u16string& volume) override {
        const std::u16string name = volume + u'\\';
        std::u16string paths(64, u'\0');
        DWORD needed = 0;
        while (!::GetVolumePathNamesForVolumeNameW(AsWide(name.c_str()), AsWide(paths.data()),
                                                   static_cast<DWORD>(paths.size()), &needed)) {
            if (::GetLastError() != ERROR_MORE_DATA || needed <= paths.size())
                return {};
            paths.resize(needed);
        }
        // A list of names, each ended by a NUL, the list by another.
        std::u16string joined;
        // Stops at the empty name that ends the list, or at the end of the buffer.
        for (std::size_t at = 0; at < paths.size() && paths[at] != u'\0';) {
            const std::size_t end = paths.find(u'\0', at);
            joined += (joined.empty() ? u"" : u" ") + paths.substr(at, end - at);
            at = end + 1;
        }
        return joined;
    }
    // GetDriveTypeW takes a root such as "E:\".
    UINT DriveType(char letter) override {
        const char16_t root[] = {static_cast<char16_t>(letter), u':', u'\\', 0};
        return ::GetDriveTypeW(AsWide(root));
    }
    // Sharing reads and writes lets this open coexist with other handles on the same volume or
    // disk; OPEN_EXISTING never creates a file.
    HANDLE Open(const std::u16string& path, DWORD access, DWORD flags) override {
        return ::CreateFileW(AsWide(path.c_str()), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             flags, nullptr);
    }
    // Callers may pass a null count; a local then receives the byte count.
    BOOL Control(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override {
        DWORD ignored = 0;
        return ::DeviceIoControl(device, code, const_cast<void*>(in), inSize, out, outSize,
                                 returned ? returned : &ignored, kNoOverlap);
    }
    BOOL Flush(HANDLE handle) override { return ::FlushFileBuffers(handle); }
    void Close(HANDLE handle) override { ::CloseHandle(handle); }
    // False when the process token cannot be opened or queried; the token is closed once it was
    // opened.
    bool Elevated() override {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            return false;
        TOKEN_ELEVATION elevation{};
        DWORD size = 0;
        const bool elevated =
            ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated;
        ::CloseHandle(token);
        return elevated;
    }
    void Wait(DWORD milliseconds) override { ::Sleep(milliseconds); }
};

} // namespace

// One instance serves the whole process.
SystemCalls& Windows() {
    static WindowsCalls calls;
    return calls;
}

} // namespace platform::storage

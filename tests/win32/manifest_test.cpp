// The program's manifest: no elevation, the common controls of version 6
// for any processor, which the system must then actually have given it,
// DPI awareness and long paths.
#include "platform/resources/resources.h"
#include "platform/uiservices/ui_services.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace res = platform::resources;

namespace {

std::string ManifestText() {
    const auto bytes = res::Find(res::ResId::Of(res::RT_MANIFEST), res::ResId::Of(1));
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

} // namespace

TEST(WindowsManifest, CommonControlsForAnyProcessorWithoutElevation) {
    const std::string manifest = ManifestText();
    ASSERT_FALSE(manifest.empty());
    EXPECT_NE(manifest.find(R"(level="asInvoker")"), std::string::npos);
    EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls")"), std::string::npos);
    // A 64-bit program that asks for the 32-bit ("x86") assembly does not start.
    EXPECT_NE(manifest.find(R"(processorArchitecture="*")"), std::string::npos);
    EXPECT_EQ(manifest.find(R"(processorArchitecture="x86")"), std::string::npos);
}

// Sharp on a scaled display: aware of each monitor's DPI where Windows 10
// knows how (version 2), else of the system's DPI (Windows 7 and 8); and
// paths longer than MAX_PATH.
TEST(WindowsManifest, DpiAwarenessAndLongPaths) {
    const std::string manifest = ManifestText();
    for (const char* entry : {
             R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>)",
             R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, system</dpiAwareness>)",
             R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)",
         })
        EXPECT_NE(manifest.find(entry), std::string::npos) << entry;
    EXPECT_NE(manifest.find(R"(<application xmlns="urn:schemas-microsoft-com:asm.v3">)"), std::string::npos);
}

// The system read the awareness from the manifest: the process is aware of
// the DPI before any code of its own ran.
TEST(WindowsManifest, TheSystemMadeTheProgramDpiAware) {
    // By value: the build targets Windows 7, whose headers do not have them.
    using Context = HANDLE;
    enum Awareness { kSystemAware = 1, kPerMonitorAware = 2 };
    using GetContext = Context(WINAPI*)();
    using GetAwareness = int(WINAPI*)(Context);
    const HMODULE user = GetModuleHandleW(L"user32.dll");
    const auto context = reinterpret_cast<GetContext>(
        reinterpret_cast<void*>(GetProcAddress(user, "GetThreadDpiAwarenessContext")));
    const auto awareness = reinterpret_cast<GetAwareness>(
        reinterpret_cast<void*>(GetProcAddress(user, "GetAwarenessFromDpiAwarenessContext")));
    if (context == nullptr || awareness == nullptr)
        GTEST_SKIP() << "this system has no DPI awareness contexts (before Windows 10)";
    const int got = awareness(context());
    EXPECT_TRUE(got == kPerMonitorAware || got == kSystemAware) << "awareness " << got;
}

// The system resolves the dependency to the side-by-side assembly of
// version 6; without it (or with one for another processor) the program
// gets the system folder's version 5, or on Windows does not start at all.
TEST(WindowsManifest, TheSystemGaveTheProgramCommonControlsSix) {
    INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&init));
    const HMODULE controls = GetModuleHandleW(L"comctl32.dll");
    ASSERT_NE(controls, nullptr);
    wchar_t path[MAX_PATH] = {};
    ASSERT_NE(GetModuleFileNameW(controls, path, MAX_PATH), 0u);
    std::string loaded;
    for (const wchar_t* c = path; *c; ++c)
        loaded.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c < 0x80 ? *c : '?'))));
    EXPECT_NE(loaded.find("\\winsxs\\"), std::string::npos) << loaded;
    EXPECT_NE(loaded.find("microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::string::npos) << loaded;
}

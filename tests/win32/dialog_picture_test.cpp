// The main dialog as the system draws it: with each list item chosen in
// turn, every label and every list item fits its control, measured with the
// controls' own fonts; the dialog is laid out for the display's DPI (the
// program is DPI-aware, so nothing is stretched) with its icons whole. With
// STROVANE_DIALOG_PICTURE set to a file name, the dialog as it opens is
// shown, copied from the screen and saved there as PNG
// (tools/dialog_pictures.sh makes docs/dialog-windows*.png so, under wine on
// a virtual X screen, at 96, 144 and 192 DPI). STROVANE_EXPECTED_DPI names
// the DPI the wine prefix was given (tests/win32/dialog_dpi_test.sh).
#include "platform/classlib/win32/fit_texts.h"
#include "ui/AboutDlg.h"
#include "ui/VEXODlg.h"

#include <gtest/gtest.h>
#include <wincodec.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using platform::classlib::MeasureLabel;
using platform::classlib::MeasureListItem;
using platform::classlib::TextFit;

// The identifiers by value: the import library's data symbols do not link
// statically.
constexpr GUID kImagingFactory = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr GUID kPngFormat = {0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};

std::wstring ClassOf(HWND window) {
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    return name;
}

bool Shown(HWND window) { return GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE; }

template <typename T>
void Release(T*& object) {
    if (object)
        object->Release();
    object = nullptr;
}

bool SavePng(HBITMAP bitmap, const std::wstring& path) {
    IWICImagingFactory* factory = nullptr;
    IWICBitmap* source = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    const bool saved =
        SUCCEEDED(CoCreateInstance(kImagingFactory, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWICImagingFactory),
                                   reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha, &source)) &&
        SUCCEEDED(factory->CreateStream(&stream)) && SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(kPngFormat, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
        SUCCEEDED(frame->WriteSource(source, nullptr)) && SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    Release(frame);
    Release(encoder);
    Release(stream);
    Release(source);
    Release(factory);
    return saved;
}

class DialogPicture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&init);
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    }
    void Check(HWND control, const std::wstring& what, const TextFit& fit) {
        if (fit.need > fit.room)
            misfits += "control " + std::to_string(GetDlgCtrlID(control)) + ": \"" +
                       std::string(what.begin(), what.end()) + "\" needs " + std::to_string(fit.need) + " px, has " +
                       std::to_string(fit.room) + "\n";
    }
    CVEXODlg dialog;
    std::string misfits;
};

TEST_F(DialogPicture, EveryShownTextFitsItsControl) {
    ASSERT_TRUE(dialog.Create(IDD_VEXO_DIALOG));
    const HWND window = dialog.GetSafeHwnd();
    for (HWND control = GetWindow(window, GW_CHILD); control; control = GetWindow(control, GW_HWNDNEXT)) {
        if (!Shown(control))
            continue;
        wchar_t text[64] = {};
        GetWindowTextW(control, text, 64);
        if (lstrcmpiW(ClassOf(control).c_str(), WC_STATICW) == 0) {
            Check(control, text, MeasureLabel(control));
        } else if (lstrcmpiW(ClassOf(control).c_str(), WC_COMBOBOXW) == 0) {
            const int chosen = static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0));
            const int count = static_cast<int>(SendMessageW(control, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < count; ++i) {
                SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                wchar_t item[16] = {};
                SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
                Check(control, item, MeasureListItem(control, i));
            }
            SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
        }
    }
    EXPECT_TRUE(misfits.empty()) << misfits;

    const char* picture = std::getenv("STROVANE_DIALOG_PICTURE");
    if (!picture)
        return;
    // The dialog as the window system shows it on screen.
    ShowWindow(window, SW_SHOW);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT client{};
    GetClientRect(window, &client);
    const HDC shown = GetDC(window);
    const HDC dc = CreateCompatibleDC(shown);
    const HBITMAP bitmap = CreateCompatibleBitmap(shown, client.right, client.bottom);
    const HGDIOBJ previous = SelectObject(dc, bitmap);
    BitBlt(dc, 0, 0, client.right, client.bottom, shown, 0, 0, SRCCOPY);
    SelectObject(dc, previous);
    DeleteDC(dc);
    ReleaseDC(window, shown);
    const std::string path(picture);
    EXPECT_TRUE(SavePng(bitmap, std::wstring(path.begin(), path.end())));
    DeleteObject(bitmap);
}

// The DPI the system lays the window out for; 96 where it cannot say.
UINT DpiOf(HWND window) {
    using GetDpi = UINT(WINAPI*)(HWND);
    const auto dpiFor = reinterpret_cast<GetDpi>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return dpiFor ? dpiFor(window) : 96;
}

SIZE IconSize(HICON icon) {
    ICONINFO info{};
    BITMAP bitmap{};
    if (!GetIconInfo(icon, &info))
        return {};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    const SIZE size{bitmap.bmWidth, info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2};
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return size;
}

bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The dialog is laid out for the display's DPI, and the icons are whole:
// the window's own at the system's icon size for that DPI, and the About
// box's inside its box and its window.
TEST_F(DialogPicture, LaidOutForTheDisplayDpiWithItsIconsWhole) {
    ASSERT_TRUE(dialog.Create(IDD_VEXO_DIALOG));
    const HWND window = dialog.GetSafeHwnd();
    const UINT dpi = DpiOf(window);
    if (const char* expected = std::getenv("STROVANE_EXPECTED_DPI")) {
        EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(expected)));
    }
    // Dialog units follow the font, which follows the DPI: a box of the
    // template is wider at 192 DPI than at 96.
    RECT unit{0, 0, 100, 8};
    MapDialogRect(window, &unit);
    EXPECT_GE(unit.right, static_cast<LONG>(100 * dpi / 96 * 1.2)) << "100 dialog units are " << unit.right << " px";

    const auto bigIcon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0));
    ASSERT_NE(bigIcon, nullptr);
    const SIZE big = IconSize(bigIcon);
    EXPECT_GT(big.cx, 0);
    EXPECT_EQ(big.cx, big.cy);

    CAboutDlg about;
    ASSERT_TRUE(about.Create(IDD_ABOUTBOX));
    RECT client{};
    GetClientRect(about.GetSafeHwnd(), &client);
    int icons = 0;
    for (HWND control = GetWindow(about.GetSafeHwnd(), GW_CHILD); control; control = GetWindow(control, GW_HWNDNEXT)) {
        if ((GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
            continue;
        ++icons;
        RECT box{};
        GetWindowRect(control, &box);
        MapWindowPoints(nullptr, about.GetSafeHwnd(), reinterpret_cast<POINT*>(&box), 2);
        EXPECT_TRUE(Inside(box, client));
        const SIZE icon = IconSize(reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0)));
        EXPECT_GT(icon.cx, 0);
        EXPECT_LE(icon.cx, box.right - box.left);
        EXPECT_LE(icon.cy, box.bottom - box.top);
    }
    EXPECT_EQ(icons, 1);
}

} // namespace

// The download dialog of every language, made from the program's own resource script
// (linked into this test) with the longest texts it shows: every text fits its
// control in the dialog's font under Wine; the same for the window of a release
// switch. A screenshot of each language is kept next to the program
// (quellwind-dialog-LANGUAGE.bmp, quellwind-switch-LANGUAGE.bmp) to be looked at.
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/Strings.h"
#include "programs/windows/DialogBanner.h"
#include "programs/windows/DialogResources.h"
#include "programs/windows/WinSwitchProgress.h"
#include "tests/win-e2e/E2EFixtures.h"
#include "tests/win-e2e/ProgramDriver.h"

namespace qw::e2e {
namespace {

using namespace resources;
constexpr int kDialogTemplate = kDownloadDialog;

struct Language {
    const char* code;
    LANGID id;
};

// The languages of the resource script: English with its own sublanguage, the
// translations as neutral ones.
const Language kLanguages[] = {{"en", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)},
                               {"pl", MAKELANGID(LANG_POLISH, SUBLANG_NEUTRAL)},
                               {"de", MAKELANGID(LANG_GERMAN, SUBLANG_NEUTRAL)},
                               {"ru", MAKELANGID(LANG_RUSSIAN, SUBLANG_NEUTRAL)}};

std::wstring wide(const std::string& text) {
    std::wstring out(text.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      out.data(), static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::string utf8(const std::wstring& text) {
    std::string out(text.size() * 3, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// String `id` of one language's string table, read from the resource itself: the
// loader would pick the language of the user, not the one asked for.
std::string stringIn(LANGID language, unsigned id) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC block = FindResourceExW(module, MAKEINTRESOURCEW(6) /* RT_STRING */,
                                  MAKEINTRESOURCEW(id / 16 + 1), language);
    if (!block) return std::string();
    const auto* data = static_cast<const WCHAR*>(LockResource(LoadResource(module, block)));
    // A block holds 16 strings, each a length followed by that many UTF-16 units.
    for (unsigned i = 0; i < id % 16; ++i) data += 1 + *data;
    return utf8(std::wstring(data + 1, *data));
}

INT_PTR CALLBACK quietDialog(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

void pumpMessages() {
    MSG message;
    for (int round = 0; round < 20; ++round) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(10);
    }
}

// The width `text` takes in the control's font, against the control's client width.
struct Fit {
    int needed;
    int available;
};

Fit measure(HWND control) {
    RECT box{};
    GetClientRect(control, &box);
    WCHAR text[512] = L"";
    const int length = GetWindowTextW(control, text, 512);
    HDC dc = GetDC(control);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, length, &extent);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return {extent.cx, box.right};
}

class DialogLanguages : public ::testing::TestWithParam<Language> {};

TEST_P(DialogLanguages, EveryTextFitsItsControl) {
    if (!hasXDisplay()) GTEST_SKIP() << "no X display for the dialogs";
    const Language language = GetParam();
    const auto text = [&](unsigned id, const std::vector<std::string>& args = {}) {
        return formatMessage(stringIn(language.id, id), args);
    };
    ASSERT_EQ(text(IDS_APP_TITLE), "Quellwind") << "no string table for " << language.code;

    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(5) /* RT_DIALOG */,
                                  MAKEINTRESOURCEW(kDialogTemplate), language.id);
    ASSERT_TRUE(found) << "no dialog for " << language.code;
    const auto* dialogTemplate =
        static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(module, found)));
    HWND dialog = CreateDialogIndirectParamW(module, dialogTemplate, nullptr, quietDialog, 0);
    ASSERT_TRUE(dialog);
    DialogBanner banner;
    banner.fit(dialog, kBanner, kBannerBitmap, kBannerHeightDlu);

    // The longest texts the dialog shows for a file of up to 4 GB, a time left under
    // 100 minutes and a rate under 100 MB a second, with a usual server name.
    const std::string point = text(IDS_DECIMAL_POINT);
    const std::string megabytes = text(IDS_MEGABYTES, {"4095" + point + "99"});
    const std::string amount = text(IDS_AMOUNT_OF_TOTAL, {megabytes, megabytes});
    const std::string timeLeft =
        text(IDS_TIME_LEFT_LINE, {text(IDS_MINUTES_SECONDS, {"99", "59"}), amount});
    const std::string rate = std::max(
        text(IDS_KILOBYTES_PER_SECOND, {"99999"}), text(IDS_BYTES_PER_SECOND, {"1023"}),
        [](const std::string& a, const std::string& b) { return wide(a).size() < wide(b).size(); });
    const std::string server = "updates.example.org";
    const std::vector<std::string> statuses = {text(IDS_RESOLVING_NAME, {server}),
                                               text(IDS_RESOLVED_NAME, {"255.255.255.255"}),
                                               text(IDS_CONNECTING_TO, {"255.255.255.255"}),
                                               text(IDS_CONNECTED_TO, {"255.255.255.255"}),
                                               text(IDS_GETTING_FILE_INFO),
                                               text(IDS_RETRIEVING_FILE),
                                               text(IDS_NOT_MODIFIED),
                                               text(IDS_RESUMING, {megabytes}),
                                               text(IDS_SERVER_BUSY, {"60"}),
                                               text(IDS_TRYING_MIRROR, {server}),
                                               text(IDS_DELTA_REUSING, {"1023.9 MB", "1024.0 MB"}),
                                               text(IDS_ABORTING)};
    SetWindowTextW(dialog,
                   wide(text(IDS_PERCENT_CAPTION, {"Quellwind - 99", "index.idx"})).c_str());
    SetDlgItemTextW(dialog, kSourceLine,
                    wide(text(IDS_SOURCE_LINE, {"dm_ruins.mpk", server})).c_str());
    SetDlgItemTextW(dialog, kTimeLeftLine, wide(timeLeft).c_str());
    SetDlgItemTextW(dialog, kRateLine, wide(rate).c_str());

    for (const std::string& status : statuses) {
        SetDlgItemTextW(dialog, kStatusLine, wide(status).c_str());
        const Fit fit = measure(GetDlgItem(dialog, kStatusLine));
        EXPECT_LE(fit.needed, fit.available) << language.code << ": status " << status;
    }
    // Every text control and the button, with the texts above (the last status stays).
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        WCHAR kind[32] = L"";
        GetClassNameW(child, kind, 32);
        const bool button = lstrcmpiW(kind, L"Button") == 0;
        if (!button && lstrcmpiW(kind, L"Static") != 0) continue;
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP && !button) continue;
        Fit fit = measure(child);
        if (button) fit.available -= 2 * GetSystemMetrics(SM_CXEDGE) + 4;  // frame and focus
        WCHAR shown[512] = L"";
        GetWindowTextW(child, shown, 512);
        EXPECT_LE(fit.needed, fit.available) << language.code << ": '" << utf8(shown) << "' needs "
                                             << fit.needed << " of " << fit.available << " pixels";
    }

    ShowWindow(dialog, SW_SHOWNORMAL);
    SetWindowPos(dialog, HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE);
    UpdateWindow(dialog);
    pumpMessages();
    EXPECT_TRUE(saveScreenshot(
        dialog, std::string(QW_E2E_SHOT_DIR) + "/quellwind-dialog-" + language.code + ".bmp"));
    DestroyWindow(dialog);
}

// A release switch that lasts shows its own window: its line whole (a release named
// by its date and time, ten thousand files), the bar at the step reached, and the window
// gone at the end; one that is over before the wait shows none.
TEST_P(DialogLanguages, TheSwitchWindowShowsItsLineAndStepsAndGoesAtTheEnd) {
    if (!hasXDisplay()) GTEST_SKIP() << "no X display for the dialogs";
    const Language language = GetParam();
    const std::string line =
        formatMessage(stringIn(language.id, IDS_SWITCH_RUNNING), {"20270101000000", "10000"});
    ASSERT_FALSE(line.empty());
    {
        WinSwitchProgress quick(std::chrono::hours(1));
        quick.started(line);
        for (std::size_t step = 1; step <= 20000; step += 1000) quick.advanced(step, 20000);
        EXPECT_EQ(quick.window(), nullptr);
        quick.ended();
    }
    WinSwitchProgress progress(std::chrono::milliseconds(0));
    progress.started(line);
    progress.advanced(1, 20000);
    const HWND window = progress.window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(IsWindowVisible(window));
    progress.advanced(15000, 20000);
    EXPECT_EQ(SendDlgItemMessageW(window, kProgressBar, PBM_GETPOS, 0, 0), 15000);
    WCHAR shown[512] = L"";
    GetDlgItemTextW(window, kStatusLine, shown, 512);
    EXPECT_EQ(utf8(shown), line);
    const Fit fit = measure(GetDlgItem(window, kStatusLine));
    EXPECT_LE(fit.needed, fit.available) << language.code << ": '" << line << "'";
    GetWindowTextW(window, shown, 512);
    EXPECT_EQ(utf8(shown), "Quellwind");
    SetWindowPos(window, HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE);
    pumpMessages();
    EXPECT_TRUE(saveScreenshot(
        window, std::string(QW_E2E_SHOT_DIR) + "/quellwind-switch-" + language.code + ".bmp"));
    progress.ended();
    EXPECT_FALSE(IsWindow(window));
}

INSTANTIATE_TEST_SUITE_P(EachLanguage, DialogLanguages, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             return std::string(info.param.code);
                         });

}  // namespace
}  // namespace qw::e2e

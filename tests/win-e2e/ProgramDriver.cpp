/*
 * Starts the program under test as a separate process and works its windows from outside.
 * ProgramRun holds the process handle and id; its window searches poll through waitFor and accept
 * only visible windows of that process. The free functions then take the window handles found and
 * read texts, press buttons, measure labels or capture pixels. Text is read by messages with a
 * time limit, so a hung program cannot block the tests for good.
 */
#include "tests/win-e2e/ProgramDriver.h"

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/win32/WideText.h"

namespace qw::e2e {

bool waitFor(const std::function<bool()>& probe, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The probe runs before the deadline is checked, so a zero timeout still probes once, and
        // a last probe follows the final sleep.
        if (probe()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
}

ProgramRun::ProgramRun(const std::string& program, const std::string& folder) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const std::wstring wideProgram = win32::toWide(program);
    // CreateProcessW may write into its command line, so this must be a modifiable buffer. The
    // quotes keep a path with spaces together as the first argument.
    std::wstring commandLine = L"\"" + wideProgram + L"\"";
    if (CreateProcessW(wideProgram.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       win32::toWide(folder).c_str(), &startup, &info)) {
        CloseHandle(info.hThread);
        // The open handle also keeps the process id from being reused, which the window search
        // relies on. If the start fails, process_ stays null and the other methods report a
        // program that is not running.
        process_ = info.hProcess;
        processId_ = info.dwProcessId;
    }
}

ProgramRun::~ProgramRun() {
    if (!process_) return;
    // A run that a failed check left behind must not outlive the test.
    if (running()) {
        TerminateProcess(process_, 99);
        // TerminateProcess only begins the ending; the wait lets the process be gone before the
        // next test uses its files.
        WaitForSingleObject(process_, 10000);
    }
    CloseHandle(process_);
}

bool ProgramRun::running() const {
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

int ProgramRun::waitExit(std::chrono::milliseconds timeout) {
    if (!process_) return -1;
    // A timeout leaves the program running; the destructor ends it if nothing else does.
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}

HWND ProgramRun::findWindow(const std::function<bool(HWND)>& match,
                            std::chrono::milliseconds timeout) {
    // EnumWindows takes a plain function pointer, so the callback can capture nothing and gets its
    // inputs and result slot through the LPARAM.
    struct Search {
        DWORD processId;
        const std::function<bool(HWND)>* match;
        HWND found;
    } search{processId_, &match, nullptr};
    waitFor(
        [&] {
            EnumWindows(
                [](HWND window, LPARAM context) -> BOOL {
                    auto* s = reinterpret_cast<Search*>(context);
                    DWORD owner = 0;
                    GetWindowThreadProcessId(window, &owner);
                    if (owner != s->processId || !IsWindowVisible(window)) return TRUE;
                    if (!(*s->match)(window)) return TRUE;
                    s->found = window;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&search));
            // Also stops once the program has ended, since no window can come any more. waitFor's
            // result therefore does not tell whether a window was found; search.found does.
            return search.found != nullptr || !running();
        },
        timeout);
    return search.found;
}

HWND ProgramRun::findQuestion(std::chrono::milliseconds timeout) {
    // Recognised by its button ids, so the language of the captions does not matter.
    return findWindow([](HWND w) { return GetDlgItem(w, IDYES) && GetDlgItem(w, IDNO); }, timeout);
}

HWND ProgramRun::findDownloadDialog(std::chrono::milliseconds timeout) {
    return findWindow([](HWND w) { return GetDlgItem(w, 1001) && GetDlgItem(w, 1000); }, timeout);
}

std::string windowText(HWND window) {
    char text[1024] = "";
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, 5000, &length))
        return std::string();
    // The reply is the length without the terminator; the clamp keeps the read inside the buffer.
    // A window that does not answer within 5 seconds gives the same empty string as one without
    // text.
    return std::string(text, std::min<std::size_t>(length, sizeof text - 1));
}

std::string itemText(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? windowText(item) : std::string();
}

namespace {

std::wstring wideWindowText(HWND window) {
    WCHAR text[1024] = L"";
    DWORD_PTR length = 0;
    // For the wide message the size counts characters, not bytes, hence 1024 and not sizeof.
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, 5000, &length))
        return std::wstring();
    return std::wstring(text, std::min<std::size_t>(length, 1023));
}

}  // namespace

std::string windowTextUtf8(HWND window) {
    const std::wstring text = wideWindowText(window);
    // Three bytes per UTF-16 unit is the worst case: a single unit needs at most 3 bytes, and a
    // surrogate pair needs 4 for its two units. Empty text makes the conversion return 0, which
    // the resize below turns into an empty string.
    std::string out(text.size() * 3, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      out.data(), static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::string itemTextUtf8(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? windowTextUtf8(item) : std::string();
}

std::string messageBoxText(HWND box) {
    std::string all;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char cls[32] = "";
        GetClassNameA(child, cls, sizeof cls);
        if (lstrcmpiA(cls, "Static") == 0) all += windowTextUtf8(child);
    }
    return all;
}

HWND childWithText(HWND dialog, const std::string& text) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        // The whole text must match, including any & that marks a shortcut key; the first match in
        // Z order wins.
        if (windowTextUtf8(child) == text) return child;
    }
    return nullptr;
}

bool labelFits(HWND label) {
    RECT box{};
    if (!GetClientRect(label, &box)) return false;
    const std::wstring text = wideWindowText(label);
    HDC screen = GetDC(nullptr);
    // The dialog's own font handle belongs to its process; the same request here gets
    // the same face from the same font mapper.
    HFONT font =
        CreateFontW(-MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE,
                    FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg");
    HGDIOBJ old = SelectObject(screen, font);
    SIZE extent{};
    const BOOL measured =
        GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &extent);
    // The font must be out of the device context before it can be deleted.
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    return measured && extent.cx <= box.right;
}

// Posted, not sent, so the call returns before the program has handled the click; callers have to
// wait for its effect.
void clickButton(HWND dialog, int id) { PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

bool saveScreenshot(HWND window, const std::string& bmpPath) {
    // The client area: without a window manager on the X display nobody draws the
    // frame and caption, which would come out black.
    RECT box{};
    if (!GetClientRect(window, &box)) return false;
    // Treats the rectangle as two points and moves them from client to screen coordinates, because
    // the copy below reads from the screen. Anything lying over the window is therefore captured
    // too.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&box), 2);
    const int width = box.right - box.left, height = box.bottom - box.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, screen, box.left, box.top, SRCCOPY) != 0;
        // GDI may batch drawing calls; the flush completes the copy before the bits are read
        // directly from memory.
        GdiFlush();
        SelectObject(memory, old);
        if (ok) {
            // BMP rows are padded to a multiple of 4 bytes: a width of 101 gives 303 bytes,
            // rounded up to 304.
            const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
            const DWORD size = stride * static_cast<DWORD>(height);
            BITMAPFILEHEADER file{};
            file.bfType = 0x4D42;
            file.bfOffBits = sizeof file + sizeof info.bmiHeader;
            file.bfSize = file.bfOffBits + size;
            info.bmiHeader.biSizeImage = size;
            std::ofstream out(bmpPath, std::ios::binary);
            out.write(reinterpret_cast<const char*>(&file), sizeof file);
            out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
            out.write(static_cast<const char*>(bits), size);
            // A file that could not be opened or written leaves the stream failed, so it is
            // reported here as well.
            ok = static_cast<bool>(out);
        }
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

std::string windowsPath(const std::string& path) {
    // Only absolute Unix paths change: "/tmp/a" becomes "Z:\tmp\a", while a relative path or one
    // with a drive letter is returned as it is.
    if (path.empty() || path[0] != '/') return path;
    std::string result = "Z:" + path;
    for (char& c : result) {
        if (c == '/') c = '\\';
    }
    return result;
}

}  // namespace qw::e2e

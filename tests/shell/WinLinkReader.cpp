#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "tests/shell/LinkReader.h"

namespace qw::test {
namespace {

template <class T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

// UTF-8 in and out, as the program holds its paths.
std::wstring wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    out.resize(wcslen(out.c_str()));
    return out;
}

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(strlen(out.c_str()));
    return out;
}

}  // namespace

bool readLink(const std::string& linkPath, LinkReadBack& out, std::string& error) {
    CoInitialize(nullptr);
    Released<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link.p)))) {
        error = "no shell link object";
        return false;
    }
    Released<IPersistFile> file;
    if (FAILED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p)))) {
        error = "no IPersistFile";
        return false;
    }
    if (FAILED(file.p->Load(wide(linkPath).c_str(), STGM_READ))) {
        error = "Load failed for " + linkPath;
        return false;
    }
    wchar_t buffer[INFOTIPSIZE];
    buffer[0] = L'\0';
    link.p->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH);
    out.path = utf8(buffer);
    buffer[0] = L'\0';
    link.p->GetArguments(buffer, INFOTIPSIZE);
    out.arguments = utf8(buffer);
    buffer[0] = L'\0';
    link.p->GetWorkingDirectory(buffer, MAX_PATH);
    out.workingFolder = utf8(buffer);
    buffer[0] = L'\0';
    link.p->GetDescription(buffer, INFOTIPSIZE);
    out.description = utf8(buffer);
    buffer[0] = L'\0';
    int index = 0;
    link.p->GetIconLocation(buffer, MAX_PATH, &index);
    out.iconPath = utf8(buffer);
    out.iconIndex = index;
    return true;
}

std::string storedTarget(const std::string& target) {
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(wide(target).c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? utf8(full) : target;
}

}  // namespace qw::test

/*
 * Loads a link file through the shell's own COM objects and copies its stored fields into a
 * LinkReadBack. The link object comes first, then its IPersistFile side loads the file, and after
 * that the getters can be asked. A separate helper gives the absolute form of a target path.
 */
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <string>

#include "platform/win32/WideText.h"
#include "tests/shell/LinkReader.h"

namespace qw::test {
namespace {

template <class T>
struct Released {
    // Holds one COM reference, released when the scope ends, so the early returns need no cleanup
    // of their own.
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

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
    if (FAILED(file.p->Load(win32::toWide(linkPath).c_str(), STGM_READ))) {
        error = "Load failed for " + linkPath;
        return false;
    }
    wchar_t buffer[INFOTIPSIZE];
    // Emptied before each getter, whose result is not checked: a call that writes nothing then
    // gives "" and not the previous field's text.
    buffer[0] = L'\0';
    link.p->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH);
    out.path = win32::fromWide(buffer);
    buffer[0] = L'\0';
    link.p->GetArguments(buffer, INFOTIPSIZE);
    out.arguments = win32::fromWide(buffer);
    buffer[0] = L'\0';
    link.p->GetWorkingDirectory(buffer, MAX_PATH);
    out.workingFolder = win32::fromWide(buffer);
    buffer[0] = L'\0';
    link.p->GetDescription(buffer, INFOTIPSIZE);
    out.description = win32::fromWide(buffer);
    buffer[0] = L'\0';
    int index = 0;
    link.p->GetIconLocation(buffer, MAX_PATH, &index);
    out.iconPath = win32::fromWide(buffer);
    out.iconIndex = index;
    return true;
}

std::string storedTarget(const std::string& target) {
    wchar_t full[MAX_PATH];
    const DWORD n = GetFullPathNameW(win32::toWide(target).c_str(), MAX_PATH, full, nullptr);
    // 0 means failure, and MAX_PATH or more means the buffer was too small; both give the target
    // back unchanged.
    return n > 0 && n < MAX_PATH ? win32::fromWide(full) : target;
}

}  // namespace qw::test

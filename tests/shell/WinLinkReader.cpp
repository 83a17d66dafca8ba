#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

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

}  // namespace

bool readLink(const std::string& linkPath, LinkReadBack& out, std::string& error) {
    CoInitialize(nullptr);
    Released<IShellLinkA> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link.p)))) {
        error = "no shell link object";
        return false;
    }
    Released<IPersistFile> file;
    if (FAILED(link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p)))) {
        error = "no IPersistFile";
        return false;
    }
    WCHAR widePath[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, widePath, MAX_PATH)) {
        error = "path does not convert";
        return false;
    }
    if (FAILED(file.p->Load(widePath, STGM_READ))) {
        error = "Load failed for " + linkPath;
        return false;
    }
    char buffer[INFOTIPSIZE];
    buffer[0] = '\0';
    link.p->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH);
    out.path = buffer;
    buffer[0] = '\0';
    link.p->GetArguments(buffer, sizeof buffer);
    out.arguments = buffer;
    buffer[0] = '\0';
    link.p->GetWorkingDirectory(buffer, MAX_PATH);
    out.workingFolder = buffer;
    buffer[0] = '\0';
    link.p->GetDescription(buffer, sizeof buffer);
    out.description = buffer;
    buffer[0] = '\0';
    int index = 0;
    link.p->GetIconLocation(buffer, MAX_PATH, &index);
    out.iconPath = buffer;
    out.iconIndex = index;
    return true;
}

std::string storedTarget(const std::string& target) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(target.c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? std::string(full, n) : target;
}

}  // namespace qw::test

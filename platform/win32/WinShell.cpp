#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "platform/Shell.h"
#include "platform/win32/WideText.h"

namespace qw {
namespace {

using win32::fromWide;
using win32::toWide;

// Owns one COM interface pointer and releases it once.
template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ~ComPtr() {
        if (p_) p_->Release();
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T** out() { return &p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

// Frees a shell item list through the shell's allocator.
class ItemList {
  public:
    ~ItemList() {
        if (!items_) return;
        IMalloc* allocator = nullptr;
        if (SUCCEEDED(SHGetMalloc(&allocator))) {
            allocator->Free(items_);
            allocator->Release();
        }
    }
    LPITEMIDLIST* out() { return &items_; }
    LPCITEMIDLIST get() const { return items_; }

  private:
    LPITEMIDLIST items_ = nullptr;
};

// Whether the ANSI code page writes `path`: a link keeps its target's path in the
// code page as well (the link information and the item list), and a shell that
// reads only that form (Wine's) would miss a path it cannot write.
bool codePageWrites(const std::wstring& path) {
    BOOL lost = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), -1, nullptr, 0, nullptr, &lost);
    return !lost;
}

// The target as the link stores it: the path itself, or where the code page cannot
// write it, the same path through the short names of its folders and file, which
// every code page writes. What does not exist yet keeps its long name.
std::wstring linkTarget(const std::wstring& path) {
    if (codePageWrites(path)) return path;
    for (std::size_t end = path.size(); end != std::wstring::npos && end > 0;
         end = path.find_last_of(L"\\/", end - 1)) {
        const std::wstring existing = path.substr(0, end);
        const DWORD length = GetShortPathNameW(existing.c_str(), nullptr, 0);
        if (length == 0) continue;
        std::wstring shortPath(length, L'\0');
        const DWORD written = GetShortPathNameW(existing.c_str(), shortPath.data(), length);
        if (written == 0 || written >= length) continue;
        shortPath.resize(written);
        const std::wstring whole = shortPath + path.substr(end);
        return codePageWrites(whole) ? whole : path;
    }
    return path;
}

class WinShellLink : public ShellLink {
  public:
    explicit WinShellLink(IShellLinkW* link) { *link_.out() = link; }

    // The link's texts are UTF-16 in the file whichever interface fills them in; the
    // wide one keeps a path the code page cannot write.
    bool setPath(const std::string& target) override {
        return SUCCEEDED(link_->SetPath(linkTarget(toWide(target)).c_str()));
    }
    bool setWorkingDirectory(const std::string& folder) override {
        return SUCCEEDED(link_->SetWorkingDirectory(toWide(folder).c_str()));
    }
    bool setDescription(const std::string& text) override {
        return SUCCEEDED(link_->SetDescription(toWide(text).c_str()));
    }
    bool setArguments(const std::string& text) override {
        return SUCCEEDED(link_->SetArguments(toWide(text).c_str()));
    }
    bool setIconLocation(const std::string& iconPath, int iconIndex) override {
        return SUCCEEDED(link_->SetIconLocation(toWide(iconPath).c_str(), iconIndex));
    }

    bool save(const std::string& linkPath) override {
        ComPtr<IPersistFile> file;
        if (FAILED(link_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.out()))))
            return false;
        // A path that does not fit is refused instead of being cut.
        const std::wstring widePath = toWide(linkPath);
        if (widePath.empty() || widePath.size() + 1 > kShellPathCapacity) return false;
        // Save replaces an existing file of that name.
        return SUCCEEDED(file->Save(widePath.c_str(), TRUE));
    }

  private:
    ComPtr<IShellLinkW> link_;
};

class WinShell : public ShellServices {
  public:
    bool programPath(std::string& path) override {
        wchar_t buffer[kShellPathCapacity];
        const DWORD length = GetModuleFileNameW(nullptr, buffer, kShellPathCapacity);
        // A full buffer means the path was cut short.
        if (length == 0 || length >= kShellPathCapacity) return false;
        path = fromWide(std::wstring_view(buffer, length));
        return true;
    }

    bool specialFolderPath(int folderId, std::string& path) override {
        ItemList items;
        if (FAILED(SHGetSpecialFolderLocation(nullptr, folderId, items.out()))) return false;
        wchar_t buffer[kShellPathCapacity];
        if (!SHGetPathFromIDListW(items.get(), buffer)) return false;
        path = fromWide(buffer);
        return true;
    }

    std::unique_ptr<ShellLink> createShellLink() override {
        // The thread stays initialised: nothing later depends on COM being undone.
        CoInitialize(nullptr);
        IShellLinkW* link = nullptr;
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    reinterpret_cast<void**>(&link))))
            return nullptr;
        return std::make_unique<WinShellLink>(link);
    }

    std::string fileNamePart(const std::string& path) const override {
        const std::wstring wide = toWide(path);
        return fromWide(PathFindFileNameW(wide.c_str()));
    }

    char separator() const override { return '\\'; }
};

}  // namespace

ShellServices& systemShellServices() {
    static WinShell shell;
    return shell;
}

}  // namespace qw

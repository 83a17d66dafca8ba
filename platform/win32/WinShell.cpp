#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "platform/Shell.h"

namespace qw {
namespace {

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

class WinShellLink : public ShellLink {
  public:
    explicit WinShellLink(IShellLinkA* link) { *link_.out() = link; }

    bool setPath(const std::string& target) override {
        return SUCCEEDED(link_->SetPath(target.c_str()));
    }
    bool setWorkingDirectory(const std::string& folder) override {
        return SUCCEEDED(link_->SetWorkingDirectory(folder.c_str()));
    }
    bool setDescription(const std::string& text) override {
        return SUCCEEDED(link_->SetDescription(text.c_str()));
    }
    bool setArguments(const std::string& text) override {
        return SUCCEEDED(link_->SetArguments(text.c_str()));
    }
    bool setIconLocation(const std::string& iconPath, int iconIndex) override {
        return SUCCEEDED(link_->SetIconLocation(iconPath.c_str(), iconIndex));
    }

    bool save(const std::string& linkPath) override {
        ComPtr<IPersistFile> file;
        if (FAILED(link_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.out()))))
            return false;
        // A path that does not fit the buffer fails the conversion instead of being cut.
        WCHAR widePath[kShellPathCapacity];
        if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, linkPath.c_str(), -1, widePath,
                                static_cast<int>(kShellPathCapacity)) == 0)
            return false;
        // Save replaces an existing file of that name.
        return SUCCEEDED(file->Save(widePath, TRUE));
    }

  private:
    ComPtr<IShellLinkA> link_;
};

class WinShell : public ShellServices {
  public:
    bool programPath(std::string& path) override {
        char buffer[kShellPathCapacity];
        const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
        // A full buffer means the path was cut short.
        if (length == 0 || length >= sizeof buffer) return false;
        path.assign(buffer, length);
        return true;
    }

    bool specialFolderPath(int folderId, std::string& path) override {
        ItemList items;
        if (FAILED(SHGetSpecialFolderLocation(nullptr, folderId, items.out()))) return false;
        char buffer[kShellPathCapacity];
        if (!SHGetPathFromIDListA(items.get(), buffer)) return false;
        path = buffer;
        return true;
    }

    std::unique_ptr<ShellLink> createShellLink() override {
        // The thread stays initialised: nothing later depends on COM being undone.
        CoInitialize(nullptr);
        IShellLinkA* link = nullptr;
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                    reinterpret_cast<void**>(&link))))
            return nullptr;
        return std::make_unique<WinShellLink>(link);
    }

    std::string fileNamePart(const std::string& path) const override {
        return PathFindFileNameA(path.c_str());
    }

    char separator() const override { return '\\'; }
};

}  // namespace

ShellServices& systemShellServices() {
    static WinShell shell;
    return shell;
}

}  // namespace qw

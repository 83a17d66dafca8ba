#include "tests/win-e2e/E2EFixtures.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <zlib.h>

#include <string>

namespace qw::e2e {
namespace {

void put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, unsigned long value) {
    put16(out, value & 0xFFFF);
    put16(out, (value >> 16) & 0xFFFF);
}

const char kFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";

}  // namespace

std::string storedZip(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string archive, directory;
    for (const auto& [name, data] : items) {
        const unsigned long crc =
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        const unsigned long offset = archive.size();
        std::string common;
        put16(common, 20);  // version needed
        put16(common, 0);   // flags
        put16(common, 0);   // stored
        put16(common, 0);   // time
        put16(common, 0x21);  // date: 1980-01-01
        put32(common, crc);
        put32(common, data.size());
        put32(common, data.size());
        put16(common, name.size());
        put16(common, 0);  // extra
        put32(archive, 0x04034b50);
        archive += common + name + data;
        put32(directory, 0x02014b50);
        put16(directory, 20);  // made by
        directory += common;
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory += name;
    }
    const unsigned long directoryOffset = archive.size();
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, items.size());
    put16(archive, items.size());
    put32(archive, directory.size());
    put32(archive, directoryOffset);
    put16(archive, 0);
    return archive;
}

MovedDesktop::MovedDesktop(const std::string& folder) {
    for (const char* leaf : {"User Shell Folders", "Shell Folders"}) {
        Saved saved;
        saved.key = std::string(kFolders) + leaf;
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, saved.key.c_str(), 0, nullptr, 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
            continue;
        char value[1024];
        DWORD size = sizeof value, type = 0;
        if (RegQueryValueExA(key, "Desktop", nullptr, &type, reinterpret_cast<BYTE*>(value),
                             &size) == ERROR_SUCCESS) {
            saved.present = true;
            saved.type = type;
            saved.value.assign(value, size);
        }
        RegSetValueExA(key, "Desktop", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>(folder.size() + 1));
        RegCloseKey(key);
        saved_.push_back(saved);
    }
}

MovedDesktop::~MovedDesktop() {
    for (const Saved& saved : saved_) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, saved.key.c_str(), 0, KEY_SET_VALUE, &key) !=
            ERROR_SUCCESS)
            continue;
        if (saved.present) {
            RegSetValueExA(key, "Desktop", 0, saved.type,
                           reinterpret_cast<const BYTE*>(saved.value.data()),
                           static_cast<DWORD>(saved.value.size()));
        } else {
            RegDeleteValueA(key, "Desktop");
        }
        RegCloseKey(key);
    }
}

bool readLink(const std::string& linkPath, LinkFields& fields) {
    CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return false;
    IPersistFile* file = nullptr;
    bool ok = false;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH);
        if (SUCCEEDED(file->Load(wide, STGM_READ))) {
            char text[1024];
            text[0] = 0;
            link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH);
            fields.target = text;
            text[0] = 0;
            link->GetArguments(text, sizeof text);
            fields.arguments = text;
            text[0] = 0;
            link->GetWorkingDirectory(text, sizeof text);
            fields.workingFolder = text;
            ok = true;
        }
        file->Release();
    }
    link->Release();
    return ok;
}

}  // namespace qw::e2e

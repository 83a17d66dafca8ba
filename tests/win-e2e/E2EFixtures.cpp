/*
 * Gives the Windows tests one shared HTTP server, a check for a display, and a guard that moves
 * the desktop folder in the registry. The guard's constructor records the old Desktop value under
 * two keys before it overwrites them, and its destructor works from that record. A key that could
 * not be opened is not recorded, so the destructor leaves it alone.
 */
#include "tests/win-e2e/E2EFixtures.h"

#include <windows.h>

#include <string>

namespace qw::e2e {
namespace {

const char kFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";

}  // namespace

test::LoopbackServer& e2eServer() {
    static test::LoopbackServer server(QW_E2E_PORT);
    return server;
}

bool hasXDisplay() {
    char display[256];
    // A value longer than the buffer still counts: the call then returns the size it needs, not
    // zero.
    return GetEnvironmentVariableA("DISPLAY", display, sizeof display) != 0;
}

MovedDesktop::MovedDesktop(const std::string& folder) {
    for (const char* leaf : {"User Shell Folders", "Shell Folders"}) {
        Saved saved;
        saved.key = std::string(kFolders) + leaf;
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, saved.key.c_str(), 0, nullptr, 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            continue;
        char value[1024];
        DWORD size = sizeof value, type = 0;
        if (RegQueryValueExA(key, "Desktop", nullptr, &type, reinterpret_cast<BYTE*>(value),
                             &size) == ERROR_SUCCESS) {
            saved.present = true;
            saved.type = type;
            // Kept as raw bytes with their type and any stored terminator, so an unexpanded
            // %VARIABLE% path goes back unchanged.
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

}  // namespace qw::e2e

/*
 * Replaces the platform shell in tests, so that the shortcut writer's behaviour can be checked
 * without creating link files. A test sets the public fields, runs the writer and then reads the
 * recorded calls and counters. Each link holds a reference to the shell that made it and appends
 * to that shell's single list, so the calls of successive links follow one another in order. The
 * shell must therefore outlive its links.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Shell.h"

namespace qw::test {

// A shell that records every call made on its links as one line of text
// ("path=...", "icon=...,3", "save=..."), with switches to fail each step. Only the
// file-name rule is the platform's own, since the writer's folder rule rests on it.
class RecordingShell : public ShellServices {
  public:
    std::string program = "C:\\Games\\Mod\\Upd.exe";
    bool programFits = true;
    std::map<int, std::string> folders{{kDesktopFolder, "C:\\Users\\Player\\Desktop"}};
    char folderSeparator = '\\';
    bool createFails = false;
    bool iconRefused = false;
    bool saveFails = false;

    std::vector<std::string> calls;
    // Counts failed reads as well, because the counter goes up before programFits is looked at.
    int programReads = 0;
    int linksCreated = 0;

    bool programPath(std::string& path) override {
        ++programReads;
        if (!programFits) return false;
        path = program;
        return true;
    }
    bool specialFolderPath(int folderId, std::string& path) override {
        const auto found = folders.find(folderId);
        if (found == folders.end()) return false;
        path = found->second;
        return true;
    }
    std::unique_ptr<ShellLink> createShellLink() override;
    std::string fileNamePart(const std::string& path) const override {
        return systemShellServices().fileNamePart(path);
    }
    char separator() const override { return folderSeparator; }
};

class RecordingLink : public ShellLink {
  public:
    explicit RecordingLink(RecordingShell& shell) : shell_(shell) {}
    bool setPath(const std::string& v) override { return record("path=" + v); }
    bool setWorkingDirectory(const std::string& v) override { return record("workdir=" + v); }
    bool setDescription(const std::string& v) override { return record("description=" + v); }
    bool setArguments(const std::string& v) override { return record("arguments=" + v); }
    // The call is recorded before the refusal is returned, so a refused icon still appears in the
    // list; save works the same way.
    bool setIconLocation(const std::string& path, int index) override {
        record("icon=" + path + "," + std::to_string(index));
        return !shell_.iconRefused;
    }
    bool save(const std::string& linkPath) override {
        record("save=" + linkPath);
        return !shell_.saveFails;
    }

  private:
    bool record(const std::string& call) {
        shell_.calls.push_back(call);
        return true;
    }
    RecordingShell& shell_;
};

// Defined here because make_unique needs the complete RecordingLink, which in turn needs
// RecordingShell. A failed creation returns before the counter, so linksCreated counts only links
// handed out.
inline std::unique_ptr<ShellLink> RecordingShell::createShellLink() {
    if (createFails) return nullptr;
    ++linksCreated;
    return std::make_unique<RecordingLink>(*this);
}

}  // namespace qw::test

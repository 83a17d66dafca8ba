#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "platform/Shell.h"
#include "platform/posix/PosixIo.h"

namespace qw {
namespace {

bool isFolder(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The value of XDG_DESKTOP_DIR in the user-dirs file: a quoted absolute path or one
// starting with "$HOME/"; anything else is not a desktop. Empty when absent.
std::string userDirsDesktop(const std::string& home) {
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/') config = home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    std::string desktop;
    while (std::getline(file, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, 16, "XDG_DESKTOP_DIR=") != 0)
            continue;
        std::size_t i = start + 16;
        if (i >= line.size() || line[i] != '"') continue;
        std::string value;
        bool closed = false;
        for (++i; i < line.size(); ++i) {
            if (line[i] == '"') {
                closed = true;
                break;
            }
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            value += line[i];
        }
        if (!closed) continue;
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            desktop = home + value.substr(5);
        } else if (!value.empty() && value[0] == '/') {
            desktop = value;
        }
    }
    return desktop;
}

// Linux has no shell-link objects: links are files that the shortcut writer encodes.
class PosixLinkFiles : public LinkFiles {
  public:
    bool save(const std::string& linkPath, const std::string& bytes) override {
        // Written beside the link under a name of its own, then renamed over it, so a
        // reader sees the old link or the new one and never half a file.
        static std::atomic<unsigned> counter{0};
        // The name is short, so a link name near the file system's limit still works.
        const std::size_t slash = linkPath.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "" : linkPath.substr(0, slash + 1);
        const std::string partial = folder + ".quellwind-" + std::to_string(getpid()) + "-" +
                                    std::to_string(counter++) + ".tmp";
        const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        bool ok = posix::writeAll(fd, bytes);
        if (close(fd) != 0) ok = false;
        if (ok && rename(partial.c_str(), linkPath.c_str()) != 0) ok = false;
        if (!ok) unlink(partial.c_str());
        return ok;
    }
};

class PosixShell : public ShellServices {
  public:
    bool programPath(std::string& path) override {
        char buffer[4096];
        const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
        if (n <= 0 || static_cast<std::size_t>(n) >= kShellPathCapacity) return false;
        path.assign(buffer, static_cast<std::size_t>(n));
        return true;
    }

    bool specialFolderPath(int folderId, std::string& path) override {
        if (folderId != kDesktopFolder) return false;
        const std::string home = environment("HOME");
        if (home.empty()) return false;
        std::string desktop = userDirsDesktop(home);
        if (desktop.empty()) desktop = home + "/Desktop";
        // Nothing is put on a machine without a desktop folder.
        if (!isFolder(desktop)) return false;
        while (desktop.size() > 1 && desktop.back() == '/') desktop.pop_back();
        path = desktop;
        return true;
    }

    std::unique_ptr<ShellLink> createShellLink() override { return nullptr; }
    LinkFiles* linkFiles() override { return &linkFiles_; }

    // Both separators count, as everywhere the program reads a path.
    std::string fileNamePart(const std::string& path) const override {
        const std::size_t separator = path.find_last_of("/\\");
        return separator == std::string::npos ? path : path.substr(separator + 1);
    }

    char separator() const override { return '/'; }

  private:
    PosixLinkFiles linkFiles_;
};

}  // namespace

ShellServices& systemShellServices() {
    static PosixShell shell;
    return shell;
}

}  // namespace qw

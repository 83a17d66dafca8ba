#include "platform/Shell.h"

namespace qw {
namespace {

class NoShell : public ShellServices {
public:
    bool programPath(std::string&) override { return false; }
    bool specialFolderPath(int, std::string&) override { return false; }
    std::unique_ptr<ShellLink> createShellLink() override { return nullptr; }
    std::string fileNamePart(const std::string& path) const override { return path; }
    char separator() const override { return '/'; }
};

}  // namespace

ShellServices& systemShellServices() {
    static NoShell shell;
    return shell;
}

}  // namespace qw

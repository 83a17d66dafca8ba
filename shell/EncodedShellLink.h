#pragma once

#include <string>

#include "platform/Shell.h"
#include "shell/ShellLinkFile.h"

namespace qw {

// A shell link that this program encodes as a link file itself, for a platform whose
// shell has no link objects of its own: the platform only puts the bytes in place.
// It takes what a link of the Windows shell takes.
class EncodedShellLink : public ShellLink {
  public:
    explicit EncodedShellLink(LinkFiles& files) : files_(files) {}

    bool setPath(const std::string& target) override { return set(fields_.target, target); }
    bool setWorkingDirectory(const std::string& folder) override {
        return set(fields_.workingFolder, folder);
    }
    bool setDescription(const std::string& text) override { return set(fields_.description, text); }
    bool setArguments(const std::string& text) override { return set(fields_.arguments, text); }
    bool setIconLocation(const std::string& iconPath, int iconIndex) override;
    bool save(const std::string& linkPath) override;

  private:
    // A string data entry counts its units in 16 bits; longer text is not taken.
    static bool set(std::string& field, const std::string& value);

    LinkFiles& files_;
    ShellLinkFields fields_;
};

}  // namespace qw

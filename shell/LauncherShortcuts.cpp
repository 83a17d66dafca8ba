#include "shell/Shortcut.h"

#include "platform/Shell.h"

namespace qw {

void CreateLauncherShortcuts(ShellServices&) {}

}  // namespace qw

// The one file each program variant compiles with its own settings; everything else
// of a program is in its library.
#include "programs/common/BuildSettings.h"

namespace qw::build {

const char* indexUrl() { return QUELLWIND_INDEX_URL; }

const char* releasePublicKey() { return QUELLWIND_PUBLIC_KEY; }

const char* releaseChannel() { return QUELLWIND_CHANNEL; }

const char* version() { return QUELLWIND_VERSION; }

}  // namespace qw::build

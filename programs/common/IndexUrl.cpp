// The update index URL, the public key its signature is checked with and the channel
// it must name, fixed when the program is built (QUELLWIND_INDEX_URL,
// QUELLWIND_PUBLIC_KEY, QUELLWIND_CHANNEL).
#include "app/UpdateApp.h"

namespace qw {

const char* indexUrl() { return QUELLWIND_INDEX_URL; }

const char* releasePublicKey() { return QUELLWIND_PUBLIC_KEY; }

const char* releaseChannel() { return QUELLWIND_CHANNEL; }

}  // namespace qw

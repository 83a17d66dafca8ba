// The update index URL and the public key its signature is checked with, fixed when
// the program is built (QUELLWIND_INDEX_URL, QUELLWIND_PUBLIC_KEY).
#include "app/UpdateApp.h"

namespace qw {

const char* indexUrl() { return QUELLWIND_INDEX_URL; }

const char* releasePublicKey() { return QUELLWIND_PUBLIC_KEY; }

}  // namespace qw

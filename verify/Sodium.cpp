#include "verify/Sodium.h"

#include <sodium.h>

namespace qw {

// sodium_init is itself safe to call again and from several threads; it returns 1 when
// it had already run.
bool ensureSodium() { return sodium_init() >= 0; }

}  // namespace qw

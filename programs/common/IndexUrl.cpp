// The update index URL, fixed when the program is built (QUELLWIND_INDEX_URL).
#include "app/UpdateApp.h"

namespace qw {

const char* indexUrl() { return QUELLWIND_INDEX_URL; }

}  // namespace qw

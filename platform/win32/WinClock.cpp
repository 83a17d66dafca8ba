#include <windows.h>

#include "platform/Clock.h"

namespace qw {

std::uint32_t tickCount() { return GetTickCount(); }

}  // namespace qw

#include "platform/ErrorText.h"

namespace qw {

// The Windows program's failure texts stay as its users know them: the bare number,
// which is also what Microsoft's documentation and support pages are searched by.
std::string describeErrorCode(std::uint32_t) { return std::string(); }

}  // namespace qw

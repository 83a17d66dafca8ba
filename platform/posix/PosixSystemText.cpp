#include "base/SystemText.h"

namespace qw {

// Linux names are bytes: the index's names reach the file system as they were
// written, as they always have.
bool systemTextToUtf8(std::string_view, std::string&) { return false; }
bool utf8ToSystemText(std::string_view, std::string&) { return false; }

}  // namespace qw

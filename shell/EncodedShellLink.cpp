/*
 * Collects a link's texts in fields_, refusing one that is too long, and encodes them only when
 * the link is saved.
 */
#include "shell/EncodedShellLink.h"

namespace qw {

bool EncodedShellLink::setIconLocation(const std::string& iconPath, int iconIndex) {
    // A refused path leaves the old icon index in place too.
    if (!set(fields_.iconPath, iconPath)) return false;
    fields_.iconIndex = iconIndex;
    return true;
}

bool EncodedShellLink::save(const std::string& linkPath) {
    if (linkPath.empty() || utf16Length(linkPath) + 1 > kShellPathCapacity) return false;
    return files_.save(linkPath, encodeShellLink(fields_));
}

bool EncodedShellLink::set(std::string& field, const std::string& value) {
    if (utf16Length(value) > 0xFFFF) return false;
    field = value;
    return true;
}

}  // namespace qw

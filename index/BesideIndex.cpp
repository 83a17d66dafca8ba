/*
 * The query or fragment goes first, so its slashes don't count: "h/a/i?x=/b" with "c" gives
 * "h/a/c".
 */
#include "index/BesideIndex.h"

namespace qw {

std::string besideIndex(const std::string& indexUrl, const std::string& path) {
    const std::size_t query = indexUrl.find_first_of("?#");
    const std::string bare = indexUrl.substr(0, query);
    const std::size_t slash = bare.rfind('/');
    return (slash == std::string::npos ? bare + "/" : bare.substr(0, slash + 1)) + path;
}

}  // namespace qw

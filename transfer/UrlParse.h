#pragma once

#include <cstdint>
#include <string>

namespace qw {

// An absolute URL split into what a connection needs.
struct ParsedUrl {
    std::uint32_t serviceKind = 0;  // kServiceHttp, kServiceHttps, kServiceFtp, ...
    std::string serverName;
    std::string objectPath;  // everything after host and port ("/" at least)
    std::uint16_t port = 0;  // the scheme's default when the URL names none
};

// Brings `url` into canonical form (unsafe characters such as blanks escaped, except
// after "?" or "#") and splits it. False for text that is no absolute URL, such as
// text without a scheme.
bool parseUrl(const std::string& url, ParsedUrl& parsed);

// The canonical form alone.
std::string canonicalizeUrl(const std::string& url);

}  // namespace qw

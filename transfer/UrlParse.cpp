// URL canonicalisation and splitting, written out here so that both programs read
// every URL the same way (the Windows parser's rules, as far as this program uses them).
#include "transfer/UrlParse.h"

#include <cctype>
#include <vector>

#include "base/PercentEncoding.h"
#include "base/SystemText.h"
#include "platform/Http.h"

namespace qw {

namespace {

struct Pieces {
    std::string scheme;     // lower case
    std::string authority;  // [user[:password]@]host[:port]
    std::string path;       // canonical, "/" at least
    std::string rest;       // "?..." or "#...", unchanged
};

// The percent sign is not in the set, so an escape already in the URL, such as "%20", is not
// escaped a second time. Control characters, the blank, DEL and every byte outside ASCII are.
bool isUnsafe(unsigned char c) {
    return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '^' || c == '`' ||
           c == '{' || c == '|' || c == '}';
}

std::string escapeUnsafe(const std::string& text) { return percentEncode(text, isUnsafe); }

// Removes "." segments and resolves ".." ones, never above the root.
std::string removeDotSegments(const std::string& path) {
    // The path must begin with "/", which is why the scan starts at 1. "/a/b/../c" pushes a and b,
    // drops b at "..", pushes c and gives "/a/c"; ".." with nothing left to drop is ignored. Empty
    // segments are kept, so a double slash survives.
    std::vector<std::string> segments;
    std::string::size_type start = 1;
    bool trailingSlash = false;
    // Equality is let through on purpose: for "/a/" the last round starts at the end of the path
    // and pushes an empty segment, which brings the final slash back.
    while (start <= path.size()) {
        std::string::size_type end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        const bool last = end == path.size();
        if (segment == ".") {
            trailingSlash = last;
        } else if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
            trailingSlash = last;
        } else {
            segments.push_back(segment);
            trailingSlash = false;
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& segment : segments) out += "/" + segment;
    // A path ending in a dot segment names a directory: "/a/b/.." becomes "/a/", and "/.." becomes
    // "/".
    if (out.empty() || trailingSlash) out += "/";
    return out;
}

// Cuts the URL into its four pieces for canonicalizeUrl() and parseUrl(). Only the path is escaped
// and cleaned; authority and rest are passed on as written. On false, `pieces` holds nothing to
// use.
bool split(const std::string& utf8, Pieces& pieces) {
    // A URL's bytes go on the wire as the publisher wrote them, in the code page of the
    // index, escaped as they always were.
    const std::string input = toSystemText(utf8);
    std::string::size_type first = 0;
    std::string::size_type last = input.size();
    while (first < last && static_cast<unsigned char>(input[first]) <= 0x20) ++first;
    while (last > first && static_cast<unsigned char>(input[last - 1]) <= 0x20) --last;
    const std::string url = input.substr(first, last - first);

    std::string::size_type i = 0;
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.'))
        ++i;
    // With nothing left after the scheme, this compares an empty text and fails as well, so "host"
    // and "host:80" are both refused.
    if (url.compare(i, 3, "://") != 0) return false;
    pieces.scheme.clear();
    // serviceOf() compares exactly, so "HTTP" has to be lowered here to be recognised.
    for (std::string::size_type k = 0; k < i; ++k)
        pieces.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(url[k])));
    i += 3;

    // A backslash ends the host too, as it is turned into a slash below.
    const std::string::size_type authorityEnd = url.find_first_of("/\\?#", i);
    pieces.authority =
        url.substr(i, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - i);
    if (authorityEnd == std::string::npos) {
        pieces.path = "/";
        pieces.rest.clear();
        return true;
    }
    const std::string::size_type pathEnd = url.find_first_of("?#", authorityEnd);
    std::string path = url.substr(
        authorityEnd, pathEnd == std::string::npos ? std::string::npos : pathEnd - authorityEnd);
    // This has to come before removeDotSegments(), which splits at "/" only and would take "\..\"
    // for part of a name.
    for (char& c : path)
        if (c == '\\') c = '/';
    pieces.path = path.empty() ? "/" : removeDotSegments(escapeUnsafe(path));
    pieces.rest = pathEnd == std::string::npos ? std::string() : url.substr(pathEnd);
    return true;
}

std::uint32_t serviceOf(const std::string& scheme, std::uint16_t& defaultPort) {
    if (scheme == "http") {
        defaultPort = 80;
        return kServiceHttp;
    }
    if (scheme == "https") {
        defaultPort = 443;
        return kServiceHttps;
    }
    if (scheme == "ftp") {
        defaultPort = 21;
        return kServiceFtp;
    }
    if (scheme == "gopher") {
        defaultPort = 70;
        return kServiceGopher;
    }
    // Other schemes have no default port but are no error: parseUrl() then gives port 0 unless the
    // URL names one.
    defaultPort = 0;
    if (scheme == "file") return kServiceFile;
    return kServiceUnknown;
}

}  // namespace

// Empty when the text cannot be split. User name, port and fragment stay in, and host and port are
// not checked, so a result here does not mean that parseUrl() accepts the URL.
std::string canonicalizeUrl(const std::string& url) {
    Pieces pieces;
    if (!split(url, pieces)) return std::string();
    return pieces.scheme + "://" + pieces.authority + pieces.path + pieces.rest;
}

bool parseUrl(const std::string& url, ParsedUrl& parsed) {
    Pieces pieces;
    if (!split(url, pieces)) return false;

    std::string hostPort = pieces.authority;
    // The last "@" counts, so a password may contain one. User name and password are dropped and
    // do not reach `parsed`.
    const std::string::size_type at = hostPort.rfind('@');
    if (at != std::string::npos) hostPort = hostPort.substr(at + 1);

    std::string host;
    std::string portText;
    if (!hostPort.empty() && hostPort[0] == '[') {
        // An IPv6 address has colons of its own, so the port is looked for only after the bracket:
        // "[::1]:8080" gives host "::1" and port 8080.
        const std::string::size_type close = hostPort.find(']');
        if (close == std::string::npos) return false;
        host = hostPort.substr(1, close - 1);
        const std::string after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return false;
            portText = after.substr(1);
        }
    } else {
        const std::string::size_type colon = hostPort.find(':');
        host = hostPort.substr(0, colon);
        if (colon != std::string::npos) portText = hostPort.substr(colon + 1);
    }
    if (host.empty()) return false;

    std::uint16_t port = 0;
    const std::uint32_t service = serviceOf(pieces.scheme, port);
    // "host:" with nothing after the colon keeps the scheme's default port.
    if (!portText.empty()) {
        // Five digits give at most 99999, so `value` cannot overflow before the range check below.
        if (portText.size() > 5) return false;
        std::uint32_t value = 0;
        for (char c : portText) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (value == 0 || value > 65535) return false;
        port = static_cast<std::uint16_t>(value);
    }

    // `parsed` is written only once every check has passed, so a refused URL leaves the caller's
    // old values in place.
    parsed.serviceKind = service;
    parsed.serverName = host;
    parsed.port = port;
    // The fragment belongs to the reader of the document and is never sent.
    const std::string::size_type hash = pieces.rest.find('#');
    // "?a=1#top" adds "?a=1" to the path, and "#top" alone adds nothing.
    parsed.objectPath = pieces.path + pieces.rest.substr(0, hash);
    return true;
}

}  // namespace qw

/*
 * Writes the text that IndexReader walks, and the URLs under which release files are listed.
 */
#include "index/IndexWriter.h"

#include "base/PercentEncoding.h"

namespace qw {

std::string releaseFileUrl(const std::string& baseUrl, const std::vector<std::string>& parts) {
    std::string url = baseUrl;
    bool first = true;
    for (const std::string& part : parts) {
        // Slashes go between parts only, as the base brings its own: "b/" with "My Maps" and "a#1"
        // gives "b/My%20Maps/a%231".
        if (!first) url += '/';
        first = false;
        url += percentEncode(part, [](unsigned char c) {
            const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                    (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                    c == '~';
            return !unreserved;
        });
    }
    return url;
}

std::string indexText(const std::vector<IndexEntry>& entries, const Manifest& manifest) {
    std::string text = std::string(kIndexHeader) + "\n";
    for (const IndexEntry& entry : entries)
        text += entry.url + "\n" + entry.localName + "\n" + entry.expectedSize + "\n";
    // The manifest gets the local names in the order of the entries above.
    std::vector<std::string> names;
    for (const IndexEntry& entry : entries) names.push_back(entry.localName);
    return text + "\n" + manifestText(manifest, names);
}

}  // namespace qw

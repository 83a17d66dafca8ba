#include "index/Manifest.h"

#include <set>

#include "base/Decimal.h"
#include "base/Encoding.h"
#include "base/UtcTime.h"

namespace qw {

bool isChannelName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

ManifestStatus parseManifest(const std::vector<std::string>& trailer,
                             const std::vector<std::string>& recordNames, Manifest& manifest) {
    manifest = Manifest{};
    if (trailer.empty() || trailer[0] != kManifestHeader) {
        // A later format announces itself with another version; this reader cannot
        // check it, which is not the same as there being none.
        const bool otherVersion =
            !trailer.empty() && trailer[0].rfind("QUELLWIND_MANIFEST", 0) == 0;
        return otherVersion ? ManifestStatus::Invalid : ManifestStatus::Missing;
    }

    const std::set<std::string> names(recordNames.begin(), recordNames.end());
    // Two records of one name cannot each have their own line.
    if (names.size() != recordNames.size()) return ManifestStatus::Invalid;

    bool haveRelease = false;
    for (std::size_t i = 1; i < trailer.size(); ++i) {
        const std::string& line = trailer[i];
        if (line.empty()) continue;
        const std::size_t blank = line.find(' ');
        const std::string keyword = line.substr(0, blank);
        const std::string rest =
            blank == std::string::npos ? std::string() : line.substr(blank + 1);
        const bool known = keyword == "release" || keyword == "expires" || keyword == "channel" ||
                           keyword == "sha256";
        if (!known) continue;
        if (blank == std::string::npos) return ManifestStatus::Invalid;

        if (keyword == "release") {
            if (haveRelease || !parseDecimal64(rest, manifest.release))
                return ManifestStatus::Invalid;
            haveRelease = true;
        } else if (keyword == "expires") {
            const auto when = parseUtcTime(rest);
            if (manifest.expires || !when) return ManifestStatus::Invalid;
            manifest.expires = when;
        } else if (keyword == "channel") {
            if (manifest.channel || !isChannelName(rest)) return ManifestStatus::Invalid;
            manifest.channel = rest;
        } else {
            Sha256Digest digest{};
            if (rest.size() < 64 + 1 || rest[64] != ' ' ||
                !fromLowerHex(rest.substr(0, 64), digest.data(), digest.size()))
                return ManifestStatus::Invalid;
            const std::string name = rest.substr(65);
            if (names.count(name) == 0) return ManifestStatus::Invalid;
            if (!manifest.hashes.emplace(name, digest).second) return ManifestStatus::Invalid;
        }
    }
    if (!haveRelease || manifest.hashes.size() != names.size()) return ManifestStatus::Invalid;
    return ManifestStatus::Valid;
}

std::string manifestText(const Manifest& manifest, const std::vector<std::string>& recordNames) {
    std::string text = std::string(kManifestHeader) + "\n";
    text += "release " + std::to_string(manifest.release) + "\n";
    if (manifest.expires) text += "expires " + formatUtcTime(*manifest.expires) + "\n";
    if (manifest.channel) text += "channel " + *manifest.channel + "\n";
    for (const std::string& name : recordNames) {
        const auto hash = manifest.hashes.find(name);
        if (hash == manifest.hashes.end()) continue;
        text += "sha256 " + toHex(hash->second.data(), hash->second.size()) + " " + name + "\n";
    }
    return text;
}

}  // namespace qw

/*
 * Turns manifest text into a Manifest and back. parseManifest wraps its two string lists in a line
 * source and a NameSet and leaves the work to parseManifestLines, which resets the manifest,
 * matches the header, asks whether the names are distinct and then takes one line at a time. Where
 * the hashes go is up to the names object, not the parser. Missing can only come from the header
 * line; once that has matched, the outcome is Invalid or Valid. The checks for channels, paths and
 * mirrors run while reading; manifestText writes what it is given without them.
 */
#include "index/Manifest.h"

#include <set>

#include "base/Decimal.h"
#include "base/Encoding.h"
#include "base/UtcTime.h"

namespace qw {

bool isChannelName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    // The ranges are spelled out because isalnum depends on the locale and could let other bytes
    // through.
    for (char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

namespace {

// Record names in a set and hashes in the manifest's map: for callers that hold both
// as lists of strings.
class NameSet : public ManifestNames {
  public:
    // Both arguments are held by reference and must outlive the set; parseManifest keeps all three
    // for one call only.
    NameSet(const std::vector<std::string>& recordNames, Manifest& manifest)
        : recordNames_(recordNames), manifest_(manifest) {}

    // Fills names_, which count, has and take read, so it has to run before them;
    // parseManifestLines calls it right after the header. The set folds equal names together: "a",
    // "b", "a" leaves 2 names against 3 records, so the answer is false.
    bool distinct() override {
        names_.insert(recordNames_.begin(), recordNames_.end());
        return names_.size() == recordNames_.size();
    }
    std::size_t count() const override { return names_.size(); }
    bool has(std::string_view name) const override { return names_.count(std::string(name)) > 0; }
    bool take(std::string_view name, std::string_view, const Sha256Digest& digest) override {
        std::string key(name);
        // Looked up first so that a name no record has never enters the map; emplace then reports
        // false for a name whose hash is already there and keeps the first.
        if (names_.count(key) == 0) return false;
        return manifest_.hashes.emplace(std::move(key), digest).second;
    }

  private:
    const std::vector<std::string>& recordNames_;
    Manifest& manifest_;
    std::set<std::string> names_;
};

}  // namespace

ManifestStatus parseManifest(const std::vector<std::string>& trailer,
                             const std::vector<std::string>& recordNames, Manifest& manifest) {
    std::size_t next = 0;
    NameSet names(recordNames, manifest);
    // The position is captured by reference because std::function stores a copy of the lambda. The
    // views handed out point into the trailer's strings, which stay unchanged during the call.
    return parseManifestLines(
        [&trailer, &next](std::string_view& line) {
            if (next == trailer.size()) return false;
            line = trailer[next++];
            return true;
        },
        names, manifest);
}

bool isBlockMapPath(const std::string& path) {
    if (path.empty() || path.size() > 200) return false;
    std::size_t partStart = 0;
    // Runs one step past the last character so that the final part is checked like the others. For
    // "a//b" the second slash at 2 closes a part that starts at 2, which is empty, so the path is
    // refused; a leading or trailing slash fails the same way.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string part = path.substr(partStart, i - partStart);
            if (part.empty() || part == "." || part == "..") return false;
            partStart = i + 1;
            continue;
        }
        const char c = path[i];
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

namespace {

// A blockmap line's rest, "HEX PATH NAME", into `manifest` when it is well formed and
// names a record not named before.
void takeBlockMap(const std::string& rest, ManifestNames& names, Manifest& manifest) {
    Manifest::BlockMapRef ref;
    // The hex fills 0 to 63, a blank sits at 64 and the path starts at 65, so the blank that ends
    // the path is sought from there. A shorter rest gives npos, which also keeps rest[64] from
    // being read past the end.
    const std::size_t pathEnd = rest.size() > 65 ? rest.find(' ', 65) : std::string::npos;
    if (pathEnd == std::string::npos || rest[64] != ' ' ||
        !fromLowerHex(rest.substr(0, 64), ref.sha256.data(), ref.sha256.size()))
        return;
    ref.path = rest.substr(65, pathEnd - 65);
    const std::string name = rest.substr(pathEnd + 1);
    // A path cannot hold a blank, so everything after the first one is the name, blanks included.
    // Of two good lines for one record the first stays.
    if (!isBlockMapPath(ref.path) || !names.has(name) || manifest.blockMaps.count(name) > 0) return;
    manifest.blockMaps.emplace(name, std::move(ref));
}

}  // namespace

bool isMirror(const std::string& prefix, const std::string& alternative) {
    const auto plain = [](const std::string& text) {
        // Read as unsigned char: where char is signed, bytes from 0x80 up would be negative and
        // count as control characters.
        for (unsigned char c : text)
            if (c <= ' ' || c == 0x7f) return false;
        return !text.empty();
    };
    return plain(prefix) && plain(alternative) &&
           (alternative.rfind("http://", 0) == 0 || alternative.rfind("https://", 0) == 0);
}

std::vector<std::string> mirrorUrls(const std::vector<Manifest::Mirror>& mirrors,
                                    const std::string& url) {
    std::vector<std::string> urls;
    for (const Manifest::Mirror& mirror : mirrors)
        if (url.compare(0, mirror.prefix.size(), mirror.prefix) == 0)
            urls.push_back(mirror.alternative + url.substr(mirror.prefix.size()));
    return urls;
}

ManifestStatus parseManifestLines(const std::function<bool(std::string_view&)>& nextLine,
                                  ManifestNames& names, Manifest& manifest) {
    // Clears what an earlier read left. After Invalid the manifest may hold the lines read before
    // the bad one, so callers must go by the status, not by the fields.
    manifest = Manifest{};
    std::string_view header;
    if (!nextLine(header) || header != kManifestHeader) {
        // A later format announces itself with another version; this reader cannot
        // check it, which is not the same as there being none.
        const bool otherVersion = header.substr(0, 18) == "QUELLWIND_MANIFEST";
        return otherVersion ? ManifestStatus::Invalid : ManifestStatus::Missing;
    }

    // Two records of one name cannot each have their own line.
    if (!names.distinct()) return ManifestStatus::Invalid;

    bool haveRelease = false;
    std::size_t hashed = 0;
    std::string_view line;
    while (nextLine(line)) {
        if (line.empty()) continue;
        const std::size_t blank = line.find(' ');
        const std::string_view keyword = line.substr(0, blank);
        // The test for npos matters: npos + 1 wraps to 0, and the whole line would become its own
        // rest.
        const std::string rest =
            blank == std::string_view::npos ? std::string() : std::string(line.substr(blank + 1));
        // Handled before the check for a bare keyword, so that "blockmap" alone is passed over
        // while "release" alone makes the manifest Invalid.
        if (keyword == "blockmap") {
            if (blank != std::string_view::npos) takeBlockMap(rest, names, manifest);
            continue;
        }
        const bool known = keyword == "release" || keyword == "expires" || keyword == "channel" ||
                           keyword == "mirror" || keyword == "sha256";
        if (!known) continue;
        if (blank == std::string_view::npos) return ManifestStatus::Invalid;

        if (keyword == "release") {
            // A flag of its own is needed because 0 is both the field's default and a number a
            // line may give.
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
        } else if (keyword == "mirror") {
            const std::size_t space = rest.find(' ');
            if (manifest.mirrors.size() == kMostMirrors || space == std::string::npos)
                return ManifestStatus::Invalid;
            // Split at the first blank; a further one ends up in the alternative, where isMirror
            // refuses it.
            Manifest::Mirror mirror{rest.substr(0, space), rest.substr(space + 1)};
            if (!isMirror(mirror.prefix, mirror.alternative)) return ManifestStatus::Invalid;
            manifest.mirrors.push_back(std::move(mirror));
        } else {
            Sha256Digest digest{};
            if (rest.size() < 64 + 1 || rest[64] != ' ' ||
                !fromLowerHex(rest.substr(0, 64), digest.data(), digest.size()))
                return ManifestStatus::Invalid;
            // Cut from the line, not from rest, which is a copy that dies with this turn of the
            // loop: take may work out from the view where the text lies. In "sha256 HEX NAME" the
            // blank is at 6, the hex starts at 7 and the name at 72.
            const std::string_view hex = line.substr(blank + 1, 64);
            if (!names.take(line.substr(blank + 1 + 65), hex, digest))
                return ManifestStatus::Invalid;
            ++hashed;
        }
    }
    // take refuses unknown and repeated names, so equal counts mean that each record has its hash.
    // Two lines for three records give 2 against 3 and Invalid.
    if (!haveRelease || hashed != names.count()) return ManifestStatus::Invalid;
    return ManifestStatus::Valid;
}

std::string manifestText(const Manifest& manifest, const std::vector<std::string>& recordNames) {
    std::string text = std::string(kManifestHeader) + "\n";
    text += "release " + std::to_string(manifest.release) + "\n";
    if (manifest.expires) text += "expires " + formatUtcTime(*manifest.expires) + "\n";
    if (manifest.channel) text += "channel " + *manifest.channel + "\n";
    for (const Manifest::Mirror& mirror : manifest.mirrors)
        text += "mirror " + mirror.prefix + " " + mirror.alternative + "\n";
    for (const std::string& name : recordNames) {
        const auto hash = manifest.hashes.find(name);
        // A name left out here makes the text Invalid when it is read back against the same
        // records.
        if (hash == manifest.hashes.end()) continue;
        text += "sha256 " + toHex(hash->second.data(), hash->second.size()) + " " + name + "\n";
    }
    for (const std::string& name : recordNames) {
        const auto map = manifest.blockMaps.find(name);
        if (map == manifest.blockMaps.end()) continue;
        text += "blockmap " + toHex(map->second.sha256.data(), map->second.sha256.size()) + " " +
                map->second.path + " " + name + "\n";
    }
    return text;
}

}  // namespace qw

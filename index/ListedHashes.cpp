/*
 * Looks up the SHA-256 listed for a local name without copying names or digests. read() lets the
 * manifest parser drive Names, which fills two parallel arrays: names_ holds offsets of the names,
 * sorted by their text, and hashes_ the offset of each name's hex digits. find() searches the
 * first and decodes from the second. The offsets count from the start of the index's text, so the
 * reader must keep that text as long as lookups are made.
 */
#include "index/ListedHashes.h"

#include <algorithm>
#include <limits>

#include "base/Encoding.h"
#include "index/IndexLines.h"
#include "index/IndexReader.h"

namespace qw {
namespace {

// Marks a name that has no hash yet; text loaded within kIndexByteLimit has no offset this large.
constexpr std::uint32_t kNoHash = std::numeric_limits<std::uint32_t>::max();

// The line that starts at `offset` of `bytes`, ended as the reader ends it.
std::string_view lineAt(std::string_view bytes, std::uint32_t offset) {
    return IndexLines(bytes.substr(offset)).readLine();
}

// `part` must be a view into `bytes` itself; for an equal text held elsewhere the difference would
// mean nothing.
std::uint32_t offsetIn(std::string_view bytes, std::string_view part) {
    return static_cast<std::uint32_t>(part.data() - bytes.data());
}

}  // namespace

class ListedHashes::Names : public ManifestNames {
  public:
    Names(ListedHashes& owner, IndexReader& index, std::size_t records)
        : owner_(owner), index_(index), records_(records) {}

    // Sorted once the trailer is known to be a manifest: an index without one costs
    // nothing here.
    bool distinct() override {
        std::vector<std::uint32_t>& names = owner_.names_;
        const std::string_view bytes = owner_.bytes_;
        // Exactly the room needed: growing could hold twice as much for a moment.
        names.reserve(records_);
        index_.start();
        IndexRecord record;
        while (index_.next(record)) names.push_back(offsetIn(bytes, record.localName));
        // Sorting brings equal names side by side and allows binary search later. After a 17-byte
        // header line, records "u", "b", "1" and "u", "a", "2" have their names at 19 and 25,
        // sorted as 25, 19.
        std::sort(names.begin(), names.end(), [bytes](std::uint32_t a, std::uint32_t b) {
            return lineAt(bytes, a) < lineAt(bytes, b);
        });
        const auto same = std::adjacent_find(names.begin(), names.end(),
                                             [bytes](std::uint32_t a, std::uint32_t b) {
                                                 return lineAt(bytes, a) == lineAt(bytes, b);
                                             });
        return same == names.end();
    }

    std::size_t count() const override { return owner_.names_.size(); }
    bool has(std::string_view name) const override {
        return owner_.position(name) != owner_.names_.size();
    }

    bool take(std::string_view name, std::string_view hex, const Sha256Digest&) override {
        const std::size_t at = owner_.position(name);
        if (at == owner_.names_.size()) return false;
        std::vector<std::uint32_t>& hashes = owner_.hashes_;
        // Made at the first hash, with one slot per sorted name. distinct() must have run by then,
        // since sorting names_ later would part names from their hashes.
        if (hashes.empty()) hashes.assign(owner_.names_.size(), kNoHash);
        // A second hash for the same name is refused, not overwritten.
        if (hashes[at] != kNoHash) return false;
        hashes[at] = offsetIn(owner_.bytes_, hex);
        return true;
    }

  private:
    ListedHashes& owner_;
    IndexReader& index_;
    std::size_t records_;
};

ManifestStatus ListedHashes::read(IndexReader& index, Manifest& manifest) {
    bytes_ = index.text();
    std::vector<std::uint32_t>().swap(names_);
    std::vector<std::uint32_t>().swap(hashes_);

    // The trailer follows the last record.
    index.start();
    IndexRecord record;
    // The walk to the end also opens the trailer: trailerText() is empty until next() has returned
    // false.
    std::size_t records = 0;
    while (index.next(record)) ++records;
    IndexLines trailer(index.trailerText());
    Names names(*this, index, records);
    const ManifestStatus status = parseManifestLines(
        [&trailer](std::string_view& line) {
            if (trailer.atEnd()) return false;
            line = trailer.readLine();
            return true;
        },
        names, manifest);
    // A parse that fails midway may have filled both arrays, so they are emptied and find() then
    // knows no hash.
    if (status != ManifestStatus::Valid) {
        std::vector<std::uint32_t>().swap(names_);
        std::vector<std::uint32_t>().swap(hashes_);
    }
    // Leaves the reader at its first record for the caller, as the walks above used up the list.
    index.start();
    return status;
}

std::size_t ListedHashes::position(std::string_view name) const {
    const std::string_view bytes = bytes_;
    const auto found = std::lower_bound(names_.begin(), names_.end(), name,
                                        [bytes](std::uint32_t offset, std::string_view key) {
                                            return lineAt(bytes, offset) < key;
                                        });
    // lower_bound gives the first name not less than the key, which may be a different one;
    // names_.size() stands for not found.
    if (found == names_.end() || lineAt(bytes, *found) != name) return names_.size();
    return static_cast<std::size_t>(found - names_.begin());
}

std::optional<Sha256Digest> ListedHashes::find(std::string_view localName) const {
    if (hashes_.empty()) return std::nullopt;
    const std::size_t at = position(localName);
    if (at == names_.size() || hashes_[at] == kNoHash) return std::nullopt;
    Sha256Digest digest{};
    // 64 hex digits make the digest's 32 bytes.
    if (!fromLowerHex(std::string(bytes_.substr(hashes_[at], 64)), digest.data(), digest.size()))
        return std::nullopt;
    return digest;
}

}  // namespace qw

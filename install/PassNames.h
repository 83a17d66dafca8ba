#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qw {

struct IndexRecord;

// The name the new version is downloaded under, as a pass has always named it: the
// local name followed by ".tmp".
std::string tempName(const std::string& localName);

// The first name the current version is moved aside to, as a pass has always named it:
// the local name, ".", the old size text and ".bak" (two dots when the local file could
// not be opened). Further put-aside attempts add ".bak" each.
std::string backupName(const std::string& localName, const std::string& localSize);

// The names above and PassNames' below, recognised where they are read back (the
// switch journal, the program's own leftovers beside it). Their endings are the
// lower-case ".tmp" and ".bak" exactly, as they are made. A local name of nothing has
// no such names.

// Whether `name` is one of the names `localName` is downloaded under (PassNames::temp):
// tempName's, or `localName.<n>.tmp.tmp`, n of at most 20 digits, as a count has. The
// local name is matched as written.
bool isTempNameOf(std::string_view name, std::string_view localName);

// The size text in `name` ("" when the size was not known) when it is one of the names
// the current version of `localName` is put aside to (backupName, PassNames::backups):
// ".", the size's digits, ".bak", and any number of further ".bak". The digits are not
// counted here: a caller that reads names from its own file bounds them. `letterCase`
// says how the local name in front is matched: as written, or with ASCII letters in
// either case, as Windows finds a file.
enum class LetterCase { AsWritten, Any };
std::optional<std::string_view> backupSizeText(std::string_view name, std::string_view localName,
                                               LetterCase letterCase = LetterCase::AsWritten);
inline bool isBackupNameOf(std::string_view name, std::string_view localName,
                           LetterCase letterCase = LetterCase::AsWritten) {
    return backupSizeText(name, localName, letterCase).has_value();
}

// The names a pass writes besides the listed ones: each entry's temporary name and the
// backup names of its current version. They are the ones above, which leftovers of
// killed passes and older programs carry, unless the index lists such a name as an
// entry of its own (`b.txt.tmp` next to `b.txt`): the pass would then download one
// entry over another's file, or delete a listed file as an old version. So:
// - an entry whose temporary name is listed downloads under `name.<n>.tmp.tmp`
//   instead, the smallest n from 1 for which neither that name nor the same without
//   its last ".tmp" is listed: no entry lists it, it is no entry's temporary name, and
//   no other entry's (the digits after the name's last dot tell them apart). It ends
//   in ".tmp" as every temporary name, and is written, removed and replaced as one;
// - backup names skip the listed ones.
// An index that lists no name ending in ".tmp" or ".bak" gets the names above, byte for
// byte, and keeps nothing here.
class PassNames {
  public:
    // No names listed: the names above.
    PassNames() = default;
    // Takes the local names of `records`. Only names ending in ".tmp" or ".bak" are
    // kept, as views into the reader's text: the reader must outlive this.
    explicit PassNames(const std::vector<IndexRecord>& records);

    // Reserves `names`, written by the pass though no record lists them (an archive's
    // items, once its directory is read), as if listed: from now on no temporary or
    // backup name is one of them. True when that may move a temporary name handed out
    // before (one of them ends in ".tmp" or ".bak" and was not reserved yet).
    bool reserve(const std::vector<std::string>& names);

    // The name `localName` is downloaded under.
    std::string temp(const std::string& localName);
    // Whether that is not tempName(localName): the index lists that name.
    bool tempMoved(const std::string& localName) const;
    // The names the current version of `localName`, of `localSize`, is put aside to, in
    // the order tried: as many as a placement tries, none of them listed.
    std::vector<std::string> backups(const std::string& localName,
                                     const std::string& localSize) const;

  private:
    bool listed(std::string_view name) const;

    // Sorted as sameFileName compares.
    std::vector<std::string_view> listed_;
    // The reserved names listed_ has views of.
    std::deque<std::string> reserved_;
    // The temporary names moved so far, by local name: the same each time it is asked.
    std::map<std::string, std::string> moved_;
};

}  // namespace qw

/*
 * Decides whether an index is signed by enough of the keys in force, first moving those keys
 * forward when the signatures name a newer version. admitSignatures loads the accepted keys, lets
 * followKeys pull statements through KeysDownload, records how far it got, and ends with
 * checkSignedBy over the index bytes.
 */
#include "app/KeysGate.h"

#include "app/KeysDownload.h"
#include "app/UpdateServices.h"
#include "base/Trace.h"
#include "verify/KeysChain.h"
#include "verify/KeysRecord.h"
#include "verify/SignatureSet.h"

namespace qw {
namespace {

// The refusal of the statement that stopped a walk.
Refusal refusalOf(const ChainWalk& walk, KeysFacts& facts) {
    facts.version = walk.refusedVersion;
    facts.other = walk.verdict.version;
    if (walk.missing) return Refusal::KeysMissing;
    switch (walk.verdict.check) {
        // Leaves the switch for the KeysMalformed return below, so a stopped walk is never
        // reported as Refusal::None.
        case StatementCheck::Accepted:
            break;
        case StatementCheck::Malformed:
            return Refusal::KeysMalformed;
        case StatementCheck::Skipped:
            return Refusal::KeysSkipped;
        case StatementCheck::Older:
            return Refusal::KeysOlder;
        case StatementCheck::PreviousKeys:
            return Refusal::KeysPreviousUnsigned;
        case StatementCheck::OwnKeys:
            return Refusal::KeysOwnUnsigned;
    }
    return Refusal::KeysMalformed;
}

}  // namespace

Refusal admitSignatures(UpdateServices& services, KeysDownload& statements,
                        const std::optional<std::string>& signatureText,
                        const std::string& indexBytes, KeysFacts& facts) {
    if (!signatureText || signatureText->empty()) return Refusal::SignatureMissing;
    const auto signatures = parseSignatures(*signatureText);
    if (!signatures) return Refusal::SignatureMalformed;
    const auto root = parseKeyList(services.publicKey, services.keyThreshold);
    if (!root) return Refusal::SignatureOtherKey;
    const std::optional<KeysVersion> accepted = loadAcceptedKeys(services.files, *root);
    if (!accepted) return Refusal::KeysStateUnreadable;

    KeysVersion keys = *accepted;
    const std::uint64_t named = keysVersionNamed(*signatures);
    // Signatures naming the held version or an older one skip the walk: nothing is fetched and
    // keys never go down.
    if (named > keys.version) {
        const ChainWalk walk =
            followKeys(keys, named, statements.budget(),
                       [&](std::uint64_t version) { return statements.fetch(version); });
        statements.spend(walk.fetched);
        // Progress is kept even when a later statement is refused: from version 3, a walk that
        // takes 4 and 5 and stops at 6 records 5, then returns the refusal of 6.
        if (walk.reached.version > keys.version) {
            keys = walk.reached;
            // Like the release state, the record must never make an update fail: the
            // next start follows the same statements again.
            if (!saveAcceptedKeys(services.files, *root, keys))
                QW_TRACE("Failed to record keys version %llu as accepted\n",
                         static_cast<unsigned long long>(keys.version));
        }
        if (walk.refused) return refusalOf(walk, facts);
    }
    const Refusal refusal = checkSignedBy(keys, *signatures, indexBytes, facts);
    // A failed check with keys still short of named becomes KeysBehind in place of its own
    // refusal. If the check passes, being behind does not matter.
    if (refusal != Refusal::None && keys.version < named) {
        facts.other = named;
        return Refusal::KeysBehind;
    }
    return refusal;
}

// Chain refusals and None fall to default, so a new refusal about the signature file needs its own
// case here.
bool isSignatureRefusal(Refusal refusal) {
    switch (refusal) {
        case Refusal::SignatureMissing:
        case Refusal::SignatureMalformed:
        case Refusal::SignatureOtherKey:
        case Refusal::SignatureInvalid:
        case Refusal::SignatureTooFew:
            return true;
        default:
            return false;
    }
}

}  // namespace qw

/*
 * Writes, reads and judges the statements that replace one key set with the next. parseStatement()
 * accepts only text that statementText() would write again byte for byte, so the two must change
 * together. checkStatement() then places the version against the accepted one and counts
 * signatures over the statement's exact bytes, under the old keys and the new.
 */
#include "verify/KeysStatement.h"

#include <vector>

#include "base/Decimal.h"
#include "verify/MinisignSigner.h"
#include "verify/SignatureSet.h"

namespace qw {
namespace {

constexpr const char* kHeader = "QUELLWIND_KEYS 1";
constexpr const char* kVersionKey = "version ";
constexpr const char* kThresholdKey = "threshold ";
constexpr const char* kKeyKey = "key ";

// The value after `key` on `line`; nothing when the line is of another kind.
std::optional<std::string> valueOf(const std::string& line, const char* key) {
    const std::string prefix = key;
    if (line.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return line.substr(prefix.size());
}

// Nothing for a line of another kind as well as for a value that is no number, so callers need
// only one check.
std::optional<std::uint64_t> numberOf(const std::string& line, const char* key) {
    const auto digits = valueOf(line, key);
    std::uint64_t value = 0;
    if (!digits || !parseDecimal64(*digits, value)) return std::nullopt;
    return value;
}

}  // namespace

std::string statementFileName(std::uint64_t version) {
    return "keys-" + std::to_string(version) + ".qwkeys";
}

std::string statementSignatureFileName(std::uint64_t version) {
    return statementFileName(version) + ".minisig";
}

std::string statementText(const KeysVersion& keys) {
    std::string text = std::string(kHeader) + "\n" + kVersionKey + std::to_string(keys.version) +
                       "\n" + kThresholdKey + std::to_string(keys.set.threshold) + "\n";
    for (const MinisignPublicKey& key : keys.set.keys) text += kKeyKey + publicKeyLine(key) + "\n";
    return text;
}

std::optional<KeysVersion> parseStatement(const std::string& text) {
    // The final line feed is required, so the find() below always has one to stop at and no line
    // is left unfinished.
    if (text.size() > kStatementByteLimit || text.empty() || text.back() != '\n')
        return std::nullopt;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Four lines are the least: header, version, threshold and one key. Their order is fixed.
    if (lines.size() < 4 || lines[0] != kHeader) return std::nullopt;
    const auto version = numberOf(lines[1], kVersionKey);
    const auto threshold = numberOf(lines[2], kThresholdKey);
    // Version 1 is the build's own set and is not taken from a statement. The threshold is limited
    // while it still has 64 bits, so the cast below cannot cut it.
    if (!version || *version < 2 || !threshold || *threshold > kMostKeys) return std::nullopt;
    KeysVersion keys;
    keys.version = *version;
    keys.set.threshold = static_cast<std::size_t>(*threshold);
    for (std::size_t i = 3; i < lines.size(); ++i) {
        const auto line = valueOf(lines[i], kKeyKey);
        const auto key = line ? parsePublicKey(*line) : std::nullopt;
        if (!key || keys.set.keys.size() == kMostKeys) return std::nullopt;
        keys.set.keys.push_back(*key);
    }
    // One text per meaning: leading zeros, blanks or CRs would give the same keys
    // other bytes, and so other signatures.
    if (!isUsable(keys.set) || statementText(keys) != text) return std::nullopt;
    return keys;
}

// With version 3 accepted, a statement for 3 is Older and one for 5 is Skipped; only 4 has its
// signatures counted. The first test that fails decides the result.
StatementVerdict checkStatement(const KeysVersion& accepted, const std::string& statement,
                                const std::string& signatures) {
    StatementVerdict verdict;
    const auto keys = parseStatement(statement);
    const auto parsed = parseSignatures(signatures);
    // Text that cannot be read leaves the verdict at its defaults, without a version.
    if (!keys || !parsed) return verdict;
    verdict.version = keys->version;
    if (keys->version <= accepted.version) {
        verdict.check = StatementCheck::Older;
    } else if (keys->version > accepted.version + 1) {
        verdict.check = StatementCheck::Skipped;
    } else if (countSigners(accepted.set, *parsed, statement).valid < accepted.set.threshold) {
        // The old set has to approve its successor, or anyone could name new keys.
        verdict.check = StatementCheck::PreviousKeys;
    } else if (countSigners(keys->set, *parsed, statement).valid < keys->set.threshold) {
        // The new set has to sign too, which shows that enough of its keys are really in use.
        verdict.check = StatementCheck::OwnKeys;
    } else {
        verdict.check = StatementCheck::Accepted;
        // The keys are handed over only here; a refused statement gives its version and the
        // reason.
        verdict.keys = *keys;
    }
    return verdict;
}

}  // namespace qw

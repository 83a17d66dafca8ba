#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "verify/KeySet.h"

namespace qw {

// A keys statement names the keys of one version and how many of them must sign:
//
//   QUELLWIND_KEYS 1
//   version 2
//   threshold 2
//   key RWQ...     (one line per key, as the second line of its .pub file)
//
// with LF line ends, exactly in this form (one text per statement, so its signatures
// cover one meaning). Version N (from 2) is taken when a threshold of version N-1's
// keys and a threshold of its own keys signed its bytes; the signatures lie beside
// it, in minisign's format (verify/SignatureSet.h).

// A statement is a few hundred bytes; a larger file is none.
constexpr std::uint64_t kStatementByteLimit = 64 * 1024;

// The file names of version `version`'s statement and signatures, published in the
// index's folder.
std::string statementFileName(std::uint64_t version);
std::string statementSignatureFileName(std::uint64_t version);

// The statement of `keys` (a version from 2, a usable set).
std::string statementText(const KeysVersion& keys);

// The statement in `text`; nothing when it is not exactly one of a version from 2 with
// a usable set.
std::optional<KeysVersion> parseStatement(const std::string& text);

// What became of a statement offered as the one after `accepted`.
enum class StatementCheck {
    Accepted,
    Malformed,     // the statement or its signature file is not in its format
    Skipped,       // it is of a later version than the next one
    Older,         // it is of the version accepted or an earlier one
    PreviousKeys,  // too few of the accepted version's keys signed it
    OwnKeys,       // too few of its own keys signed it
};

struct StatementVerdict {
    StatementCheck check = StatementCheck::Malformed;
    // The version the statement says it is (0 when it could not be read).
    std::uint64_t version = 0;
    // Its keys, when Accepted.
    KeysVersion keys;
};

// Checks `statement` and its `signatures` (the bytes as downloaded) as version
// accepted.version + 1. Nothing in the statement is believed before it holds: its
// version is compared first, then both thresholds over its exact bytes.
StatementVerdict checkStatement(const KeysVersion& accepted, const std::string& statement,
                                const std::string& signatures);

}  // namespace qw

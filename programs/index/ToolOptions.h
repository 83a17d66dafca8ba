#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/Manifest.h"
#include "programs/index/StatementTool.h"

namespace qw::index {

// Signed programs refuse an index without an expiry, so every index gets one: long
// enough that a maintainer publishes a few times a year, short enough that a copy
// kept by whoever would hold players back stops working within a season. The index
// cannot know whether minisign will sign it later, so the default holds unsigned too.
constexpr std::uint64_t kDefaultExpiryDays = 90;

constexpr int kUsageError = 64;  // sysexits.h's EX_USAGE, as for quellwind

// What the command line asks for: an index, or (--keys-statement) a keys statement.
struct ToolOptions {
    bool keysStatement = false;
    StatementOptions statement;

    std::string releaseDir;
    std::string baseUrl;
    std::uint64_t release = 0;
    bool releaseGiven = false;
    std::uint64_t expiresDays = kDefaultExpiryDays;
    std::string channel;  // empty: none named
    std::vector<Manifest::Mirror> mirrors;
    std::vector<std::string> secretKeys;  // empty: not signed
    std::string keysFolder;               // --keys; empty: keys version 1
    std::string output;                   // empty: standard output
};

extern const char kHelp[];

enum class Parsed { Run, Help, Wrong };

// Fills `options` from the command line; on Wrong, `problem` says why.
Parsed parseOptions(int argc, char** argv, ToolOptions& options, std::string& problem);

}  // namespace qw::index

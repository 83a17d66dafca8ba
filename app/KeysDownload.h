#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "verify/KeysChain.h"

namespace qw {

struct UpdateServices;

// Fetches keys statements and their signatures from the index's folder, as the index
// and its signature are fetched (the signature may come while the statement does),
// through the pass's downloader into .quellwind/, each at most kStatementByteLimit
// bytes; the files leave the folder once read. Counts what one start fetched, so a
// long chain costs no more than kMostStatementsPerStart however often it is walked.
class KeysDownload {
  public:
    KeysDownload(UpdateServices& services, std::string indexUrl);

    // The files of version `version`; nothing when either could not be had.
    std::optional<StatementFiles> fetch(std::uint64_t version);
    // How many more statements this start may fetch.
    std::size_t budget() const { return budget_; }
    void spend(std::size_t fetched) { budget_ -= fetched < budget_ ? fetched : budget_; }

  private:
    UpdateServices& services_;
    std::string indexUrl_;
    std::size_t budget_ = kMostStatementsPerStart;
};

}  // namespace qw

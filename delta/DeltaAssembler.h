#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "delta/RangeSource.h"

namespace qw {

class File;
struct BlockMap;
struct BlockMatch;

// Writes the new file in order as the fetched bytes arrive: the blocks the base holds
// are copied from it up to each fetched piece, then the piece is written; finish()
// copies the rest. A piece that would leave a hole (the base lacks a block before it)
// or runs backwards or past the end stops the fetch. `write` takes the file's bytes in
// order (and hashes them); false from it stops the assembly.
class DeltaAssembler : public RangeSink {
  public:
    using Write = std::function<bool(const char* data, std::size_t size)>;

    DeltaAssembler(File& base, const BlockMap& map, const BlockMatch& match, Write write);

    bool begin(bool wholeFile) override;
    bool bytes(std::uint64_t offset, const char* data, std::size_t size) override;
    // After the fetch: the base's blocks after the last piece. True when the whole
    // file has been written.
    bool finish();

    std::uint64_t written() const { return written_; }
    bool wholeFileSent() const { return wholeFile_; }

  private:
    // Copies the base's blocks from written_ up to `until`; false when one is missing
    // or the base cannot be read.
    bool copyFromBase(std::uint64_t until);

    File& base_;
    const BlockMap& map_;
    const BlockMatch& match_;
    Write write_;
    std::uint64_t written_ = 0;
    // Where the base's next read starts; unknown at first (a match read it through).
    std::uint64_t basePosition_ = ~std::uint64_t{0};
    bool wholeFile_ = false;
    std::vector<char> buffer_;
};

}  // namespace qw

#pragma once

#include <cstddef>
#include <cstdint>

namespace qw {

// The weak checksum of a block, after the method rsync made public: two running sums
// over the bytes, so the sum of the window one byte further on follows from the
// current one in a few steps. Cheap enough to try at every offset of the base; it
// only proposes candidates, which the strong checksum then confirms.
class RollingChecksum {
  public:
    // The sums of `size` bytes at `data`.
    void reset(const std::uint8_t* data, std::size_t size);
    // Moves the window one byte on: `out` leaves its front, `in` joins its end.
    void roll(std::uint8_t out, std::uint8_t in) {
        a_ += static_cast<std::uint32_t>(in) - out;
        b_ += a_ - length_ * (static_cast<std::uint32_t>(out) + kBias);
    }
    std::uint32_t value() const { return (a_ & 0xFFFFu) | (b_ << 16); }

  private:
    // Added to every byte, so runs of zero bytes of different lengths still differ.
    static constexpr std::uint32_t kBias = 31;
    std::uint32_t a_ = 0;
    std::uint32_t b_ = 0;
    std::uint32_t length_ = 0;
};

// The weak checksum of one block.
std::uint32_t weakChecksum(const std::uint8_t* data, std::size_t size);

// A fast 64-bit checksum of a block that tells blocks apart where the weak one only
// proposes them: eight bytes a step through multiplications that spread every bit.
// Not meant to withstand someone who crafts collisions: the whole file's SHA-256 is
// checked after assembly, and a mismatch fetches the file whole.
std::uint64_t strongChecksum(const std::uint8_t* data, std::size_t size);

}  // namespace qw

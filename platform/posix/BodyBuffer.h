#pragma once

#include <cstddef>
#include <vector>

namespace qw::posix {

// A response's body between curl's write callback and the reader, who pulls it in
// pieces of the size it asks. A read that finds nothing held lends its own buffer,
// and the bytes go straight into it as they come; only what does not fit is held
// here. Once the buffer holds its cap it takes nothing more, and the transfer pauses
// until the reader has taken what it holds.
class BodyBuffer {
  public:
    explicit BodyBuffer(std::size_t cap) : cap_(cap) {}

    std::size_t cap() const { return cap_; }
    // The bytes held, not yet read.
    std::size_t held() const { return bytes_.size() - readPos_; }

    // In the write callback: takes all `size` bytes, or none (false) when the buffer
    // holds its cap; the transfer is then paused until takePause().
    bool put(const char* data, std::size_t size);
    // Whether put() paused the transfer since the last call; the caller lifts the
    // pause.
    bool takePause();

    // With nothing held: the bytes that come go into `into`, up to `room`, until
    // endLend().
    void lend(char* into, std::size_t room);
    // The bytes that went into the lent buffer so far.
    std::size_t lent() const { return lent_.got; }
    // The bytes that went into the lent buffer; it is not written any more.
    std::size_t endLend();

    // Up to `size` held bytes into `into`; how many.
    std::size_t take(char* into, std::size_t size);

  private:
    struct Lent {
        char* into = nullptr;
        std::size_t room = 0;
        std::size_t got = 0;
    };

    std::size_t cap_;
    std::vector<char> bytes_;
    std::size_t readPos_ = 0;
    Lent lent_;
    bool paused_ = false;
};

}  // namespace qw::posix

#include "platform/posix/BodyBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qw::posix {

bool BodyBuffer::put(const char* data, std::size_t size) {
    if (held() >= cap_) {
        paused_ = true;
        return false;
    }
    const std::size_t taken = lent_.into ? std::min(size, lent_.room - lent_.got) : 0;
    if (taken > 0) {
        std::memcpy(lent_.into + lent_.got, data, taken);
        lent_.got += taken;
    }
    bytes_.insert(bytes_.end(), data + taken, data + size);
    return true;
}

bool BodyBuffer::takePause() { return std::exchange(paused_, false); }

void BodyBuffer::lend(char* into, std::size_t room) {
    bytes_.clear();
    readPos_ = 0;
    lent_ = Lent{into, room, 0};
}

std::size_t BodyBuffer::endLend() { return std::exchange(lent_, Lent()).got; }

std::size_t BodyBuffer::take(char* into, std::size_t size) {
    const std::size_t got = std::min(size, held());
    std::memcpy(into, bytes_.data() + readPos_, got);
    readPos_ += got;
    // A driver thread adds while the reader takes, so the buffer need never run empty:
    // what has been read goes once it is as large as the cap.
    if (readPos_ >= cap_) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(readPos_));
        readPos_ = 0;
    }
    return got;
}

}  // namespace qw::posix

#pragma once

#include <cstddef>
#include <vector>

namespace qw {

// Gathers small writes into one buffer and hands them on in large ones; the file
// layers of both platforms write through it. `writeOut(data, size)` writes all of its
// bytes or throws; the buffer is empty afterwards either way, so bytes that could not
// be written are never written later behind the ones after them.
class WriteGatherer {
  public:
    // A limit of 0 gathers nothing: every write is handed on at once.
    explicit WriteGatherer(std::size_t limit) : limit_(limit) { buffer_.reserve(limit_); }

    template <typename WriteOut>
    void write(const char* data, std::size_t size, WriteOut writeOut) {
        if (buffer_.size() + size > limit_) flush(writeOut);
        if (size >= limit_) {
            writeOut(data, size);
            return;
        }
        buffer_.insert(buffer_.end(), data, data + size);
    }

    template <typename WriteOut>
    void flush(WriteOut writeOut) {
        if (buffer_.empty()) return;
        struct Emptied {
            std::vector<char>& buffer;
            ~Emptied() { buffer.clear(); }
        } emptied{buffer_};
        writeOut(buffer_.data(), buffer_.size());
    }

  private:
    std::size_t limit_;
    std::vector<char> buffer_;
};

}  // namespace qw

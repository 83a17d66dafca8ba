/*
 * Reads an HTTP body through one fixed buffer and serves it as lines, counted runs of bytes or a
 * check of its end. These calls share the buffer's unread span, so each goes on where the one
 * before stopped, and fill() replaces the buffer only once that span is empty. The end of the body
 * and a failure are both remembered, and no read follows either.
 */
#include "transfer/RangeBodyReader.h"

#include <algorithm>

#include "platform/Http.h"

namespace qw {

namespace {

constexpr std::size_t kReadBytes = 16 * 1024;

}  // namespace

RangeBodyReader::RangeBodyReader(HttpRequest& request, const std::atomic<bool>& abort,
                                 std::uint64_t& received, std::optional<std::uint64_t> announced)
    : request_(request),
      abort_(abort),
      received_(received),
      announced_(announced),
      buffer_(kReadBytes) {}

bool RangeBodyReader::fill() {
    if (ended_ || failed_) return false;
    if (abort_) {
        failed_ = true;
        return false;
    }
    std::size_t got = 0;
    if (!request_.read(buffer_.data(), buffer_.size(), got)) {
        failed_ = true;
        return false;
    }
    if (got == 0) {
        ended_ = true;
        return false;
    }
    received_ += got;
    taken_ += got;
    // The clients stop at the announced length; this holds even one that would not.
    if (announced_ && taken_ > *announced_) {
        failed_ = true;
        return false;
    }
    start_ = 0;
    end_ = got;
    return true;
}

bool RangeBodyReader::line(std::string& text, std::size_t& budget) {
    text.clear();
    for (;;) {
        // The close delimiter may end the body without a line end.
        if (start_ == end_ && !fill()) return ended_ && !text.empty();
        const char* begin = buffer_.data() + start_;
        const char* stop = buffer_.data() + end_;
        const char* newline = std::find(begin, stop, '\n');
        const std::size_t piece = static_cast<std::size_t>(newline - begin);
        const std::size_t used = piece + (newline != stop ? 1 : 0);
        // The budget must stay above zero: with 10 left, a line may take 9 bytes, its end
        // included.
        if (used >= budget) return false;
        budget -= used;
        text.append(begin, piece);
        start_ += used;
        if (newline != stop) {
            // Looked for in the collected text, since "\r" and "\n" may come in different reads.
            if (!text.empty() && text.back() == '\r') text.pop_back();
            return true;
        }
    }
}

bool RangeBodyReader::bytes(std::uint64_t count,
                            const std::function<bool(const char*, std::size_t)>& take) {
    while (count > 0) {
        if (start_ == end_ && !fill()) return false;
        // The minimum is taken in 64 bits, so a count beyond size_t is not cut short before the
        // comparison.
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - start_));
        if (!take(buffer_.data() + start_, piece)) return false;
        start_ += piece;
        count -= piece;
    }
    return true;
}

bool RangeBodyReader::endsWithin(std::size_t limit) {
    for (;;) {
        const std::size_t left = end_ - start_;
        if (left > limit) return false;
        limit -= left;
        start_ = end_;
        // Only another read can show that the body is over, even with a limit of 0. An announced
        // length must then have been met exactly.
        if (!fill()) return ended_ && (!announced_ || taken_ == *announced_);
    }
}

}  // namespace qw

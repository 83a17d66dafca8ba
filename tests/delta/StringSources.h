#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/ByteSource.h"
#include "delta/RangeSource.h"

namespace qw::test {

// Bytes of a string, in pieces of at most `piece` bytes.
class StringSource : public ByteSource {
  public:
    explicit StringSource(const std::string& bytes, std::size_t piece = 1 << 20)
        : bytes_(bytes), piece_(piece) {}
    std::size_t read(void* buffer, std::size_t size) override {
        const std::size_t got = std::min({size, piece_, bytes_.size() - at_});
        std::memcpy(buffer, bytes_.data() + at_, got);
        at_ += got;
        return got;
    }

  private:
    const std::string& bytes_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

// The ranges of a remote file held in a string, as a server would answer them.
class StringRangeSource : public RangeSource {
  public:
    enum class Answer {
        Ranges,     // each range as asked, in pieces
        Merged,     // one piece from the first range's start to the last one's end
        WholeFile,  // the whole file, as a server that ignores Range
        Fail,       // the first range, then the connection breaks
    };
    StringRangeSource(const std::string& file, Answer answer) : file_(file), answer_(answer) {}

    Result fetch(const std::vector<ByteRange>& ranges, std::uint64_t fileSize,
                 RangeSink& sink) override {
        asked = ranges;
        if (fileSize != file_.size()) return Result::Failed;
        std::vector<ByteRange> sent = ranges;
        if (answer_ == Answer::Merged && !ranges.empty())
            sent = {ByteRange{ranges.front().offset,
                              ranges.back().offset + ranges.back().length - ranges.front().offset}};
        if (answer_ == Answer::WholeFile) sent = {ByteRange{0, file_.size()}};
        if (!sink.begin(answer_ == Answer::WholeFile)) return Result::Failed;
        for (const ByteRange& range : sent) {
            for (std::uint64_t at = range.offset; at < range.offset + range.length;) {
                const std::size_t piece = static_cast<std::size_t>(
                    std::min<std::uint64_t>(1000, range.offset + range.length - at));
                received_ += piece;
                if (!sink.bytes(at, file_.data() + at, piece)) return Result::Failed;
                at += piece;
            }
            if (answer_ == Answer::Fail) return Result::Failed;
        }
        return answer_ == Answer::WholeFile ? Result::WholeFile : Result::Ok;
    }
    std::uint64_t bytesReceived() const override { return received_; }

    std::vector<ByteRange> asked;

  private:
    const std::string& file_;
    Answer answer_;
    std::uint64_t received_ = 0;
};

}  // namespace qw::test

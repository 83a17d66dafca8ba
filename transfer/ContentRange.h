#pragma once

#include <cstdint>
#include <string>

namespace qw {

// "bytes FIRST-LAST/TOTAL", the form of a 206's Content-Range (of the answer, or of
// one part of a multipart/byteranges body); false for anything else (a unit other
// than bytes, an unknown total "*", no numbers).
bool parseContentRange(const std::string& text, std::uint64_t& first, std::uint64_t& last,
                       std::uint64_t& total);

}  // namespace qw

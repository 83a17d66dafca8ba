#pragma once

#include <cstddef>
#include <string>

namespace qw {

// What decodeUtf8 gives for a byte that starts no valid sequence.
constexpr char32_t kInvalidUtf8 = 0xFFFFFFFF;

// The character at byte `at` of `text` and its length in bytes; kInvalidUtf8 and 1
// for a byte that does not start a valid, shortest-form sequence.
char32_t decodeUtf8(const std::string& text, std::size_t at, std::size_t& length);

// Appends `code` (a valid code point) to `out` in UTF-8.
void encodeUtf8(char32_t code, std::string& out);

}  // namespace qw

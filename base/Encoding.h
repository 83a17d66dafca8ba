#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qw {

// Standard base64 (RFC 4648, '+' and '/', '=' padding). Decoding is strict: no blanks,
// no missing or extra padding, no stray bits in the last character, since a key or a
// signature line with any of these is damaged.
std::string encodeBase64(const std::uint8_t* data, std::size_t size);
std::optional<std::vector<std::uint8_t>> decodeBase64(const std::string& text);

// Lower-case hex digits of `size` bytes.
std::string toHex(const std::uint8_t* data, std::size_t size);
// Exactly 2 * `size` lower-case hex digits into `out`; false for anything else.
bool fromLowerHex(const std::string& text, std::uint8_t* out, std::size_t size);

}  // namespace qw

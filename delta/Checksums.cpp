/*
 * Computes the two checksums that blocks are matched by: a weak pair of running sums and a 64-bit
 * strong hash over the same bytes. Both must come out exactly as the block map's values did, so a
 * changed constant, rotation or step order here leaves blocks of the base unfound.
 */
#include "delta/Checksums.h"

#include <cstring>

namespace qw {
namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;

// `bits` stays within 1 to 63: at 0 the right shift would be by 64, which is undefined.
std::uint64_t rotateLeft(std::uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

std::uint64_t load64(const std::uint8_t* data) {
    // Little-endian on both platforms the program is built for; memcpy keeps it
    // free of alignment rules.
    std::uint64_t value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

std::uint64_t lane(std::uint64_t state, std::uint64_t word) {
    return rotateLeft(state + word * kPrime2, 31) * kPrime1;
}

// Every input bit reaches every output bit.
std::uint64_t finalMix(std::uint64_t value) {
    value ^= value >> 33;
    value *= kPrime2;
    value ^= value >> 29;
    value *= kPrime3;
    value ^= value >> 32;
    return value;
}

}  // namespace

// The first byte enters b `size` times and the last once, so roll takes length_ times the leaving
// byte back out. Bytes 1, 2 give sums 65 and 97; rolling 3 in gives 67 and 100, as a reset over 2,
// 3 does.
void RollingChecksum::reset(const std::uint8_t* data, std::size_t size) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    for (std::size_t i = 0; i < size; ++i) {
        a += data[i] + kBias;
        b += a;
    }
    a_ = a;
    b_ = b;
    length_ = static_cast<std::uint32_t>(size);
}

std::uint32_t weakChecksum(const std::uint8_t* data, std::size_t size) {
    RollingChecksum sum;
    sum.reset(data, size);
    return sum.value();
}

std::uint64_t strongChecksum(const std::uint8_t* data, std::size_t size) {
    // Four independent lanes keep the multipliers busy: about as fast as memory reads.
    std::uint64_t v1 = kPrime1 + kPrime2, v2 = kPrime2, v3 = 0, v4 = 0 - kPrime1;
    std::size_t at = 0;
    // 45 bytes take one step here, one 8-byte step and five single bytes below.
    for (; at + 32 <= size; at += 32) {
        v1 = lane(v1, load64(data + at));
        v2 = lane(v2, load64(data + at + 8));
        v3 = lane(v3, load64(data + at + 16));
        v4 = lane(v4, load64(data + at + 24));
    }
    std::uint64_t hash = rotateLeft(v1, 1) + rotateLeft(v2, 7) + rotateLeft(v3, 12) +
                         rotateLeft(v4, 18) + static_cast<std::uint64_t>(size);
    for (; at + 8 <= size; at += 8)
        hash = rotateLeft(hash ^ lane(0, load64(data + at)), 27) * kPrime1;
    for (; at < size; ++at) hash = rotateLeft(hash ^ (data[at] * kPrime3), 11) * kPrime1;
    return finalMix(hash);
}

}  // namespace qw

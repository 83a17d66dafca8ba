#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qw {

using Sha256Digest = std::array<std::uint8_t, 32>;

// An incremental SHA-256, fed as the bytes arrive: create, update any number of
// times, finish once. The platform's own implementation, which uses the processor's
// SHA instructions where it has them (OpenSSL's libcrypto on Linux, CNG on Windows).
class Sha256 {
  public:
    virtual ~Sha256() = default;
    virtual void update(const void* data, std::size_t size) = 0;
    // The digest of everything given so far; the object is spent afterwards.
    virtual Sha256Digest finish() = 0;
};

// Null only when the platform offers no SHA-256 at all.
std::unique_ptr<Sha256> createSha256();

}  // namespace qw

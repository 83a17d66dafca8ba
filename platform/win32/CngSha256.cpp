// SHA-256 through CNG (bcrypt.dll, part of the system), which uses the processor's SHA
// instructions where it has them.
#include <windows.h>
#include <bcrypt.h>

#include <limits>
#include <mutex>

#include "platform/Sha256.h"

namespace qw {
namespace {

// Opening the algorithm provider is the costly part; one handle serves every hash
// object of the process, from any thread.
BCRYPT_ALG_HANDLE sha256Provider() {
    static BCRYPT_ALG_HANDLE provider = nullptr;
    static std::once_flag opened;
    std::call_once(opened, [] {
        if (BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0)
            provider = nullptr;
    });
    return provider;
}

class CngSha256 : public Sha256 {
  public:
    explicit CngSha256(BCRYPT_HASH_HANDLE hash) : hash_(hash) {}
    ~CngSha256() override { BCryptDestroyHash(hash_); }
    CngSha256(const CngSha256&) = delete;
    CngSha256& operator=(const CngSha256&) = delete;

    void update(const void* data, std::size_t size) override {
        auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
        constexpr std::size_t kMostPerCall = std::numeric_limits<ULONG>::max();
        while (size > 0) {
            const ULONG piece = static_cast<ULONG>(size < kMostPerCall ? size : kMostPerCall);
            BCryptHashData(hash_, bytes, piece, 0);
            bytes += piece;
            size -= piece;
        }
    }

    Sha256Digest finish() override {
        Sha256Digest digest{};
        BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0);
        return digest;
    }

  private:
    BCRYPT_HASH_HANDLE hash_;
};

}  // namespace

std::unique_ptr<Sha256> createSha256() {
    BCRYPT_ALG_HANDLE provider = sha256Provider();
    BCRYPT_HASH_HANDLE hash = nullptr;
    // With no object buffer given, CNG allocates and frees the hash object itself.
    if (!provider || BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0) < 0)
        return nullptr;
    return std::make_unique<CngSha256>(hash);
}

}  // namespace qw

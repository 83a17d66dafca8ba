// SHA-256 through OpenSSL's EVP interface, which picks the SHA-NI or ARMv8 code at run
// time (the low-level SHA256_* calls are deprecated in OpenSSL 3).
#include <openssl/evp.h>

#include "platform/Sha256.h"

namespace qw {
namespace {

class OpenSslSha256 : public Sha256 {
  public:
    explicit OpenSslSha256(EVP_MD_CTX* context) : context_(context) {}
    ~OpenSslSha256() override { EVP_MD_CTX_free(context_); }
    OpenSslSha256(const OpenSslSha256&) = delete;
    OpenSslSha256& operator=(const OpenSslSha256&) = delete;

    void update(const void* data, std::size_t size) override {
        if (size != 0) EVP_DigestUpdate(context_, data, size);
    }

    Sha256Digest finish() override {
        Sha256Digest digest{};
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_, digest.data(), &length);
        return digest;
    }

  private:
    EVP_MD_CTX* context_;
};

}  // namespace

std::unique_ptr<Sha256> createSha256() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context) return nullptr;
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return nullptr;
    }
    return std::make_unique<OpenSslSha256>(context);
}

}  // namespace qw

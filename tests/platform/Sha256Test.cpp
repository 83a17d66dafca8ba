// The platform's SHA-256 against the standard's test vectors, fed in pieces of every
// size the downloads and the file reader use.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/Sha256.h"

namespace qw {
namespace {

std::string hexOf(const Sha256Digest& digest) {
    std::string text;
    for (std::uint8_t b : digest) {
        // Two hex digits and the closing null.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

std::string hashInPieces(const std::string& data, std::size_t piece) {
    std::unique_ptr<Sha256> hasher = createSha256();
    EXPECT_TRUE(hasher);
    if (!hasher) return "";
    // The last piece is what remains: 1000000 bytes in pieces of 63 make 15873 full ones and a
    // last one of 1 byte. Empty data skips the loop.
    for (std::size_t at = 0; at < data.size(); at += piece)
        hasher->update(data.data() + at, std::min(piece, data.size() - at));
    // An update of no bytes must leave the digest as it is; for the empty vector it is the only
    // update.
    hasher->update(data.data(), 0);
    return hexOf(hasher->finish());
}

TEST(Sha256Test, KnownVectorsInAnyPieces) {
    const std::pair<std::string, const char*> vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [data, expected] : vectors) {
        // SHA-256 works on blocks of 64 bytes: 63 leaves the first block one byte short, 64 fills
        // it exactly, 1024 gives 16 blocks at once.
        for (std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64},
                                  std::size_t{1024}, std::size_t{1000000}}) {
            // One byte at a time would take a million update calls for the longest vector.
            if (piece == 1 && data.size() > 100000) continue;
            EXPECT_EQ(hashInPieces(data, piece), expected) << data.size() << " in " << piece;
        }
    }
}

}  // namespace
}  // namespace qw

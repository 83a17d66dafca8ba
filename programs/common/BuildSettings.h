#pragma once

namespace qw {
struct HttpClientOptions;
}

// What a program is built with (CMake cache variables of the same names), handed by
// the program to the application object at start.
namespace qw::build {

// QUELLWIND_INDEX_URL: where every start fetches the update index.
const char* indexUrl();
// QUELLWIND_PUBLIC_KEY: the base64 lines of the minisign public keys the index must be
// signed with, separated by blanks (version 1 of the mod's keys); "" when the build
// asks for no signature.
const char* releasePublicKey();
// QUELLWIND_KEY_THRESHOLD: how many distinct keys of them must sign (1 unless set).
unsigned releaseKeyThreshold();
// QUELLWIND_CHANNEL: the one channel whose indexes the build takes; "" for any.
const char* releaseChannel();
// The program's version, "1.0.0".
const char* version();
// The pace below which a transfer is broken off: the shipped limit (the options' own),
// or in the end-to-end test builds one their tests give, so that they need not wait a
// minute.
void setLowSpeedLimit(HttpClientOptions& options);

}  // namespace qw::build

// The update index URL, the public key its signature is checked with and the channel
// it must name, fixed when the program is built (QUELLWIND_INDEX_URL,
// QUELLWIND_PUBLIC_KEY, QUELLWIND_CHANNEL), and the pace a transfer must keep.
#include <cstdlib>
#include <sstream>

#include "app/UpdateApp.h"
#include "platform/Http.h"

namespace qw {

const char* indexUrl() { return QUELLWIND_INDEX_URL; }

const char* releasePublicKey() { return QUELLWIND_PUBLIC_KEY; }

const char* releaseChannel() { return QUELLWIND_CHANNEL; }

void setLowSpeedLimit([[maybe_unused]] HttpClientOptions& options) {
    // The shipped limit is the options' own.
#if QUELLWIND_TEST_SETTINGS
    // "BYTES_PER_SECOND SECONDS"; only the end-to-end variants read it.
    if (const char* text = std::getenv("QUELLWIND_TEST_LOW_SPEED")) {
        std::istringstream values(text);
        std::uint32_t bytes = 0, seconds = 0;
        if (values >> bytes >> seconds) {
            options.lowSpeedBytesPerSecond = bytes;
            options.lowSpeedSeconds = seconds;
        }
    }
#endif
}

}  // namespace qw

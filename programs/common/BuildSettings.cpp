// The one file each program variant compiles with its own settings; everything else
// of a program is in its library.
#include "programs/common/BuildSettings.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "platform/Http.h"

namespace qw::build {

const char* indexUrl() { return QUELLWIND_INDEX_URL; }

const char* releasePublicKey() { return QUELLWIND_PUBLIC_KEY; }

unsigned releaseKeyThreshold() { return QUELLWIND_KEY_THRESHOLD; }

const char* releaseChannel() { return QUELLWIND_CHANNEL; }

const char* version() { return QUELLWIND_VERSION; }

void setLowSpeedLimit([[maybe_unused]] HttpClientOptions& options) {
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

}  // namespace qw::build

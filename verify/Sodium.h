#pragma once

namespace qw {

// Initialises libsodium once per process (it picks its code paths for the processor);
// safe to call from any thread, as often as wanted. False when it cannot be used, and
// then nothing may be taken as verified.
bool ensureSodium();

}  // namespace qw

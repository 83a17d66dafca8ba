#pragma once

#include <cstdint>

// How every operation of the zip reader ends: nothing throws out of it, the file
// layer's errors are caught inside and become these codes.
namespace qw {

// Result codes of the zip reader.
enum ZipResult : std::uint32_t {
    Success = 0,
    FileOpenFailed = 0x200,
    FileWriteFailed = 0x400,
    ArchiveCorrupt = 0x700,
    FileReadFailed = 0x800,
    PasswordRequired = 0x1000,
    FaultyArguments = 0x10000,
    InflateFailed = 0x5000000,
};

// The text that names a result ("Success", "Couldn't create/open file", ...).
const char* zipResultText(ZipResult result);

}  // namespace qw

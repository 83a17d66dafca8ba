#pragma once

#include <unzip.h>

#include <cstddef>
#include <cstdint>
#include <functional>

#include "zip/ZipResult.h"

namespace qw::zip {

// Chunk size of every read and write: extraction needs no memory in proportion
// to an item's size.
constexpr std::size_t kChunkBytes = 16384;

// What the central record says about the item whose data is read.
struct ItemFacts {
    std::uint32_t flags = 0;
    std::uint32_t method = 0;
    std::uint32_t dosDateTime = 0;
    std::uint32_t crc = 0;
    std::uint64_t uncompressedSize = 0;
};

// Receives each chunk of uncompressed data; false when it could not be written.
using ChunkSink = std::function<bool(const unsigned char* data, std::size_t size)>;

// Copies the data of the item that `archive` has open in raw mode into `sink`:
// decrypts an encrypted item with the keys in their unkeyed starting state (no
// password is ever given) after testing its header's check byte, inflates a
// deflated one, and verifies length and CRC-32 against the central record.
// Results: Success, PasswordRequired, InflateFailed (reading or inflating failed),
// ArchiveCorrupt (length or CRC-32 differ), FileWriteFailed (the sink failed).
ZipResult copyItemData(unzFile archive, const ItemFacts& facts, const ChunkSink& sink);

}  // namespace qw::zip

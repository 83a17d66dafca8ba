/*
 * Stages an archive's files beside the ones they would replace and keeps just those whose bytes
 * differ, so the switch has only real changes to rename. stageArchive walks the directory,
 * extracts each file item to its temporary name, compares that copy with the local file, and
 * either drops it or lists it. The first failure ends the walk and removes the listed copies.
 * stagedArchiveBytes walks the same directory without writing anything and compares sizes alone,
 * so its figure is an estimate.
 */
#include "release/StagedArchive.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/FileError.h"
#include "base/LocalNames.h"
#include "base/Trace.h"
#include "index/IndexReader.h"
#include "install/LocalFile.h"
#include "install/PassNames.h"
#include "platform/Files.h"
#include "zip/ZipPaths.h"
#include "zip/ZipReader.h"

namespace qw {
namespace {

// Whether both files can be read and hold the same bytes.
bool sameContent(FileSystem& files, const std::string& a, const std::string& b) {
    // `b`, the player's file, first: a file new to the player needs no second open.
    OpenedFile second = files.open(b, FileOpenOptions::readShared());
    if (!second) return false;
    OpenedFile first = files.open(a, FileOpenOptions::readShared());
    if (!first) return false;
    try {
        // Different lengths settle it without reading a byte.
        if (first.file->length() != second.file->length()) return false;
        std::vector<char> left(64 * 1024);
        std::vector<char> right(left.size());
        for (;;) {
            const std::size_t got = first.file->read(left.data(), left.size());
            std::size_t have = 0;
            // A read may give less than was asked, so the second buffer is filled to the same
            // length before comparing: after 65536 bytes on the left and 40000 on the right, the
            // next read asks for 25536.
            while (have < got) {
                const std::size_t more = second.file->read(right.data() + have, got - have);
                if (more == 0) return false;
                have += more;
            }
            // The first file has ended; the second must have no byte left either, as it may have
            // grown since the lengths were compared.
            if (got == 0) return second.file->read(right.data(), 1) == 0;
            if (std::memcmp(left.data(), right.data(), got) != 0) return false;
        }
    } catch (const FileError& error) {
        QW_TRACE("Comparing %s with %s: %s\n", a.c_str(), b.c_str(), error.what());
        // A failed read counts as a difference, so the item stays staged rather than being dropped
        // as already present.
        return false;
    }
}

}  // namespace

UnpackResult stageArchive(FileSystem& files, PassNames& names, const std::string& archivePath,
                          const ClaimedName& claimed, std::vector<StagedFile>& items,
                          std::vector<std::string>& taken) {
    items.clear();
    taken.clear();
    std::unique_ptr<ZipReader> reader = ZipReader::Open(files, archivePath);
    if (!reader) return UnpackResult::CannotOpen;
    ZipEntryInfo countInfo;
    // Index -1 asks about the archive as a whole, and the answer's index field is the number of
    // entries. If that fails, the loop is skipped and the result is ItemFailed.
    bool itemFailed = ZipReader::GetEntryInfo(reader.get(), -1, countInfo) != Success;
    const std::int32_t count = itemFailed ? 0 : countInfo.index;
    for (std::int32_t index = 0; index < count && !itemFailed; ++index) {
        ZipEntryInfo info;
        ZipResult result = ZipReader::GetEntryInfo(reader.get(), index, info);
        if (result == Success && (info.attributes & kAttrDirectory)) {
            result = ZipReader::ExtractToFile(reader.get(), index, info.name);
        } else if (result == Success) {
            const std::string localName = zip::relativeItemName(info.name);
            const std::string temp = names.temp(localName);
            // An item named as the archive's own temporary name would be written over
            // the archive it comes from.
            if (!isInstallableName(localName) || fileNameKey(temp) == fileNameKey(archivePath)) {
                result = FaultyArguments;
            } else if (claimed && claimed(temp)) {
                // The name is left out of `taken` as well, since nothing was written under it
                // here.
                continue;
            } else {
                // What an earlier start staged there goes, read-only or not.
                removeStagedFile(files, temp);
                result =
                    ZipReader::ExtractToFile(reader.get(), index, temp, ZipReader::Write::Staged);
            }
            // Recorded before the comparison: the temporary name has been overwritten even when
            // the copy is dropped next.
            if (result == Success) taken.push_back(localName);
            // A local file that does not exist compares as different, so a new file is listed.
            if (result == Success && sameContent(files, temp, localName)) {
                removeStagedFile(files, temp);
            } else if (result == Success) {
                items.push_back(
                    {localName, temp, localSizeText(files, localName), true, std::nullopt});
            }
        }
        if (result != Success) {
            QW_TRACE("Failed to stage item %d (%s) of %s: %s\n", static_cast<int>(index),
                     info.name.c_str(), archivePath.c_str(), zipResultText(result));
            itemFailed = true;
        }
    }
    ZipReader::Close(reader);
    if (!itemFailed) return UnpackResult::Unpacked;
    removeStagedFiles(files, items);
    items.clear();
    taken.clear();
    return UnpackResult::ItemFailed;
}

std::uint64_t stagedArchiveBytes(FileSystem& files, const std::string& archivePath,
                                 std::vector<std::string>* names) {
    std::unique_ptr<ZipReader> reader = ZipReader::Open(files, archivePath);
    ZipEntryInfo count;
    std::uint64_t total = 0;
    if (ZipReader::GetEntryInfo(reader.get(), -1, count) == Success) {
        for (std::int32_t index = 0; index < count.index; ++index) {
            ZipEntryInfo item;
            if (ZipReader::GetEntryInfo(reader.get(), index, item) != Success ||
                (item.attributes & kAttrDirectory))
                continue;
            const std::string localName = zip::relativeItemName(item.name);
            // An item of 1200 bytes adds nothing when the local file has 1200 bytes, even if the
            // contents differ; over a local file of 900 bytes it adds the full 1200.
            if (localSizeText(files, localName) != std::to_string(item.uncompressedSize))
                total += item.uncompressedSize;
            if (names) names->push_back(localName);
        }
    }
    ZipReader::Close(reader);
    return total;
}

}  // namespace qw

#include "install/ArchiveUnpacker.h"

#include <cstdint>
#include <memory>

#include "base/Trace.h"
#include "platform/Files.h"
#include "zip/ZipReader.h"

namespace qw {

UnpackResult unpackArchive(FileSystem& files, const std::string& archivePath) {
    // The reader's calls all accept "no reader", so a file that is not an archive runs
    // through the same steps and simply yields no items.
    std::unique_ptr<ZipReader> reader = ZipReader::Open(files, archivePath);
    bool itemFailed = false;

    ZipEntryInfo countInfo;
    if (ZipReader::GetEntryInfo(reader.get(), -1, countInfo) != Success) {
        countInfo.index = 0;
        if (reader) itemFailed = true;
    }

    for (std::int32_t index = 0; index < countInfo.index; ++index) {
        // A fresh record per item: a failed description must not hand the previous
        // item's name to the next extraction.
        ZipEntryInfo itemInfo;
        ZipResult result = ZipReader::GetEntryInfo(reader.get(), index, itemInfo);
        ZipResult extracted = ZipReader::ExtractToFile(reader.get(), index, itemInfo.name);
        if (result != Success || extracted != Success) {
            QW_TRACE("Failed to extract item %d (%s) of %s: %s\n", static_cast<int>(index),
                     itemInfo.name.c_str(), archivePath.c_str(),
                     zipResultText(result != Success ? result : extracted));
            itemFailed = true;
        }
    }

    const bool opened = reader != nullptr;
    ZipReader::Close(reader);
    if (!opened) return UnpackResult::CannotOpen;
    return itemFailed ? UnpackResult::ItemFailed : UnpackResult::Unpacked;
}

}  // namespace qw

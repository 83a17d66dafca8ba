// The zip reader: minizip walks the archive's records, our own code maps them to
// item records and writes each item through a temporary file that replaces the
// target only when the item arrived whole and its CRC-32 matched.
#include "zip/ZipReader.h"

#include <unzip.h>

#include <limits>
#include <vector>

#include "base/LocalNames.h"
#include "base/SystemText.h"
#include "base/Trace.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/QuietRemove.h"
#include "zip/ZipArchiveFile.h"
#include "zip/ZipEntryMapping.h"
#include "zip/ZipItemData.h"
#include "zip/ZipPaths.h"

namespace qw {

const char* zipResultText(ZipResult result) {
    switch (result) {
        case Success:
            return "Success";
        case FileOpenFailed:
            return "Couldn't create/open file";
        case FileWriteFailed:
            return "Error writing to file";
        case ArchiveCorrupt:
            return "Zipfile is corrupt or not a zipfile";
        case FileReadFailed:
            return "Error reading file";
        case PasswordRequired:
            return "Correct password required";
        case FaultyArguments:
            return "Caller: faulty arguments";
        case InflateFailed:
            return "Zip-bug: an internal error during flation";
    }
    return "Unknown zip result";
}

namespace {

using zip::ItemFacts;

constexpr std::uint64_t kMinCentralRecordBytes = 46;

class ZipReaderImpl : public ZipReader {
  public:
    ZipReaderImpl(FileSystem& files, std::string baseFolder, std::unique_ptr<File> file)
        : files_(files), baseFolder_(std::move(baseFolder)), file_(std::move(file)) {}

    ~ZipReaderImpl() override {
        if (archive_ != nullptr) unzClose(archive_);
        file_.close();
    }

    bool start() {
        zlib_filefunc64_def callbacks = file_.callbacks();
        archive_ = unzOpen2_64(&file_, &callbacks);
        // minizip 1.1 takes an end record found at offset 0 for none, so the usual
        // empty archive (that record alone) is recognised here.
        if (archive_ == nullptr) return file_.isEmptyArchive();
        unz_global_info64 global{};
        if (unzGetGlobalInfo64(archive_, &global) != UNZ_OK) return false;
        // Every central record takes at least 46 bytes of the central directory, which
        // lies inside the file. A count beyond what the file can hold is no archive;
        // trusted, it would keep the caller's item loop running for ever.
        if (global.number_entry > file_.length() / kMinCentralRecordBytes) {
            QW_TRACE("%llu items claimed in %llu bytes\n",
                     static_cast<unsigned long long>(global.number_entry),
                     static_cast<unsigned long long>(file_.length()));
            return false;
        }
        count_ =
            global.number_entry > static_cast<ZPOS64_T>(std::numeric_limits<std::int32_t>::max())
                ? std::numeric_limits<std::int32_t>::max()
                : static_cast<std::int32_t>(global.number_entry);
        // unzOpen stands on the first item when its record could be read.
        current_ = count_ > 0 && unzGetCurrentFileInfo64(archive_, nullptr, nullptr, 0, nullptr, 0,
                                                         nullptr, 0) == UNZ_OK
                       ? 0
                       : -1;
        return true;
    }

    ZipResult entryInfo(std::int32_t index, ZipEntryInfo& info) {
        if (index < -1 || index >= count_) return FaultyArguments;
        if (index != -1 && index == cachedIndex_) {
            info = cachedInfo_;
            return Success;
        }
        if (index == -1) {
            info = ZipEntryInfo{};
            info.index = count_;
            return Success;
        }
        ZipEntryInfo fresh;
        ItemFacts facts;
        const ZipResult result = readEntry(index, fresh, facts);
        if (result != Success) return result;
        cachedIndex_ = index;
        cachedInfo_ = fresh;
        cachedFacts_ = facts;
        info = fresh;
        return Success;
    }

    ZipResult extract(std::int32_t index, const std::string& targetName, ZipReader::Write how) {
        if (index < 0 || index >= count_) return FaultyArguments;
        ZipEntryInfo info;
        ZipResult result = entryInfo(index, info);
        if (result != Success) return result;
        result = positionOn(index);
        if (result != Success) return result;
        const ItemFacts facts = cachedFacts_;

        if (files_.pathLength(info.name) > zip::kMaxNameBytes) {
            QW_TRACE("item %d: stored name of %u characters is too long\n", index,
                     static_cast<unsigned>(files_.pathLength(info.name)));
            return FileOpenFailed;
        }
        if (info.attributes & kAttrDirectory) {
            const std::string folder = zip::relativeItemName(info.name);
            if (!zip::isSafeItemName(info.name) || !fitsLimit(folder)) return FileOpenFailed;
            zip::ensureFolders(files_, baseFolder_, folder);
            return Success;
        }
        const std::string relative = zip::relativeItemName(targetName);
        if (!zip::isSafeItemName(targetName) || !fitsLimit(relative)) {
            QW_TRACE("item %d: target name '%s' refused\n", index, targetName.c_str());
            return FileOpenFailed;
        }
        const std::size_t lastSeparator = relative.find_last_of("/\\");
        if (lastSeparator != std::string::npos) {
            // Items of one folder mostly come one after another: its folders are made once.
            std::string folder = relative.substr(0, lastSeparator);
            if (folder != madeFolder_) {
                zip::ensureFolders(files_, baseFolder_, folder);
                madeFolder_ = std::move(folder);
            }
        }
        // A name ending in a separator names a folder, never a file.
        if (relative.empty() || isPathSeparator(relative.back())) return FileOpenFailed;
        return writeItem(index, info, facts, baseFolder_ + relative, how);
    }

  private:
    bool fitsLimit(const std::string& name) const {
        return files_.pathLength(baseFolder_) + files_.pathLength(name) <= files_.maxPathLength();
    }

    // Makes `index` minizip's current item: forward steps from the current one, or
    // from the first when the index lies behind. A central record that cannot be
    // read stays unreadable, so the first index that could not be reached is kept:
    // without it, every later index of a count that overstates the records would
    // walk the whole directory again.
    ZipResult positionOn(std::int32_t index) {
        if (unreachable_ >= 0 && index >= unreachable_) return ArchiveCorrupt;
        if (current_ < 0 || index < current_) {
            current_ = -1;
            if (unzGoToFirstFile(archive_) != UNZ_OK) {
                unreachable_ = 0;
                return ArchiveCorrupt;
            }
            current_ = 0;
        }
        while (current_ < index) {
            if (unzGoToNextFile(archive_) != UNZ_OK) {
                unreachable_ = current_ + 1;
                current_ = -1;
                return ArchiveCorrupt;
            }
            ++current_;
        }
        return Success;
    }

    ZipResult readEntry(std::int32_t index, ZipEntryInfo& info, ItemFacts& facts) {
        ZipResult result = positionOn(index);
        if (result != Success) return result;

        unz_file_info64 record{};
        if (unzGetCurrentFileInfo64(archive_, &record, nullptr, 0, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            return ArchiveCorrupt;
        }
        std::string name(record.size_filename, '\0');
        if (!name.empty() &&
            unzGetCurrentFileInfo64(archive_, &record, &name[0], static_cast<uLong>(name.size()),
                                    nullptr, 0, nullptr, 0) != UNZ_OK) {
            return ArchiveCorrupt;
        }
        if (record.compression_method != 0 && record.compression_method != Z_DEFLATED) {
            QW_TRACE("item %d: compression method %u is not supported\n", index,
                     static_cast<unsigned>(record.compression_method));
            return ArchiveCorrupt;
        }

        // The local header is checked against the central record, and its extra field
        // becomes readable, only while the item is open; raw mode starts no inflater.
        if (unzOpenCurrentFile2(archive_, nullptr, nullptr, 1) != UNZ_OK) return ArchiveCorrupt;
        const int extraSize = unzGetLocalExtrafield(archive_, nullptr, 0);
        std::vector<unsigned char> extra(extraSize > 0 ? static_cast<std::size_t>(extraSize) : 0);
        const int extraRead = extra.empty()
                                  ? 0
                                  : unzGetLocalExtrafield(archive_, extra.data(),
                                                          static_cast<unsigned>(extra.size()));
        unzCloseCurrentFile(archive_);
        if (extraSize < 0 || extraRead != extraSize) return FileReadFailed;

        info.index = index;
        // Bit 11 marks a UTF-8 name; any other is in the code page of the system that
        // made the archive, taken as this system's, as Windows' ANSI calls always did.
        constexpr uLong kUtf8NameFlag = 0x800;
        info.name = (record.flag & kUtf8NameFlag) ? name : fromSystemText(name);
        info.attributes = zip::attributesFor(static_cast<std::uint32_t>(record.version),
                                             static_cast<std::uint32_t>(record.external_fa));
        const std::uint64_t dosTime =
            zip::dosTimeToFileTime(static_cast<std::uint32_t>(record.dosDate), utcOffsetSeconds());
        const zip::UnixTimes unixTimes = zip::findUnixTimes(extra.data(), extra.size());
        info.modificationTime = unixTimes.hasModification ? unixTimes.modification : dosTime;
        info.accessTime = unixTimes.hasAccess ? unixTimes.access : dosTime;
        info.creationTime = unixTimes.hasCreation ? unixTimes.creation : dosTime;
        info.compressedSize = clampSize(record.compressed_size);
        info.uncompressedSize = clampSize(record.uncompressed_size);

        facts.flags = static_cast<std::uint32_t>(record.flag);
        facts.method = static_cast<std::uint32_t>(record.compression_method);
        facts.dosDateTime = static_cast<std::uint32_t>(record.dosDate);
        facts.crc = static_cast<std::uint32_t>(record.crc);
        facts.uncompressedSize = record.uncompressed_size;
        return Success;
    }

    // Sizes beyond 32 bits read as the record's own marker value.
    static std::uint32_t clampSize(ZPOS64_T size) {
        return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
    }

    ZipResult writeItem(std::int32_t index, const ZipEntryInfo& info, const ItemFacts& facts,
                        const std::string& targetPath, ZipReader::Write how) {
        const bool staged = how == ZipReader::Write::Staged;
        const std::string tempPath =
            staged ? targetPath : zip::temporaryPathFor(files_, targetPath);
        if (tempPath.empty()) return FileOpenFailed;
        OpenedFile opened = files_.open(
            tempPath, FileOpenOptions::createExclusive(info.attributes & ~kAttrDirectory));
        if (!opened) {
            QW_TRACE("item %d: cannot create '%s', error %u\n", index, tempPath.c_str(),
                     opened.error);
            return FileOpenFailed;
        }
        File& out = *opened.file;

        ZipResult result = InflateFailed;
        if (unzOpenCurrentFile2(archive_, nullptr, nullptr, 1) == UNZ_OK) {
            result = zip::copyItemData(archive_, facts,
                                       [&out](const unsigned char* data, std::size_t size) {
                                           try {
                                               out.write(data, size);
                                               return true;
                                           } catch (const FileError&) {
                                               return false;
                                           }
                                       });
            unzCloseCurrentFile(archive_);
        }
        if (result == Success) {
            try {
                // Times that cannot be set are let go; bytes that cannot be written are not.
                out.setTimes(FileTimes{info.creationTime, info.accessTime, info.modificationTime});
                out.close();
            } catch (const FileError&) {
                result = FileWriteFailed;
            }
        }
        if (result == Success && staged) return Success;
        if (result == Success) {
            try {
                files_.replace(tempPath, targetPath);
                return Success;
            } catch (const FileError& error) {
                QW_TRACE("item %d: %s\n", index, error.what());
                result = FileOpenFailed;
            }
        }
        QW_TRACE("item %d: %s, '%s' left as it was\n", index, zipResultText(result),
                 targetPath.c_str());
        discard(out, tempPath, info.attributes);
        return result;
    }

    void discard(File& out, const std::string& tempPath, std::uint32_t attributes) {
        try {
            out.close();
        } catch (const FileError&) {
        }
        if (attributes & kAttrReadOnly) files_.setAttributes(tempPath, 0);
        removeQuietly(files_, tempPath);
    }

    FileSystem& files_;
    std::string baseFolder_;
    zip::ArchiveFile file_;
    unzFile archive_ = nullptr;
    std::int32_t count_ = 0;
    std::int32_t current_ = -1;
    std::int32_t unreachable_ = -1;
    std::int32_t cachedIndex_ = -1;
    // The folder the last item's folders were made for.
    std::string madeFolder_;
    ZipEntryInfo cachedInfo_;
    ItemFacts cachedFacts_;
};

ZipReaderImpl* impl(ZipReader* reader) { return static_cast<ZipReaderImpl*>(reader); }

}  // namespace

std::unique_ptr<ZipReader> ZipReader::Open(FileSystem& files, const std::string& fileName,
                                           ZipResult* result) {
    if (result) *result = FileOpenFailed;
    std::string baseFolder = files.currentFolder();
    if (baseFolder.empty()) return nullptr;
    const char last = baseFolder.back();
    if (last != '/' && last != '\\') baseFolder += files.separator();
    if (files.pathLength(baseFolder) > files.maxPathLength()) return nullptr;

    OpenedFile opened = files.open(fileName, FileOpenOptions::readShared());
    if (!opened) {
        QW_TRACE("cannot open archive '%s', error %u\n", fileName.c_str(), opened.error);
        return nullptr;
    }
    auto reader =
        std::make_unique<ZipReaderImpl>(files, std::move(baseFolder), std::move(opened.file));
    if (!reader->start()) {
        QW_TRACE("'%s' is not a zip archive\n", fileName.c_str());
        return nullptr;
    }
    if (result) *result = Success;
    return reader;
}

ZipResult ZipReader::GetEntryInfo(ZipReader* reader, std::int32_t index, ZipEntryInfo& info) {
    if (reader == nullptr) return FaultyArguments;
    return impl(reader)->entryInfo(index, info);
}

ZipResult ZipReader::ExtractToFile(ZipReader* reader, std::int32_t index,
                                   const std::string& targetName, Write how) {
    if (reader == nullptr) return FaultyArguments;
    return impl(reader)->extract(index, targetName, how);
}

ZipResult ZipReader::Close(std::unique_ptr<ZipReader>& reader) {
    if (!reader) return FaultyArguments;
    reader.reset();
    return Success;
}

}  // namespace qw

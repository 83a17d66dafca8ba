#include "index/IndexReader.h"

#include "base/Decimal.h"
#include "base/FileError.h"
#include "base/LocalNames.h"
#include "base/OwnNames.h"
#include "base/TextLineReader.h"
#include "base/Trace.h"
#include "platform/Files.h"

namespace qw {

bool isInstallableName(const std::string& localName) {
    return isSafeLocalName(localName) && ownNameOf(localName) == OwnName::None;
}

bool isOutOfDate(const std::string& localSize, const IndexEntry& entry) {
    return localSize != entry.expectedSize;
}

std::optional<std::uint64_t> listedSize(const IndexEntry& entry) {
    std::uint64_t size = 0;
    if (!parseDecimal64(entry.expectedSize, size)) return std::nullopt;
    return size;
}

IndexReader::IndexReader() = default;
IndexReader::~IndexReader() = default;

IndexReader::LoadResult IndexReader::load(FileSystem& files, const std::string& path) {
    OpenedFile opened = files.open(path, FileOpenOptions::readWriteExclusive());
    if (!opened) return LoadResult::CannotOpen;
    file_ = std::move(opened.file);
    lines_.reset();
    std::string().swap(bytes_);
    // Room for exactly the file: appending alone could leave twice the limit reserved.
    const std::uint64_t length = file_->status().length;
    if (length > kIndexByteLimit) return LoadResult::TooLarge;
    bytes_.reserve(static_cast<std::size_t>(length));
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t got = file_->read(buffer, sizeof buffer);
        if (got == 0) break;
        if (got > kIndexByteLimit - bytes_.size()) {
            std::string().swap(bytes_);
            return LoadResult::TooLarge;
        }
        bytes_.append(buffer, got);
    }
    return LoadResult::Loaded;
}

IndexReader::StartResult IndexReader::start() {
    lines_ = std::make_unique<TextLineReader>(bytes_);
    firstEntry_ = true;
    ended_ = false;

    if (lines_->readLine() != kIndexHeader) return StartResult::WrongHeader;
    url_ = lines_->readLine();
    if (url_.empty()) ended_ = true;
    return url_.empty() ? StartResult::NoEntries : StartResult::Entries;
}

std::vector<std::string> IndexReader::trailer() {
    std::vector<std::string> lines;
    // After a list that ran to the end of the text there is nothing left to read.
    if (!lines_ || !ended_) return lines;
    while (!lines_->atEnd()) lines.push_back(lines_->readLine());
    return lines;
}

bool IndexReader::next(IndexEntry& entry) {
    if (!lines_ || ended_) return false;
    if (!firstEntry_) url_ = lines_->readLine();
    firstEntry_ = false;
    if (url_.empty()) {
        ended_ = true;  // nothing after the end of the list is read
        return false;
    }
    entry.url = url_;
    entry.localName = lines_->readLine();
    entry.expectedSize = lines_->readLine();
    return true;
}

void IndexReader::close() {
    lines_.reset();
    if (!file_) return;
    try {
        file_->close();
    } catch (const FileError& error) {
        QW_TRACE("Failed to close the index: %s\n", error.what());
    }
    file_.reset();
}

}  // namespace qw

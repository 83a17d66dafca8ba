#include "app/UpdateIndex.h"

#include "base/FileError.h"
#include "base/TextLineReader.h"
#include "base/Trace.h"
#include "platform/Files.h"

namespace qw {

std::string localSizeText(FileSystem& files, const std::string& localName) {
    FileOpenOptions options;
    options.access = FileAccess::Read;
    options.share = FileShare::None;
    options.create = FileCreate::OpenExisting;
    OpenedFile opened = files.open(localName, options);
    if (!opened) return std::string();
    try {
        return std::to_string(opened.file->length());
    } catch (const FileError& error) {
        // A length that cannot be measured is treated like a file that cannot be opened.
        QW_TRACE("Failed to measure the length of %s: %s\n", localName.c_str(), error.what());
        return std::string();
    }
}

bool isSafeLocalName(const std::string& localName) {
    if (!localName.empty() && (localName[0] == '/' || localName[0] == '\\')) return false;
    if (localName.find(':') != std::string::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = localName.find_first_of("/\\", start);
        if (localName.compare(start, end == std::string::npos ? std::string::npos : end - start,
                              "..") == 0)
            return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

bool isOutOfDate(const std::string& localSize, const IndexEntry& entry) {
    return localSize != entry.expectedSize;
}

IndexReader::IndexReader() = default;
IndexReader::~IndexReader() = default;

IndexReader::OpenResult IndexReader::open(FileSystem& files, const std::string& path) {
    FileOpenOptions options;
    options.access = FileAccess::ReadWrite;
    options.share = FileShare::None;
    options.create = FileCreate::OpenExisting;
    OpenedFile opened = files.open(path, options);
    if (!opened) return OpenResult::CannotOpen;
    file_ = std::move(opened.file);
    lines_ = std::make_unique<TextLineReader>(*file_);
    firstEntry_ = true;
    ended_ = false;

    if (lines_->readLine() != kIndexHeader) return OpenResult::WrongHeader;
    url_ = lines_->readLine();
    return url_.empty() ? OpenResult::NoEntries : OpenResult::Entries;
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

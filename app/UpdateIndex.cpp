/*
 * Reads the index text as three-line entries and measures local files to tell which entries are
 * out of date. An IndexReader takes the whole file into memory at open(); next() then walks the
 * lines until an empty URL sets ended_, and only that lets trailer() hand out what follows. Local
 * files are measured through one exclusive open, which serves both the length and the hash.
 */
#include "app/UpdateIndex.h"

#include "app/ReleaseGate.h"
#include "base/FileError.h"
#include "base/LocalNames.h"
#include "base/TextLineReader.h"
#include "base/Trace.h"
#include "platform/Files.h"
#include "verify/HashCache.h"
#include "verify/OwnFiles.h"

namespace qw {

std::string localSizeText(FileSystem& files, const std::string& localName) {
    return inspectLocalFile(files, localName, std::string(), nullptr, nullptr).sizeText;
}

LocalState inspectLocalFile(FileSystem& files, const std::string& localName,
                            const std::string& expectedSize, const Sha256Digest* expected,
                            HashCache* hashes) {
    LocalState state;
    OpenedFile opened = files.open(localName, FileOpenOptions::readExclusive());
    if (!opened) return state;
    // The hash cache needs the time as well; one look at the file gives both.
    FileStatus status;
    try {
        status = opened.file->status();
    } catch (const FileError& error) {
        // A length that cannot be measured is treated like a file that cannot be opened.
        QW_TRACE("Failed to measure the length of %s: %s\n", localName.c_str(), error.what());
        return state;
    }
    state.sizeText = std::to_string(status.length);
    // The content is hashed only when the sizes agree. After a size mismatch contentDiffers stays
    // false, so a caller has to test sizeText as well.
    if (expected && hashes && state.sizeText == expectedSize) {
        const std::optional<Sha256Digest> digest = hashes->hashOf(localName, *opened.file, status);
        state.contentDiffers = !digest || *digest != *expected;
    }
    return state;
}

bool isInstallableName(const std::string& localName) {
    return isSafeLocalName(localName) && ownNameOf(localName) == OwnName::None;
}

bool isOutOfDate(const std::string& localSize, const IndexEntry& entry) {
    // Compared as text, not as numbers: a listed "0100" differs from a local "100", and the "" of
    // an absent file matches an empty listed size.
    return localSize != entry.expectedSize;
}

IndexReader::IndexReader() = default;
IndexReader::~IndexReader() = default;

IndexReader::OpenResult IndexReader::open(FileSystem& files, const std::string& path) {
    OpenedFile opened = files.open(path, FileOpenOptions::readWriteExclusive());
    if (!opened) return OpenResult::CannotOpen;
    file_ = std::move(opened.file);
    bytes_.clear();
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t got = file_->read(buffer, sizeof buffer);
        if (got == 0) break;
        bytes_.append(buffer, got);
    }
    lines_ = std::make_unique<TextLineReader>(bytes_);
    firstEntry_ = true;
    ended_ = false;

    if (lines_->readLine() != kIndexHeader) return OpenResult::WrongHeader;
    url_ = lines_->readLine();
    // Lets trailer() work straight after open() when there are no entries, without a call to
    // next() first.
    if (url_.empty()) ended_ = true;
    return url_.empty() ? OpenResult::NoEntries : OpenResult::Entries;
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
    // open() has already read the first URL; reading again on the first call would take that
    // entry's local name for its URL.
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
    // From here next() returns false and trailer() nothing, even if the close below fails; bytes()
    // keeps its content.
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

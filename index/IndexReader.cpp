/*
 * Holds a whole index in memory and walks it as a header line, three-line records up to an empty
 * URL, and a trailer. load() comes first, start() must precede next(), and the trailer can be
 * reached only once the list has ended. Records are views into text(): they outlive close(), but
 * another load() leaves them dangling.
 */
#include "index/IndexReader.h"

#include "base/Decimal.h"
#include "base/FileError.h"
#include "base/LocalNames.h"
#include "base/OwnNames.h"
#include "base/SystemText.h"
#include "base/Trace.h"
#include "platform/Files.h"

namespace qw {

bool isInstallableName(const std::string& localName) {
    return isSafeLocalName(localName) && ownNameOf(localName) == OwnName::None;
}

// Text, not numbers, is compared: "007" against "7" counts as out of date.
bool isOutOfDate(const std::string& localSize, const IndexEntry& entry) {
    return localSize != entry.expectedSize;
}

IndexEntry entryOf(const IndexRecord& record) {
    return {std::string(record.url), std::string(record.localName),
            std::string(record.expectedSize)};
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
    // The old views point into the buffers freed just below, so they are dropped first. Swapping
    // with an empty string gives the memory back, which clear() need not do.
    lines_ = IndexLines();
    started_ = false;
    std::string().swap(bytes_);
    std::string().swap(text_);
    converted_ = false;
    // Room for exactly the file: appending alone could leave twice the limit reserved.
    const std::uint64_t length = file_->status().length;
    if (length > kIndexByteLimit) return LoadResult::TooLarge;
    bytes_.reserve(static_cast<std::size_t>(length));
    char buffer[64 * 1024];
    for (;;) {
        const std::size_t got = file_->read(buffer, sizeof buffer);
        if (got == 0) break;
        // The length asked for above is only a first check; what is really read is held to the
        // limit too. The subtraction cannot wrap, as bytes_ never grows past the limit.
        if (got > kIndexByteLimit - bytes_.size()) {
            std::string().swap(bytes_);
            return LoadResult::TooLarge;
        }
        bytes_.append(buffer, got);
    }
    converted_ = systemTextToUtf8(bytes_, text_);
    return LoadResult::Loaded;
}

IndexReader::StartResult IndexReader::start() {
    lines_ = IndexLines(text());
    started_ = true;
    firstEntry_ = true;
    ended_ = false;
    url_ = std::string_view();

    if (lines_.readLine() != kIndexHeader) return StartResult::WrongHeader;
    // The first URL is read ahead to tell an empty list from a filled one; firstEntry_ makes
    // next() use it instead of reading another line.
    url_ = lines_.readLine();
    if (url_.empty()) ended_ = true;
    return url_.empty() ? StartResult::NoEntries : StartResult::Entries;
}

std::string_view IndexReader::trailerText() const {
    // After a list that ran to the end of the text there is nothing left to read.
    if (!started_ || !ended_) return std::string_view();
    return lines_.rest();
}

std::vector<std::string> IndexReader::trailer() {
    std::vector<std::string> lines;
    // Walks a reader of its own, so lines_ stays where the list ended and a second call gives the
    // same lines.
    IndexLines rest(trailerText());
    while (!rest.atEnd()) lines.emplace_back(rest.readLine());
    return lines;
}

bool IndexReader::next(IndexRecord& record) {
    if (!started_ || ended_) return false;
    if (!firstEntry_) url_ = lines_.readLine();
    firstEntry_ = false;
    if (url_.empty()) {
        ended_ = true;  // nothing after the end of the list is read
        return false;
    }
    record.url = url_;
    // Text that breaks off inside a record still yields it: the missing fields come back empty,
    // and the next call finds the end.
    record.localName = lines_.readLine();
    record.expectedSize = lines_.readLine();
    return true;
}

bool IndexReader::next(IndexEntry& entry) {
    IndexRecord record;
    if (!next(record)) return false;
    entry = entryOf(record);
    return true;
}

std::vector<IndexRecord> IndexReader::records() {
    std::vector<IndexRecord> all;
    if (start() != StartResult::Entries) return all;
    IndexRecord record;
    while (next(record)) all.push_back(record);
    return all;
}

void IndexReader::close() {
    lines_ = IndexLines();
    started_ = false;
    if (!file_) return;
    try {
        file_->close();
    } catch (const FileError& error) {
        QW_TRACE("Failed to close the index: %s\n", error.what());
    }
    file_.reset();
}

}  // namespace qw

/*
 * Counts, logs and names each step that changes the disk, and throws Crash at the one chosen by
 * number or by kind. Each operation reports its step before it forwards, so a crash leaves that
 * operation undone, except for a write, which is half done. Files opened for writing are wrapped
 * so that their steps run through the same counter in the owning CrashingFiles, which must outlive
 * them.
 */
#include "tests/support/CrashingFiles.h"

#include <utility>

namespace qw::test {
namespace {

// What Windows answers for a running program's file: access denied.
constexpr OsError kRunningError = 5;

}  // namespace

// An open file of CrashingFiles: its writes, syncs and closes are steps too.
class CrashingFile : public ForwardingFile {
  public:
    CrashingFile(CrashingFiles& owner, std::unique_ptr<File> inner, std::string path)
        : ForwardingFile(std::move(inner)), owner_(owner), path_(std::move(path)) {}
    void write(const void* data, std::size_t size) override {
        if (owner_.dueNow("write " + path_)) {
            // Half is rounded down: of 5 bytes, 2 reach the file. The inner file is closed
            // directly, so this close is neither counted nor logged.
            inner().write(data, size / 2);
            inner().close();
            throw Crash{};
        }
        inner().write(data, size);
    }
    void sync() override {
        owner_.step("sync " + path_);
        inner().sync();
    }
    void close() override {
        // Closing a file that is already closed is no step, so a repeated close does not shift the
        // count.
        if (inner().isOpen()) owner_.step("close " + path_);
        inner().close();
    }

  private:
    CrashingFiles& owner_;
    std::string path_;
};

OpenedFile CrashingFiles::open(const std::string& path, const FileOpenOptions& options) {
    if (options.access == FileAccess::Read) return ForwardingFileSystem::open(path, options);
    step("open " + path);
    OpenedFile opened = ForwardingFileSystem::open(path, options);
    if (opened) opened.file = std::make_unique<CrashingFile>(*this, std::move(opened.file), path);
    return opened;
}

void CrashingFiles::rename(const std::string& from, const std::string& to) {
    step("rename " + from + " " + to);
    ForwardingFileSystem::rename(from, to);
    // Moved after the forwarded rename: if that throws, the hold stays on the old name.
    if (!running_.empty() && from == running_) running_ = to;
}

void CrashingFiles::replace(const std::string& from, const std::string& to) {
    step("replace " + from + " " + to);
    if (!running_.empty() && to == running_) throw FileError(kRunningError, "replace", from);
    ForwardingFileSystem::replace(from, to);
}

bool CrashingFiles::replaceable(const std::string& path) {
    return running_.empty() || path != running_;
}

void CrashingFiles::link(const std::string& from, const std::string& to) {
    step("link " + from + " " + to);
    ForwardingFileSystem::link(from, to);
}

void CrashingFiles::remove(const std::string& path) {
    step("remove " + path);
    if (!running_.empty() && path == running_) throw FileError(kRunningError, "delete", path);
    ForwardingFileSystem::remove(path);
}

bool CrashingFiles::flushFolder(const std::string& folder) {
    step("flush " + folder);
    return ForwardingFileSystem::flushFolder(folder);
}

bool CrashingFiles::setAttributes(const std::string& path, std::uint32_t attributes) {
    step("attributes " + path);
    return ForwardingFileSystem::setAttributes(path, attributes);
}

bool CrashingFiles::dueNow(const std::string& what) {
    // Logged before the decision, so after a crash the last entry is the step it died at.
    log_.push_back(what);
    const bool ofTheKind =
        !crashBefore_.empty() && what.compare(0, crashBefore_.size(), crashBefore_) == 0;
    // The count is raised first and starts at 1, so a crashAt_ of 0 matches no step.
    if (++steps_ != crashAt_ && !ofTheKind) return false;
    // Cleared so that later steps of the same kind go through after the one crash.
    crashBefore_.clear();
    crashed_ = true;
    return true;
}

void CrashingFiles::step(const std::string& what) {
    if (dueNow(what)) throw Crash{};
}

}  // namespace qw::test

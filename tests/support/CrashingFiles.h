#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ForwardingFiles.h"

namespace qw::test {

// Stands for the process dying: not a FileError, so nothing on the way catches it.
struct Crash {};

// The real file layer, dying at its `crashAt`-th step that changes the disk (an open
// for writing, a write, which then stops halfway, a sync, a close of a written file,
// a rename, replace, link, remove, folder flush or attribute change); 0 never dies.
// Or it dies at the first step of a kind (armBefore).
// It also keeps the steps in order, as "operation path", to check the order of what
// reaches the disk.
class CrashingFiles : public ForwardingFileSystem {
  public:
    explicit CrashingFiles(int crashAt = 0) : crashAt_(crashAt) {}

    OpenedFile open(const std::string& path, const FileOpenOptions& options) override;
    void rename(const std::string& from, const std::string& to) override;
    void replace(const std::string& from, const std::string& to) override;
    void link(const std::string& from, const std::string& to) override;
    void remove(const std::string& path) override;
    bool flushFolder(const std::string& folder) override;
    bool setAttributes(const std::string& path, std::uint32_t attributes) override;
    bool replaceable(const std::string& path) override;

    // Treats the file `path` as Windows treats a running program: it can be renamed
    // (and the file stays held under its new name), but no move replaces it and it
    // cannot be deleted.
    void holdRunning(const std::string& path) { running_ = path; }

    // Dies at the `crashAt`-th step from now; 0 never.
    void arm(int crashAt) {
        crashAt_ = crashAt;
        crashBefore_.clear();
        steps_ = 0;
        crashed_ = false;
        log_.clear();
    }
    // Dies at the first step from now whose text begins with `step` ("replace ", ...).
    void armBefore(const std::string& step) {
        arm(0);
        crashBefore_ = step;
    }
    int steps() const { return steps_; }
    bool crashed() const { return crashed_; }
    const std::vector<std::string>& log() const { return log_; }

  private:
    friend class CrashingFile;
    // Counts a step; throws Crash when it is the one to die at.
    void step(const std::string& what);
    bool dueNow(const std::string& what);

    int crashAt_;
    std::string crashBefore_;
    int steps_ = 0;
    bool crashed_ = false;
    std::vector<std::string> log_;
    std::string running_;
};

}  // namespace qw::test

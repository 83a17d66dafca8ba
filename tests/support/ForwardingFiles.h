/*
 * Passes file and file system calls unchanged to another object, so that a test double overrides
 * just the calls it cares about. The two classes are independent: files come back from open
 * exactly as the inner layer made them, so a double that watches writes must also override open
 * and wrap the result. Calls the inner object makes on itself do not come back through the
 * overrides.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Files.h"

namespace qw::test {

// An open file that hands every step to another one; tests override the steps they
// watch or break.
class ForwardingFile : public File {
  public:
    // Takes ownership of the inner file, which must not be null: the calls below use it unchecked.
    explicit ForwardingFile(std::unique_ptr<File> inner) : inner_(std::move(inner)) {}
    std::size_t read(void* buffer, std::size_t size) override { return inner_->read(buffer, size); }
    void write(const void* data, std::size_t size) override { inner_->write(data, size); }
    std::uint64_t length() override { return inner_->length(); }
    std::uint64_t modificationTime() override { return inner_->modificationTime(); }
    std::uint64_t seek(std::int64_t offset, SeekFrom from) override {
        return inner_->seek(offset, from);
    }
    bool setTimes(const FileTimes& times) override { return inner_->setTimes(times); }
    void sync() override { inner_->sync(); }
    void close() override { inner_->close(); }
    bool isOpen() const override { return inner_->isOpen(); }

  protected:
    // Gives derived classes the wrapped file, so they can act on it without passing through their
    // own overrides, as a write that closes the file midway does.
    File& inner() { return *inner_; }

  private:
    std::unique_ptr<File> inner_;
};

// The file layer handing every operation to another one (the system's by default);
// tests override the operations they watch or break.
class ForwardingFileSystem : public FileSystem {
  public:
    // Without an argument the calls reach the real disk. Another layer can be passed to stack one
    // double on another.
    explicit ForwardingFileSystem(FileSystem& inner = systemFileSystem()) : inner_(inner) {}
    OpenedFile open(const std::string& path, const FileOpenOptions& options) override {
        // Returns the inner result as it is, a failed open included.
        return inner_.open(path, options);
    }
    void rename(const std::string& from, const std::string& to) override {
        inner_.rename(from, to);
    }
    void replace(const std::string& from, const std::string& to) override {
        inner_.replace(from, to);
    }
    void link(const std::string& from, const std::string& to) override { inner_.link(from, to); }
    bool sameFile(const std::string& a, const std::string& b) override {
        return inner_.sameFile(a, b);
    }
    void remove(const std::string& path) override { inner_.remove(path); }
    bool replaceable(const std::string& path) override { return inner_.replaceable(path); }
    bool isLink(const std::string& path) override { return inner_.isLink(path); }
    bool foldsCase() const override { return inner_.foldsCase(); }
    bool flushFolder(const std::string& folder) override { return inner_.flushFolder(folder); }
    std::optional<std::uint64_t> freeSpace(const std::string& folder) override {
        return inner_.freeSpace(folder);
    }
    LockResult lock(const std::string& path) override { return inner_.lock(path); }
    bool createFolder(const std::string& path) override { return inner_.createFolder(path); }
    std::optional<std::vector<std::string>> listFiles(const std::string& path) override {
        return inner_.listFiles(path);
    }
    std::string currentFolder() override { return inner_.currentFolder(); }
    bool setAttributes(const std::string& path, std::uint32_t attributes) override {
        return inner_.setAttributes(path, attributes);
    }
    std::optional<std::uint32_t> attributes(const std::string& path) override {
        return inner_.attributes(path);
    }
    char separator() const override { return inner_.separator(); }
    std::size_t maxPathLength() const override { return inner_.maxPathLength(); }
    std::size_t pathLength(const std::string& path) const override {
        return inner_.pathLength(path);
    }

  private:
    // Not owned: the inner layer must live longer than this object.
    FileSystem& inner_;
};

}  // namespace qw::test

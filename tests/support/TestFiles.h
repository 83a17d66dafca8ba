#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Trace.h"

namespace qw::test {

// A fresh folder under the system's temporary folder, removed with everything in
// it (read-only files included) when the object goes. With `enter` set it is also
// the current folder for its lifetime, as the update pass works relative to it.
class ScratchFolder {
  public:
    explicit ScratchFolder(bool enter = false);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // `relative` below the folder, as text for the file layer.
    std::string at(const std::string& relative) const;

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
    bool entered_;
};

// `size` bytes of fixed pseudo-random content: the same on every call, poorly
// compressible.
std::string noise(std::size_t size);

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Every file below `folder`, as sorted paths relative to it with '/' separators.
std::vector<std::string> listFiles(const std::string& folder);

// Collects the traces written while it lives.
class TraceRecorder {
  public:
    TraceRecorder();
    ~TraceRecorder();
    std::vector<std::string> texts() const;

  private:
    struct State;
    State* state_;
    TraceSink previous_;
};

}  // namespace qw::test

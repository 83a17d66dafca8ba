/*
 * Gives tests temporary folders, byte-exact file helpers and a capture of trace output. A
 * ScratchFolder that enters its folder changes the process's current folder, and a TraceRecorder
 * replaces the installed trace sink. Both put the earlier value back in their destructors, so
 * nested ones must end in reverse order of creation. Reading or writing a file that cannot be
 * opened throws, so a test stops at the cause.
 */
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace qw::test {
namespace {

// Windows refuses to delete read-only files, so everything below root gets the write bit first. A
// failed permission change does not end the walk, because increment() overwrites ec before the
// loop tests it.
void makeWritable(const fs::path& root) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
}

}  // namespace

ScratchFolder::ScratchFolder(bool enter) : entered_(enter) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path base = fs::temp_directory_path();
    // create_directory returns false for a name already taken, and the next counter value is
    // tried. Other failures throw, so the loop cannot spin on an unwritable folder.
    for (;;) {
        std::ostringstream name;
        name << "qw-test-" << stamp << "-" << counter++;
        path_ = base / name.str();
        if (fs::create_directory(path_)) break;
    }
    path_ = fs::canonical(path_);
    if (entered_) {
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // Step out first: Windows does not remove a folder that is some process's current one.
    if (entered_) fs::current_path(previous_, ec);
    makeWritable(path_);
    fs::remove_all(path_, ec);
}

std::string ScratchFolder::at(const std::string& relative) const {
    return (path_ / relative).string();
}

std::string noise(std::size_t size) {
    std::string out(size, '\0');
    std::uint32_t x = 12345;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods. The first x is 3554416254, which gives 0xD3.
        c = static_cast<char>(x >> 24);
    }
    return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::vector<std::string> listFiles(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            out.push_back(fs::relative(entry.path(), folder).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct TraceRecorder::State {
    mutable std::mutex mutex;
    std::vector<std::string> texts;
};

TraceRecorder::TraceRecorder() : state_(new State) {
    State* state = state_;
    previous_ = setTraceSink([state](const std::string&, int, const std::string& text) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->texts.push_back(text);
    });
}

TraceRecorder::~TraceRecorder() {
    // The old sink goes back before the state is deleted, since the lambda holds a bare pointer to
    // it.
    setTraceSink(previous_);
    delete state_;
}

std::vector<std::string> TraceRecorder::texts() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->texts;
}

}  // namespace qw::test

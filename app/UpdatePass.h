#pragma once

#include <string>
#include <vector>

// The update run reports by the pass's exit status and each entry's result; no
// FileError gets out of it. It catches the file layer's FileError around the
// renames and deletes that may fail (and around reading the index), ignores the zip
// reader's codes beyond "did every item arrive", and takes a download's result as the
// downloader gives it.
namespace qw {

struct UpdateServices;

// Exit statuses of the pass.
constexpr int kPassCompleted = 0;     // ran to its end; every out-of-date entry installed
constexpr int kEntryFailed = 1;       // at least one entry was not brought up to date
constexpr int kIndexUnavailable = 2;  // the index could not be downloaded or read

// The stale game script removed at every start.
constexpr const char* kStaleLoaderScript = "LScripts\\loader.lua";

// One whole update pass relative to the current folder: stale-script removal, the
// shortcut question, the download of the index from `indexUrls`, every out-of-date
// entry, the index removal. Returns the exit status.
//
// `indexUrls` holds one URL or several separated by blanks: each is tried in turn
// until one gives the index (and, in a signed build, its signature from the same
// place).
int runUpdatePass(UpdateServices& services, const std::string& indexUrls);

// The URLs of `indexUrls`, in order.
std::vector<std::string> splitIndexUrls(const std::string& indexUrls);

}  // namespace qw

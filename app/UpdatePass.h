#pragma once

#include <string>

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
// shortcut question, the download of the index from `indexUrl`, every out-of-date
// entry, the index removal. Returns the exit status.
int runUpdatePass(UpdateServices& services, const std::string& indexUrl);

}  // namespace qw

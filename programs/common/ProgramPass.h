#pragma once

#include <functional>
#include <string>

namespace qw {

class Downloader;
class QuestionPrompt;
class SwitchProgress;

// What a front end brings to the pass: how it asks, downloads and shows a failure,
// and where the index is.
struct FrontEnd {
    QuestionPrompt& prompt;
    Downloader& downloader;
    std::function<void(const std::string& text)> showError;
    std::string indexUrl;
    // Shows a line about the pass's progress that has no window (the terminal only).
    std::function<void(const std::string& text)> showStatus = nullptr;
    // Shows a switch of a release's files in a window (Windows only).
    SwitchProgress* switchProgress = nullptr;
};

// What both programs do once their front end is set up: the pass's services as every
// program has them (the system's files, the launcher shortcuts, the build's keys and
// channel, the program's own name, the mod folder's cache), one update pass in the
// current folder, and its exit status.
int runProgramPass(const FrontEnd& front);

}  // namespace qw

#include "programs/terminal/StdinPrompt.h"

#include <unistd.h>

#include <cctype>
#include <sstream>
#include <string>

#include "base/Strings.h"
#include "programs/terminal/LineInput.h"
#include "programs/terminal/Output.h"
#include "programs/terminal/TerminalText.h"

namespace qw {

bool isYesAnswer(const std::string& line) {
    std::size_t first = 0, last = line.size();
    while (first < last && std::isspace(static_cast<unsigned char>(line[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(line[last - 1]))) --last;
    const std::string word = term::lowerCase(line.substr(first, last - first));
    if (word.empty()) return false;
    // English answers count in every language: scripts written for one language keep
    // working in another.
    std::istringstream words("y yes " + loadString(IDS_YES_WORDS));
    for (std::string yes; words >> yes;) {
        if (word == yes) return true;
    }
    return false;
}

namespace {

void showQuestion(const std::string& text, const std::string& caption) {
    term::writeAll(STDOUT_FILENO,
                   caption + ": " + text + " " + loadString(IDS_QUESTION_CHOICES) + " ");
}

}  // namespace

bool GivenAnswerPrompt::askYesNo(const std::string& text, const std::string& caption) {
    showQuestion(text, caption);
    std::string shown;
    if (yes_) {
        std::istringstream(loadString(IDS_YES_WORDS)) >> shown;
    } else {
        shown = loadString(IDS_NO_ANSWER);
    }
    term::writeAll(STDOUT_FILENO, shown + "\n");
    return yes_;
}

bool StdinPrompt::askYesNo(const std::string& text, const std::string& caption) {
    showQuestion(text, caption);
    // Byte by byte, so nothing after the answer is taken from standard input; a last
    // line without its end still counts.
    std::string line;
    const bool got = term::readLine(STDIN_FILENO, line) != term::LineRead::Nothing;
    // Typed answers echo themselves; a piped one is shown, so logs read like a session.
    if (!::isatty(STDIN_FILENO)) term::writeAll(STDOUT_FILENO, got ? line + "\n" : "\n");
    return got && isYesAnswer(line);
}

}  // namespace qw

#include "programs/terminal/StdinPrompt.h"

#include <unistd.h>

#include <cctype>
#include <string>

#include "platform/posix/PosixIo.h"
#include "programs/terminal/Output.h"

namespace qw {

bool isYesAnswer(const std::string& line) {
    std::size_t first = 0, last = line.size();
    while (first < last && std::isspace(static_cast<unsigned char>(line[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(line[last - 1]))) --last;
    std::string word;
    for (std::size_t i = first; i < last; ++i) {
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
    }
    return word == "y" || word == "yes";
}

namespace {

void showQuestion(const std::string& text, const std::string& caption) {
    term::writeAll(STDOUT_FILENO, caption + ": " + text + " [y/N] ");
}

}  // namespace

bool GivenAnswerPrompt::askYesNo(const std::string& text, const std::string& caption) {
    showQuestion(text, caption);
    term::writeAll(STDOUT_FILENO, yes_ ? "y\n" : "n\n");
    return yes_;
}

bool StdinPrompt::askYesNo(const std::string& text, const std::string& caption) {
    showQuestion(text, caption);
    // Byte by byte, so nothing after the answer is taken from standard input; a last
    // line without its end still counts.
    std::string line;
    const bool got = posix::readLine(STDIN_FILENO, line) != posix::LineRead::Nothing;
    // Typed answers echo themselves; a piped one is shown, so logs read like a session.
    if (!::isatty(STDIN_FILENO)) term::writeAll(STDOUT_FILENO, got ? line + "\n" : "\n");
    return got && isYesAnswer(line);
}

}  // namespace qw

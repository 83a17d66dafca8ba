// The terminal program's login prompt: asks on the controlling terminal, never on redirected
// standard input, so a script piping answers into the program cannot be mistaken for
// a user typing a password.
#include "programs/terminal/TerminalLoginPrompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "base/Strings.h"
#include "programs/terminal/LineInput.h"
#include "programs/terminal/Output.h"

namespace qw {

namespace {

// A closed terminal has nobody left to ask; the read that follows then fails too.
void writeText(int fd, const std::string& text) { term::writeAll(fd, text); }

// One line without its end or any carriage return; false when the input ends before
// a newline, so an answer cut short is no answer.
bool readLine(int fd, std::string& line) {
    if (term::readLine(fd, line) != term::LineRead::Line) return false;
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    return true;
}

class TerminalLoginPrompt : public LoginPrompt {
  public:
    bool askLogin(const LoginQuestion& question, std::string& user,
                  std::string& password) override {
        const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return false;
        writeText(fd, "\n" +
                          loadFormatted(question.proxy ? IDS_LOGIN_PROXY : IDS_LOGIN_SERVER,
                                        {question.server}) +
                          "\n" + loadString(IDS_LOGIN_USER));
        bool ok = readLine(fd, user) && !user.empty();
        if (ok) {
            writeText(fd, loadString(IDS_LOGIN_PASSWORD));
            termios saved{};
            const bool haveTermios = tcgetattr(fd, &saved) == 0;
            if (haveTermios) {
                termios quiet = saved;
                quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
                quiet.c_lflag |= ECHONL;
                tcsetattr(fd, TCSAFLUSH, &quiet);
            }
            ok = readLine(fd, password);
            if (haveTermios) tcsetattr(fd, TCSAFLUSH, &saved);
        }
        ::close(fd);
        if (!ok) {
            user.clear();
            password.clear();
        }
        return ok;
    }
};

}  // namespace

std::shared_ptr<LoginPrompt> createTerminalLoginPrompt() {
    return std::make_shared<TerminalLoginPrompt>();
}

}  // namespace qw

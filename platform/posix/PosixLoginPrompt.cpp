// The Linux login prompt: asks on the controlling terminal, never on redirected
// standard input, so a script piping answers into the program cannot be mistaken for
// a user typing a password.
#include "platform/posix/PosixLoginPrompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace qw {

namespace {

void writeText(int fd, const std::string& text) {
    std::string::size_type done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::string::size_type>(n);
    }
}

// One line without its end; false at the end of input before any newline.
bool readLine(int fd, std::string& line) {
    line.clear();
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) return false;
        if (c == '\n') return true;
        if (c != '\r') line += c;
    }
}

class TerminalLoginPrompt : public LoginPrompt {
  public:
    bool askLogin(const LoginQuestion& question, std::string& user,
                  std::string& password) override {
        const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return false;
        writeText(fd, std::string("\n") + (question.proxy ? "The proxy " : "The server ") +
                          question.server + " asks for a login.\nUser name: ");
        bool ok = readLine(fd, user) && !user.empty();
        if (ok) {
            writeText(fd, "Password: ");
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

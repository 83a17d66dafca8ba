// The terminal's line input over real pipes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "programs/terminal/LineInput.h"
#include "programs/terminal/Output.h"
#include "tests/support/Pipe.h"

namespace qw::term {
namespace {

using test::Pipe;

TEST(LineInput, ReadLineTakesOneLineAndNothingAfterIt) {
    const struct {
        const char* input;
        LineRead first;
        const char* line;
        const char* rest;  // what the next read finds
    } cases[] = {
        {"yes\nno\n", LineRead::Line, "yes", "no"},
        {"a\r\n", LineRead::Line, "a\r", ""},
        {"\n", LineRead::Line, "", ""},
        {"cut short", LineRead::Unterminated, "cut short", ""},
        {"", LineRead::Nothing, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Pipe pipe;
        writeAll(pipe.fds[1], std::string(c.input));
        // Closing before the read gives the reader an end of input. Without it, the cases lacking
        // a newline would wait forever.
        pipe.closeWriteEnd();
        // Old text in the line shows that readLine clears it even when it finds nothing.
        std::string line = "old";
        EXPECT_EQ(readLine(pipe.fds[0], line), c.first);
        EXPECT_EQ(line, c.line);
        // The second read finds "no" only if the first left everything after its newline in the
        // pipe.
        readLine(pipe.fds[0], line);
        EXPECT_EQ(line, c.rest);
    }
}

}  // namespace
}  // namespace qw::term

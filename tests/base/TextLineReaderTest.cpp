/*
 * Pins down how bytes are split into lines, both when they come from a file and when they are
 * already in memory. A small file double supplies the bytes or a read error, so no disk is
 * touched. One table of cases runs through both sources, and separate tests cover lines that cross
 * a buffer boundary and failing reads.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/TextLineReader.h"
#include "platform/Files.h"

namespace qw {
namespace {

// An in-memory file: the reader's rules are pure logic over read().
class MemoryFile : public File {
  public:
    explicit MemoryFile(std::string bytes, bool failReads = false)
        : bytes_(std::move(bytes)), failReads_(failReads) {}
    std::size_t read(void* buffer, std::size_t size) override {
        if (failReads_) throw FileError(5, "read", "memory");
        // at_ never passes the size, so the subtraction can't wrap. At the end n is 0, which tells
        // the reader that no bytes are left.
        const std::size_t n = std::min(size, bytes_.size() - at_);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    // The remaining overrides only complete the interface; seek() reports the position without
    // moving it.
    void write(const void*, std::size_t) override {}
    std::uint64_t length() override { return bytes_.size(); }
    std::uint64_t modificationTime() override { return 0; }
    std::uint64_t seek(std::int64_t, SeekFrom) override { return at_; }
    bool setTimes(const FileTimes&) override { return true; }
    void sync() override {}
    void close() override {}
    bool isOpen() const override { return true; }

  private:
    std::string bytes_;
    std::size_t at_ = 0;
    bool failReads_;
};

// Reads a fixed number of lines without asking for the end, so reads past it show up as empty
// strings.
std::vector<std::string> readLines(const std::string& bytes, int count) {
    MemoryFile file(bytes);
    TextLineReader reader(file);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(reader.readLine());
    return lines;
}

TEST(TextLineReader, FollowsTheLineRules) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        // A std::string, since a plain C string would end at the NUL byte of the last case.
        std::string bytes;
        Lines expected;
    };
    // Literals with \x1a are split because a hex escape takes in every hex digit that follows,
    // here the 'c' or 'b'.
    const Case cases[] = {
        {"LF", "a\nb\n", {"a", "b", "", ""}},
        {"CR LF", "a\r\nb\r\n", {"a", "b", "", ""}},
        {"lone CR stays", "a\rb\nc\r", {"a\rb", "c\r", "", ""}},
        {"only one CR goes", "a\r\r\n", {"a\r", "", "", ""}},
        {"nothing trimmed", " a\t\n\tb \n", {" a\t", "\tb ", "", ""}},
        {"last line without LF", "a\nlast", {"a", "last", "", ""}},
        {"0x1A ends the text",
         "a\nb\x1a"
         "c\nd\n",
         {"a", "b", "", ""}},
        {"0x1A at a line start",
         "a\n\x1a"
         "b\n",
         {"a", "", "", ""}},
        {"empty lines kept", "a\n\nb\n", {"a", "", "b", ""}},
        {"empty file", "", {"", "", "", ""}},
        {"BOM is part of the line",
         "\xEF\xBB\xBFQUELLWIND_HEADER\n",
         {"\xEF\xBB\xBFQUELLWIND_HEADER", "", "", ""}},
        {"NUL bytes kept", std::string("a\0b\n", 4), {std::string("a\0b", 3), "", "", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readLines(c.bytes, 4), c.expected) << c.name;
        // The same rules over text in memory, and the end seen before the empty line
        // that a read past it would give.
        TextLineReader memory(c.bytes);
        Lines lines;
        while (!memory.atEnd()) lines.push_back(memory.readLine());
        Lines expected = c.expected;
        // Drops only the surplus empty lines that stand for reads past the end. For "a\n\nb\n" the
        // loop above gives three lines, so one of the four expected goes and the inner empty line
        // stays. A missing line with text still fails, as popping stops there.
        while (!expected.empty() && expected.back().empty() && expected.size() > lines.size())
            expected.pop_back();
        EXPECT_EQ(lines, expected) << c.name;
        EXPECT_EQ(memory.readLine(), "") << c.name;
    }
}

TEST(TextLineReader, LinesLongerThanTheBufferAndCrLfAcrossIt) {
    const std::string longLine(10000, 'x');
    EXPECT_EQ(readLines(longLine + "\nnext", 3), (std::vector<std::string>{longLine, "next", ""}));

    // CR as the last byte of one buffer fill, LF as the first of the next.
    const std::string head(4095, 'y');
    // 4095 bytes and the CR make 4096, so the LF is byte 4097.
    EXPECT_EQ(readLines(head + "\r\nz\n", 2), (std::vector<std::string>{head, "z"}));
}

TEST(TextLineReader, ReadFailureThrowsFileError) {
    MemoryFile file("a\n", true);
    // Built outside EXPECT_THROW, so construction itself must not throw; the error has to come
    // from readLine() and not pass for an empty file.
    TextLineReader reader(file);
    EXPECT_THROW(reader.readLine(), FileError);
}

}  // namespace
}  // namespace qw

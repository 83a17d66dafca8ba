// The one rule for names written below the mod folder, and what each of its three
// users makes of it: the update pass (local names from the index), the zip reader
// (item names) and quellwind-index (release files, whose paths come from a Linux
// folder, so only '/' separates them there).
#include <gtest/gtest.h>

#include <sstream>

#include "base/LocalNames.h"
#include "index/IndexReader.h"
#include "index/ReleaseNames.h"
#include "zip/ZipPaths.h"

namespace qw {
namespace {

std::vector<std::string> slashParts(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/')) parts.push_back(part);
    if (!path.empty() && path.back() == '/') parts.push_back("");
    return parts;
}

constexpr bool Y = true;
constexpr bool N = false;

struct NameCase {
    std::string name;
    NameProblem rule;
    bool pass;  // isInstallableName
    bool zip;   // zip::isSafeItemName
    bool tool;  // index::releaseFileProblem is ""
};

TEST(NameRule, WhatEachUserAccepts) {
    using P = NameProblem;
    const NameCase cases[] = {
        // Plain names, also with dots and blanks where both systems keep them.
        {"readme.txt", P::None, Y, Y, Y},
        {"Data/maps.zip", P::None, Y, Y, Y},
        {"a..b.txt", P::None, Y, Y, Y},
        {"..foo", P::None, Y, Y, Y},
        {".hidden", P::None, Y, Y, Y},
        {"  leading blanks.txt", P::None, Y, Y, Y},
        {"caf\xC3\xA9.txt", P::None, Y, Y, Y},
        // Separators of both kinds, a doubled one as one; a Linux file name holding '\'
        // would be split (and the tool never meets an empty part).
        {"Data\\maps.zip", P::None, Y, Y, N},
        {"Data\\Sub/mixed.txt", P::None, Y, Y, N},
        {"Data//twice.txt", P::None, Y, Y, N},
        {"Data\\\\twice.txt", P::None, Y, Y, N},
        // A trailing separator names a folder: a zip folder item is stored so.
        {"maps/", P::Empty, N, Y, N},
        {"maps\\", P::Empty, N, Y, N},
        {"maps//", P::Empty, N, N, N},
        // ".." anywhere.
        {"..", P::ParentFolder, N, N, N},
        {"../x", P::ParentFolder, N, N, N},
        {"..\\Bin\\Painkiller.exe", P::ParentFolder, N, N, N},
        {"Data/../x", P::ParentFolder, N, N, N},
        {"Data\\..", P::ParentFolder, N, N, N},
        {"a/..\\y", P::ParentFolder, N, N, N},
        {"a/../../up/", P::ParentFolder, N, N, N},
        // "." parts.
        {".", P::CurrentFolder, N, N, N},
        {"./readme.txt", P::CurrentFolder, N, N, N},
        {"Data\\.\\x", P::CurrentFolder, N, N, N},
        // Absolute and drive-letter names, alternate streams. An archive's item with a
        // leading separator is written below the mod folder, as unzip writes it.
        {"/etc/passwd", P::Absolute, N, Y, N},
        {"\\server\\share\\x", P::Absolute, N, Y, N},
        {"//maps/", P::Absolute, N, Y, N},
        {"/", P::Absolute, N, N, N},
        {"/../x", P::Absolute, N, N, N},
        {"\\C:\\x.txt", P::Absolute, N, N, N},
        {"C:\\x.txt", P::ReservedCharacter, N, N, N},
        {"C:x.txt", P::ReservedCharacter, N, N, N},
        {"readme.txt:stream", P::ReservedCharacter, N, N, N},
        // Trailing dots and blanks: Windows drops them, Linux keeps them.
        {"readme.txt.", P::TrailingDotOrBlank, N, N, N},
        {"readme.txt ", P::TrailingDotOrBlank, N, N, N},
        {"Data./x", P::TrailingDotOrBlank, N, N, N},
        {"...", P::TrailingDotOrBlank, N, N, N},
        // Names Windows keeps for devices, in any case and with any extension.
        {"CON", P::ReservedName, N, N, N},
        {"con.txt", P::ReservedName, N, N, N},
        {"Data/Nul.tar.gz", P::ReservedName, N, N, N},
        {"aux .txt", P::ReservedName, N, N, N},
        {"COM1", P::ReservedName, N, N, N},
        {"lpt9.log", P::ReservedName, N, N, N},
        {"COM\xB9", P::ReservedName, N, N, N},
        {"CONOUT$", P::ReservedName, N, N, N},
        {"COM10", P::None, Y, Y, Y},
        {"console.txt", P::None, Y, Y, Y},
        {"nul_not.txt", P::None, Y, Y, Y},
        // Control characters, line breaks among them.
        {"line\nfeed.txt", P::ControlCharacter, N, N, N},
        {"carriage\rreturn.txt", P::ControlCharacter, N, N, N},
        {"tab\there", P::ControlCharacter, N, N, N},
        {"end\x1Aof text", P::ControlCharacter, N, N, N},
        {"delete\x7F", P::ControlCharacter, N, N, N},
        {std::string("nul\0byte", 8), P::ControlCharacter, N, N, N},
        // Characters Windows forbids.
        {"what?.txt", P::ReservedCharacter, N, N, N},
        {"a<b", P::ReservedCharacter, N, N, N},
        {"a>b", P::ReservedCharacter, N, N, N},
        {"a|b", P::ReservedCharacter, N, N, N},
        {"star*.txt", P::ReservedCharacter, N, N, N},
        {"quote\".txt", P::ReservedCharacter, N, N, N},
        // The run's own names: at the top, in any case, with either separator, also
        // behind a leading separator or as a folder item.
        {"index.idx", P::None, N, N, N},
        {"INDEX.IDX", P::None, N, N, N},
        {"index.idx.minisig", P::None, N, N, N},
        {"Index.Idx.MiniSig", P::None, N, N, N},
        {".quellwind/hashes", P::None, N, N, N},
        {".QuellWind\\state", P::None, N, N, N},
        {".quellwind", P::None, N, N, N},
        {".quellwind/", P::Empty, N, N, N},
        {"index.idx\\", P::Empty, N, N, N},
        {"/index.idx", P::Absolute, N, N, N},
        {"\\.quellwind\\state", P::Absolute, N, N, N},
        {"Data/index.idx", P::None, Y, Y, Y},
        {"Data/.quellwind/x", P::None, Y, Y, Y},
        {"index.idx.txt", P::None, Y, Y, Y},
        {".quellwind.txt", P::None, Y, Y, Y},
        // No name at all.
        {"", P::Empty, N, N, N},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.name));
        EXPECT_EQ(checkLocalName(c.name).problem, c.rule);
        EXPECT_EQ(isInstallableName(c.name), c.pass);
        EXPECT_EQ(zip::isSafeItemName(c.name), c.zip);
        EXPECT_EQ(index::releaseFileProblem(slashParts(c.name)).empty(), c.tool);
        // What the tool lists, the pass installs: a release it indexes installs.
        if (c.tool) {
            EXPECT_TRUE(c.pass && c.zip);
        }
        if (c.rule != P::None) {
            EXPECT_FALSE(c.pass || c.tool);
        }
    }
}

TEST(NameRule, TheToolSaysWhichByteOrPartItRefuses) {
    const std::pair<std::string, std::string> cases[] = {
        {"line\nfeed.txt", "its name contains a line feed"},
        {"carriage\rreturn.txt", "its name contains a carriage return"},
        {"tab\there", "its name contains a control character"},
        {"back\\slash.txt",
         "its name contains a backslash (a folder separator for the "
         "update run)"},
        {"c:olon.txt",
         "its name contains the character ':', which Windows does not allow "
         "in file names"},
        {"Data/../x", "its name contains the name \"..\""},
        {"Data/con.txt",
         "its name contains the name \"con.txt\", which Windows keeps for a "
         "device"},
        {"dot./x",
         "its name contains the name \"dot.\", whose last dot or blank Windows "
         "would drop"},
        {"Index.Idx", "index.idx is the name the update run downloads its index into"},
        {"index.idx.minisig",
         "index.idx.minisig is the name the update run downloads its signature into"},
        {".quellwind/x", ".quellwind is the folder the update run keeps its own files in"},
    };
    for (const auto& [path, text] : cases) {
        EXPECT_EQ(index::releaseFileProblem(slashParts(path)), text) << path;
    }
}

}  // namespace
}  // namespace qw

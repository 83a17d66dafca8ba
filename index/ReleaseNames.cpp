/*
 * Decides whether a release file can be listed in the index and words the reason when it cannot.
 * releaseFileProblem goes from the parts to the whole: each part is checked alone, then the parts
 * are joined by localNameOf, and the joined name is held against the update run's own names and
 * its install rule. The first problem found is the one reported, and an empty text means there is
 * none.
 */
#include "index/ReleaseNames.h"

#include "base/LocalNames.h"
#include "index/IndexReader.h"

namespace qw::index {
namespace {

// Gives the end of a sentence that releaseFileProblem begins with "its name contains ", or "" for
// a good part. Line feed and carriage return are put in words, since the raw character would break
// the message.
std::string partProblem(const std::string& part, const NameCheck& check) {
    switch (check.problem) {
        case NameProblem::None:
            return "";
        case NameProblem::Empty:
        case NameProblem::Absolute:
            return "an empty name";
        case NameProblem::CurrentFolder:
        case NameProblem::ParentFolder:
            return "the name \"" + part + "\"";
        case NameProblem::ControlCharacter:
            if (check.character == '\n') return "a line feed";
            if (check.character == '\r') return "a carriage return";
            return "a control character";
        case NameProblem::Separator:
            return "a backslash (a folder separator for the update run)";
        case NameProblem::ReservedCharacter:
            return std::string("the character '") + check.character +
                   "', which Windows does not allow in file names";
        case NameProblem::TrailingDotOrBlank:
            return "the name \"" + part + "\", whose last dot or blank Windows would drop";
        case NameProblem::ReservedName:
            return "the name \"" + part + "\", which Windows keeps for a device";
    }
    // Reached only by a value outside the cases above, so that an unknown problem still refuses
    // the name.
    return "a name the update run refuses";
}

}  // namespace

std::string localNameOf(const std::vector<std::string>& parts) {
    std::string name;
    for (const std::string& part : parts) {
        // Parts "data" and "a.txt" give data\a.txt. Empty parts at the front add no separator and
        // vanish, which is why releaseFileProblem refuses them before joining.
        if (!name.empty()) name += '\\';
        name += part;
    }
    return name;
}

std::string releaseFileProblem(const std::vector<std::string>& parts) {
    if (parts.empty()) return "its name contains an empty name";
    // Must come before the join: a single part a\b and the two parts a and b give the same joined
    // name.
    for (const std::string& part : parts) {
        const std::string problem = partProblem(part, checkNamePart(part));
        if (!problem.empty()) return "its name contains " + problem;
    }
    const std::string localName = localNameOf(parts);
    switch (ownNameOf(localName)) {
        case OwnName::None:
            break;
        case OwnName::Index:
            return "index.idx is the name the update run downloads its index into";
        case OwnName::Signature:
            return "index.idx.minisig is the name the update run downloads its signature into";
        case OwnName::OwnFolder:
            // The run's own state and caches live there; a release must not overwrite them.
            return ".quellwind is the folder the update run keeps its own files in";
    }
    // Every part passed on its own, so the joined name passes as a whole; checked all
    // the same, so the tool never lists a name the update run would refuse.
    if (!isInstallableName(localName)) return "its name is one the update run refuses";
    return "";
}

}  // namespace qw::index

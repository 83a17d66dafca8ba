#pragma once

#include <cstdint>
#include <string>

namespace qw {

// How one step of a transfer ended: a request's answer, or the end of the file's
// bytes. The transfer decides from it what comes next (the body, the kept bytes, a
// resume, a wait, the next mirror) and, for the last one, how the transfer ends.
struct TransferOutcome {
    enum class Kind {
        Body,         // 200: the whole file follows
        NotModified,  // 304 to a conditional request: the kept copy is the file
        Rest,         // 206 to a range request
        Complete,     // the file is whole in the target, closed (and matching its hash)
        Broken,       // the bytes broke off after `received` of `total`, with `code`
        Refused,      // no usable answer (`status`: the last one that came, 0 for none)
        LocalFault,   // this side failed: the session, the target file
        BytesFault,   // the server's bytes are not the file: its size or hash
        Cancelled,    // abort() came: the target goes
        Stopped,      // abort() at an abort point: the target stays, open and empty
    };

    Kind kind = Kind::Complete;
    // A failure's text for the user ("" for a hash that does not match) and the error
    // code or status it names (0 when it names none).
    std::string text;
    std::uint32_t code = 0;
    std::uint32_t status = 0;
    // Broken: the bytes in the target and the whole file's length (0 unknown), and
    // whether it broke while the body came (only then may it go on at once).
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    bool midBody = false;
    bool hashMismatch = false;

    static TransferOutcome of(Kind kind) {
        TransferOutcome outcome;
        outcome.kind = kind;
        return outcome;
    }
    static TransferOutcome failure(Kind kind, std::string text, std::uint32_t code = 0) {
        TransferOutcome outcome = of(kind);
        outcome.text = std::move(text);
        outcome.code = code;
        return outcome;
    }
    static TransferOutcome broken(std::uint32_t code, std::uint64_t received, std::uint64_t total,
                                  bool midBody) {
        TransferOutcome outcome = of(Kind::Broken);
        outcome.code = code;
        outcome.received = received;
        outcome.total = total;
        outcome.midBody = midBody;
        return outcome;
    }

    bool is(Kind k) const { return kind == k; }
    // The transfer ends here, one way or another: the step's answer is no request's.
    bool ended() const {
        return kind != Kind::Body && kind != Kind::NotModified && kind != Kind::Rest;
    }
};

}  // namespace qw

#include "formats/lzh/outcome.h"

namespace torvex {

const char* messageOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::Expanded:
            return "";
        case Outcome::NotLzh:
            return "File not LZH encoded";
        case Outcome::UnexpectedEof:
            return "Unexpected EOF";
        case Outcome::NewerRevision:
            return "Needs newer program revision";
        case Outcome::CannotCreate:
            return "Cannot open output file";
        case Outcome::WriteError:
            return "Error in output stream";
        case Outcome::ChecksumFailure:
            return "Checksum failure";
    }
    return "";
}

void failDecode(Outcome outcome) {
    throw DecodeFailure(outcome);
}

}  // namespace torvex

#pragma once

// A plain decoder of the LZW code stream of crunched and squashed members, for the tests
// alone: it reads one bit at a time from a bit position counted from the first byte of the
// stream, keeps every string of the table whole, and writes one string at a time. The fast
// decoder must give the same bytes and the same end for every stream.

#include <cstdint>

#include "formats/arc/lzw.h"
#include "tests/support/test_support.h"

namespace lzwreference {

struct Result {
    arc::LzwEnd end = arc::LzwEnd::InputEnded;  // InputEnded or InvalidCode
    testsupport::Bytes out;
};

// Expands `stream`, codes at most `largestWidth` (9 to 13) bits wide.
Result expand(const testsupport::Bytes& stream, unsigned largestWidth);

}  // namespace lzwreference

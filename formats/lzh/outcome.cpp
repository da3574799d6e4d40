#include "formats/lzh/outcome.h"

namespace lzh {

void failDecode(common::Outcome outcome) {
    throw DecodeFailure(outcome);
}

}  // namespace lzh

/*
 * Raises an outcome as an exception; during a payload, decodePayload intercepts and rethrows it.
 */
#include "formats/lzh/outcome.h"

namespace torvex {

void failDecode(common::Outcome outcome) {
    throw DecodeFailure(outcome);
}

}  // namespace torvex

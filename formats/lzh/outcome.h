#pragma once

// How a failure found deep inside the LZH decoder reaches the per-file entry point: as an
// exception carrying the file's outcome. Only two failures are thrown: the end of the input
// found by the bit input inside the payload (UnexpectedEof), and a write that the sink refuses
// in emitBlock (WriteError). The header and the trailer say their outcomes as return values.
// The hot path pays nothing for the exception until it is thrown.
// Exceptions belong to the thread that throws them, so decoders on several threads never see
// each other's.

#include <exception>

#include "common/file_steps.h"

namespace lzh {

// Thrown by failDecode, caught by expandLzhFile.
struct DecodeFailure : std::exception {
    explicit DecodeFailure(common::Outcome failure) : outcome(failure) {}
    const char* what() const noexcept override { return "LZH decoding failed"; }
    common::Outcome outcome;
};

// Ends the decoding of the current file with `outcome`.
[[noreturn]] void failDecode(common::Outcome outcome);

}  // namespace lzh

#pragma once

// The ways one LZH file can end, one value per message of torvex, and the exception that
// carries a failure from deep inside the decoder out to the per-file entry point. Every
// failure is found in readByte or emitByte, or in the header and trailer steps; the hot path
// pays nothing for it until it is thrown.

#include <cstdint>
#include <exception>

namespace torvex {

enum class Outcome : std::uint8_t {
    Expanded,         // payload, trailer and record fill complete
    NotLzh,           // "File not LZH encoded": wrong signature or type byte
    UnexpectedEof,    // "Unexpected EOF": the input ended in the header, payload or trailer
    NewerRevision,    // "Needs newer program revision": significantRevision above 0x20
    CannotCreate,     // "Cannot open output file": FileHooks::createOutput gave no stream
    WriteError,       // "Error in output stream": writing the output failed
    ChecksumFailure,  // "Checksum failure": a byte of the stored Checksum differs
};

// torvex's message for an outcome; "" for Expanded.
const char* messageOf(Outcome outcome);

// Thrown by failDecode; what() gives the message of the outcome.
struct DecodeFailure : std::exception {
    explicit DecodeFailure(Outcome failure) : outcome(failure) {}
    const char* what() const noexcept override { return messageOf(outcome); }
    Outcome outcome;
};

// Ends the decoding of the current file with `outcome`; caught by expandLzhFile.
[[noreturn]] void failDecode(Outcome outcome);

}  // namespace torvex

#pragma once

// Text outputs, as --text writes them. An expansion is text when every byte up to its first
// ^Z (0x1A) is a printable 7-bit character (0x20 to 0x7E), a tab, CR, LF or FF, and every
// byte from the first ^Z to its end is ^Z too: the fill that CP/M puts after the end of a text
// to complete its last 128-byte record (an LZH expansion's record fill is such fill). An
// expansion of no byte, or with any other byte, is not text. A text is written with each CR
// LF as LF (a CR alone stays) and its fill dropped; any other output as it is. Whether an
// expansion is text is known only at its end, so it is decoded once into a TextJudge first,
// which keeps nothing and stops the decoder at the first byte that is not text, and then
// again through a TextSink: memory stays the same however large the output.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/byte_stream.h"

namespace expansion {

// Judges the bytes written to it; refuses the first that makes the expansion no text, and any
// beyond `limit` in all, so that a decoder stops there.
class TextJudge : public common::ByteSink {
  public:
    void start(std::uint64_t limit) {
        limit_ = limit;
        count_ = 0;
        inFill_ = false;
        refused_ = false;
    }
    bool write(const std::uint8_t* bytes, std::size_t count) override;
    // True when everything written is text (and something was).
    bool isText() const { return !refused_ && count_ > 0; }

  private:
    std::uint64_t limit_ = 0;
    std::uint64_t count_ = 0;
    bool inFill_ = false;  // a ^Z has been written: only ^Z may follow
    bool refused_ = false;
};

// Converts a text as it passes to the sink under it: CR LF becomes LF and the fill is
// dropped. A CR is held back until the byte after it shows whether it begins a CR LF; end()
// writes one still held.
class TextSink : public common::ByteSink {
  public:
    void start(common::ByteSink* under) {
        under_ = under;
        heldCr_ = false;
        inFill_ = false;
    }
    bool write(const std::uint8_t* bytes, std::size_t count) override;
    bool failed() const override { return under_->failed(); }
    // The text has ended: a CR held back is written. False when the write fails.
    bool end();

  private:
    static constexpr std::size_t BlockSize = 4096;
    common::ByteSink* under_ = nullptr;
    bool heldCr_ = false;
    bool inFill_ = false;
    std::array<std::uint8_t, BlockSize> block_;
};

}  // namespace expansion

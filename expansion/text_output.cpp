#include "expansion/text_output.h"

namespace expansion {

namespace {

constexpr std::uint8_t Tab = 0x09;
constexpr std::uint8_t LineFeed = 0x0A;
constexpr std::uint8_t FormFeed = 0x0C;
constexpr std::uint8_t CarriageReturn = 0x0D;
constexpr std::uint8_t EndOfText = 0x1A;  // ^Z, and the fill after it

bool isTextByte(std::uint8_t b) {
    return (b >= 0x20 && b <= 0x7E) || b == Tab || b == LineFeed || b == FormFeed ||
           b == CarriageReturn;
}

}  // namespace

bool TextJudge::write(const std::uint8_t* bytes, std::size_t count) {
    if (refused_ || count > limit_ - count_) {
        refused_ = true;
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        inFill_ = inFill_ || b == EndOfText;
        if (inFill_ ? b != EndOfText : !isTextByte(b)) {
            refused_ = true;
            return false;
        }
    }
    count_ += count;
    return true;
}

bool TextSink::write(const std::uint8_t* bytes, std::size_t count) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < count && !inFill_; ++i) {
        if (used + 2 > block_.size()) {  // room for a CR held back and this byte
            if (!under_->write(block_.data(), used)) {
                return false;
            }
            used = 0;
        }
        const std::uint8_t b = bytes[i];
        if (b == CarriageReturn) {
            if (heldCr_) {
                block_[used++] = CarriageReturn;  // the one before stands alone
            }
            heldCr_ = true;
            continue;
        }
        if (heldCr_ && b != LineFeed) {
            block_[used++] = CarriageReturn;
        }
        heldCr_ = false;
        if (b == EndOfText) {
            inFill_ = true;  // the rest is fill, dropped
            continue;
        }
        block_[used++] = b;
    }
    return used == 0 || under_->write(block_.data(), used);
}

bool TextSink::end() {
    if (!heldCr_) {
        return true;
    }
    heldCr_ = false;
    return under_->write(&CarriageReturn, 1);
}

}  // namespace expansion

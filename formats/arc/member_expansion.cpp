#include "formats/arc/member_expansion.h"

#include "formats/arc/crc16.h"

namespace arc {

namespace {

// Keeps the CRC and the count of what passes on to the sink.
class CrcSink : public common::ByteSink {
  public:
    explicit CrcSink(common::ByteSink& next) : next_(next) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        if (broken || !next_.write(bytes, count)) {
            broken = true;
            return false;
        }
        crc = updateCrc(crc, bytes, count);
        total += count;
        return true;
    }
    std::uint16_t crc = 0;
    std::uint64_t total = 0;
    bool broken = false;

  private:
    common::ByteSink& next_;
};

// Hands what it is given to the repeat layer, which writes to `out`; false once `out` has
// failed, so that decoding stops there.
class RepeatSink : public common::ByteSink {
  public:
    RepeatSink(repeat::RepeatState& layer, const CrcSink& out) : layer_(layer), out_(out) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        repeat::decodeRepeatBlock(layer_, bytes, count);
        return !out_.broken;
    }

  private:
    repeat::RepeatState& layer_;
    const CrcSink& out_;
};

// Passes on the first `limit` bytes and takes the rest without passing them on.
class LimitSink : public common::ByteSink {
  public:
    LimitSink(common::ByteSink& next, std::uint64_t limit) : next_(next), room_(limit) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        const std::size_t n = count < room_ ? count : static_cast<std::size_t>(room_);
        room_ -= n;
        return n == 0 || next_.write(bytes, n);
    }

  private:
    common::ByteSink& next_;
    std::uint64_t room_;
};

// Every byte of `source` into `out` as it stands, until `out` refuses one; gives the bytes
// read.
std::uint64_t copyStored(MemberState& state, common::ByteSource& source, common::ByteSink& out) {
    std::uint64_t consumed = 0;
    for (;;) {
        const std::size_t n = source.read(state.copyBlock.data(), state.copyBlock.size());
        consumed += n;
        if (n == 0 || !out.write(state.copyBlock.data(), n)) {
            return consumed;
        }
    }
}

// The repeat layer over every byte of `source`.
std::uint64_t undoRepeats(MemberState& state, common::ByteSource& source) {
    std::uint64_t consumed = 0;
    for (;;) {
        const std::size_t n = source.read(state.copyBlock.data(), state.copyBlock.size());
        if (n == 0) {
            return consumed;
        }
        consumed += n;
        repeat::decodeRepeatBlock(state.repeatState, state.copyBlock.data(), n);
    }
}

// A squeezed member's node count, node table and payload. A node count or node table that
// cannot be right is damage to the member's code like any other.
common::Outcome expandSqueezed(MemberState& state) {
    using common::Outcome;
    squeezed::InputBuffer& in = state.inputBuffer;
    const int low = squeezed::nextByte(in);
    const int high = squeezed::nextByte(in);
    if (low < 0 || high < 0) {
        return Outcome::UnexpectedEof;
    }
    const auto nodeCount = static_cast<std::uint16_t>(low | (high << 8));
    if (nodeCount > squeezed::NodeLimit) {
        return Outcome::InvalidCodeStream;
    }
    switch (squeezed::readNodeTable(state.huffmanDecoder, in, nodeCount)) {
        case squeezed::TableRead::Read:
            break;
        case squeezed::TableRead::InputEnded:
            return Outcome::UnexpectedEof;
        case squeezed::TableRead::InvalidChild:
            return Outcome::InvalidCodeStream;
    }
    if (nodeCount == 0) {
        return Outcome::Expanded;
    }
    switch (squeezed::decodePayload(state.huffmanDecoder, in, state.repeatState)) {
        case squeezed::PayloadEnd::EndSymbolRead:
        // Archivers end the payload with the end symbol, or just with the member's data, the
        // rest of the last byte unused.
        case squeezed::PayloadEnd::InputEnded:
            return Outcome::Expanded;
        case squeezed::PayloadEnd::WalkTooLong:
            break;
    }
    return Outcome::InvalidCodeStream;
}

common::Outcome fromLzw(LzwEnd end) {
    switch (end) {
        case LzwEnd::InputEnded:
            return common::Outcome::Expanded;
        case LzwEnd::InvalidCode:
            return common::Outcome::InvalidCodeStream;
        case LzwEnd::WriteFailed:
            break;
    }
    return common::Outcome::WriteError;
}

bool takesMethod(std::uint8_t method) {
    switch (method) {
        case StoredOld:
        case Stored:
        case Packed:
        case Squeezed:
        case Lzw12:
        case Lzw13:
            return true;
        default:
            return false;
    }
}

}  // namespace

common::FileResult expandMember(MemberState& state, common::ByteSource& source,
                                const MemberHeader& header, common::FileSteps& steps) {
    using common::Outcome;
    common::FileResult result;
    const std::uint64_t available = source.lengthLeft();
    if (!takesMethod(header.method)) {
        result.outcome = Outcome::UnsupportedMethod;
        return result;
    }
    // Method 8 data begins with its largest code width, which must be 12. A member with no
    // data has none, and expands to nothing.
    if (header.method == Lzw12 && source.read(&result.codeWidth, 1) == 1) {
        result.consumed = 1;
        if (result.codeWidth != 12) {
            result.outcome = Outcome::UnsupportedCodeWidth;
            return result;
        }
    }
    for (std::size_t k = 0; k < header.name.size(); ++k) {
        result.outputName[k] = static_cast<char>(header.name[k] & 0x7F);
    }
    common::ByteSink* const sink = steps.createOutput(result.outputName.data());
    if (sink == nullptr) {
        result.outcome = Outcome::CannotCreate;
        return result;
    }

    CrcSink out(*sink);
    // The repeat layer starts afresh for each member, its output into `out`.
    repeat::startRepeat(state.repeatState, &out);
    LimitSink squeezedOut(out, header.originalSize);
    result.outcome = Outcome::Expanded;
    switch (header.method) {
        case Packed:
            result.consumed = undoRepeats(state, source);
            break;
        case Squeezed:
            // arc leaves the end symbol out, and the unused bits of the payload's last byte
            // may spell symbols: the expansion ends at the original size.
            state.repeatState.sink = &squeezedOut;
            squeezed::startInput(state.inputBuffer, source);
            result.outcome = expandSqueezed(state);
            result.consumed = state.inputBuffer.consumed;
            break;
        case Lzw12: {
            RepeatSink repeats(state.repeatState, out);
            const LzwResult lzw = expandLzw(state.lzw, source, repeats, 12);
            result.outcome = fromLzw(lzw.end);
            result.consumed += lzw.consumed;
            break;
        }
        case Lzw13: {
            const LzwResult lzw = expandLzw(state.lzw, source, out, 13);
            result.outcome = fromLzw(lzw.end);
            result.consumed = lzw.consumed;
            break;
        }
        default:  // the stored methods
            result.consumed = copyStored(state, source, out);
            break;
    }
    repeat::flushOutput(state.repeatState);
    state.repeatState.sink = nullptr;
    if (out.broken) {
        result.outcome = Outcome::WriteError;
    } else if (result.outcome == Outcome::Expanded && available < header.storedSize) {
        // Every stage took what there was, but the file ends inside the member's data.
        result.outcome = Outcome::UnexpectedEof;
    }
    result.expanded = out.total;
    if (result.outcome == Outcome::Expanded) {
        result.checksum =
            out.crc == header.crc ? common::ChecksumState::Ok : common::ChecksumState::Bad;
    }
    return result;
}

}  // namespace arc

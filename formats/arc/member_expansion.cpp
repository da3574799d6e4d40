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

// The repeat layer over every byte of `source`.
void undoRepeats(MemberState& state, common::ByteSource& source) {
    for (;;) {
        const std::size_t n = source.read(state.copyBlock.data(), state.copyBlock.size());
        if (n == 0) {
            return;
        }
        repeat::decodeRepeatBlock(state.repeatState, state.copyBlock.data(), n);
    }
}

MemberOutcome expandSqueezed(MemberState& state, common::ByteSource& source) {
    squeezed::InputBuffer& in = state.inputBuffer;
    squeezed::startInput(in, source);
    const int low = squeezed::nextByte(in);
    const int high = squeezed::nextByte(in);
    if (low < 0 || high < 0) {
        return MemberOutcome::UnexpectedEof;
    }
    const auto nodeCount = static_cast<std::uint16_t>(low | (high << 8));
    if (nodeCount > squeezed::NodeLimit) {
        return MemberOutcome::InvalidData;
    }
    switch (squeezed::readNodeTable(state.huffmanDecoder, in, nodeCount)) {
        case squeezed::TableRead::Read:
            break;
        case squeezed::TableRead::InputEnded:
            return MemberOutcome::UnexpectedEof;
        case squeezed::TableRead::InvalidChild:
            return MemberOutcome::InvalidData;
    }
    if (nodeCount == 0) {
        return MemberOutcome::Expanded;
    }
    switch (squeezed::decodePayload(state.huffmanDecoder, in, state.repeatState)) {
        case squeezed::PayloadEnd::EndSymbolRead:
        // Archivers end the payload with the end symbol, or just with the member's data, the
        // rest of the last byte unused.
        case squeezed::PayloadEnd::InputEnded:
            return MemberOutcome::Expanded;
        case squeezed::PayloadEnd::WalkTooLong:
            break;
    }
    return MemberOutcome::InvalidData;
}

MemberOutcome fromLzw(LzwEnd end) {
    switch (end) {
        case LzwEnd::InputEnded:
            return MemberOutcome::Expanded;
        case LzwEnd::InvalidCode:
            return MemberOutcome::InvalidData;
        case LzwEnd::WriteFailed:
            break;
    }
    return MemberOutcome::WriteFailed;
}

}  // namespace

MemberResult expandMember(MemberState& state, common::ByteSource& source,
                          const MemberHeader& header, common::ByteSink& sink) {
    MemberResult result;
    CrcSink out(sink);
    const std::uint64_t available = source.lengthLeft();
    // The repeat layer starts afresh for each member, its output into `out`.
    repeat::startRepeat(state.repeatState, &out);
    LimitSink squeezedOut(out, header.originalSize);
    switch (header.method) {
        case StoredOld:
        case Stored:
            for (;;) {
                const std::size_t n = source.read(state.copyBlock.data(), state.copyBlock.size());
                if (n == 0 || !out.write(state.copyBlock.data(), n)) {
                    break;
                }
            }
            break;
        case Packed:
            undoRepeats(state, source);
            break;
        case Squeezed:
            // arc leaves the end symbol out, and the unused bits of the payload's last byte
            // may spell symbols: the expansion ends at the original size.
            state.repeatState.sink = &squeezedOut;
            result.outcome = expandSqueezed(state, source);
            break;
        case Lzw12: {
            std::uint8_t width = 0;
            if (source.read(&width, 1) == 1 && width != 12) {
                result.outcome = MemberOutcome::UnsupportedWidth;
                break;
            }
            RepeatSink repeats(state.repeatState, out);
            result.outcome = fromLzw(expandLzw(state.lzw, source, repeats, 12).end);
            break;
        }
        case Lzw13:
            result.outcome = fromLzw(expandLzw(state.lzw, source, out, 13).end);
            break;
        default:
            result.outcome = MemberOutcome::UnsupportedMethod;
            break;
    }
    repeat::flushOutput(state.repeatState);
    state.repeatState.sink = nullptr;
    if (out.broken) {
        result.outcome = MemberOutcome::WriteFailed;
    } else if (result.outcome == MemberOutcome::Expanded && available < header.storedSize) {
        // Every stage took what there was, but the file ends inside the member's data.
        result.outcome = MemberOutcome::UnexpectedEof;
    }
    result.expanded = out.total;
    result.computedCrc = out.crc;
    if (result.outcome == MemberOutcome::Expanded) {
        result.crc = out.crc == header.crc ? common::ChecksumState::Ok : common::ChecksumState::Bad;
    }
    return result;
}

}  // namespace arc

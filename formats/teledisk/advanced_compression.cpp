#include "formats/teledisk/advanced_compression.h"

#include <algorithm>
#include <array>

#include "formats/lzh/huffman_model.h"
#include "formats/lzh/outcome.h"
#include "formats/lzh/window_model.h"
#include "formats/teledisk/tele_disk.h"

namespace lzh {

// The code of TeleDisk's model and window, made here once.
template void decodePayload(LzssWindow<teledisk::AdvancedLzss>&,
                            AdaptiveModel<teledisk::AdvancedLzss.symbolCount>&, ByteStreams&);

}  // namespace lzh

namespace teledisk {

namespace {

// Appends what it is given to `image`, up to ExpandedLimit bytes in all.
class ImageSink : public common::ByteSink {
  public:
    explicit ImageSink(std::vector<std::uint8_t>& image) : image_(image) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        const std::size_t room = ExpandedLimit - std::min(ExpandedLimit, image_.size());
        const std::size_t taken = std::min(room, count);
        image_.insert(image_.end(), bytes, bytes + taken);
        taken_ = taken;
        return taken == count;
    }
    std::size_t takenOfShortWrite() const override { return taken_; }

  private:
    std::vector<std::uint8_t>& image_;
    std::size_t taken_ = 0;
};

}  // namespace

AdvancedReport expandAdvanced(common::RandomAccessInput& input, AdvancedState& state,
                              std::vector<std::uint8_t>& image) {
    AdvancedReport report;
    image.clear();
    std::array<std::uint8_t, HeaderSize> header{};
    const std::size_t got = input.readAt(0, header.data(), HeaderSize);
    if (teleDiskKindOf(header.data(), got) != TeleDiskKind::Compressed) {
        report.outcome =
            input.failed() ? AdvancedOutcome::ReadFailed : AdvancedOutcome::NotAdvanced;
        return report;
    }
    // The plain form's header: its signature, and the CRC over it made again.
    header[0] = 'T';
    header[1] = 'D';
    const std::uint16_t crc = teleDiskCrc(header.data(), HeaderSize - 2);
    header[10] = static_cast<std::uint8_t>(crc & 0xFF);
    header[11] = static_cast<std::uint8_t>(crc >> 8);
    image.insert(image.end(), header.begin(), header.end());

    common::StretchSource source(input, HeaderSize, input.size() - HeaderSize);
    ImageSink sink(image);
    lzh::ByteStreams& streams = state.byteStreams;
    streams.output = &sink;
    common::startInputBlock(streams.inputBlock, source);
    lzh::resetOutputSums(streams);
    state.slidingWindow.positionCoding = lzh::SixLowBits;
    try {
        lzh::decodePayload(state.slidingWindow, state.huffmanModel, streams);
    } catch (const lzh::DecodeFailure& failure) {
        // Only a refused write: the limit. (The end of the input ends the stream without a
        // failure.)
        if (failure.outcome == common::Outcome::WriteError) {
            report.outcome = AdvancedOutcome::TooLarge;
        }
    }
    if (source.failed()) {
        report.outcome = AdvancedOutcome::ReadFailed;
    }
    report.compressedBytes = input.size() - HeaderSize;
    report.expandedBytes = image.size();
    streams.output = nullptr;
    return report;
}

}  // namespace teledisk

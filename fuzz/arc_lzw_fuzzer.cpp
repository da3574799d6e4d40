// The bytes are an archive member's LZW code stream: the first byte chooses the largest width
// (12, as members of method 8 have, or 13, as those of method 9), the rest is the stream, read in
// pieces of a size the second byte chooses so that refills fall anywhere. It is expanded into
// a sink that only counts; the decoder's state carries over from one input to the next. After
// every input a stream of the test encoder must expand back exactly.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/byte_stream.h"
#include "formats/arc/lzw.h"
#include "tools/arc/arc_builder.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

class PieceSource : public common::ByteSource {
  public:
    PieceSource(const std::uint8_t* data, std::size_t size, std::size_t piece)
        : data_(data), size_(size), piece_(piece) {}
    std::size_t read(std::uint8_t* into, std::size_t room) override {
        const std::size_t n = std::min({room, piece_, size_ - next_});
        std::copy_n(data_ + next_, n, into);
        next_ += n;
        return n;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t piece_;
    std::size_t next_ = 0;
};

arc::LzwState lzwState;
arcbuild::Bytes goodData;
arcbuild::Bytes goodStream;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (goodStream.empty()) {
        const char text[] = "the disk file, the record, the BDOS, the sector, the copy\r\n";
        for (int k = 0; k < 200; ++k) {
            goodData.insert(goodData.end(), text, text + sizeof text - 1);
        }
        goodStream = arcbuild::lzwEncode(goodData, {.largestWidth = 13, .clearEvery = 300});
    }
    if (size >= 2) {
        const unsigned width = (data[0] & 1) != 0 ? 13 : 12;
        const std::size_t piece = data[1] == 0 ? SIZE_MAX : data[1];
        PieceSource source(data + 2, size - 2, piece);
        common::CountingSink sink;
        const arc::LzwResult result = arc::expandLzw(lzwState, source, sink, width);
        check(result.consumed <= size - 2);
        check(result.expanded == sink.total);
        check(result.end != arc::LzwEnd::WriteFailed);
    }
    common::MemorySource good(goodStream.data(), goodStream.size());
    common::MemorySink out;
    const arc::LzwResult result = arc::expandLzw(lzwState, good, out, 13);
    check(result.end == arc::LzwEnd::InputEnded && out.bytes == goodData);
    return 0;
}

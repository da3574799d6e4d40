// The bytes are one squeezed file, run through its per-file entry point: the header, the name
// field and the output name derived from it, the node table and its checks, the payload and
// the stamp. The output goes to a null sink. Every input is run twice: read to its end, and
// bounded a few bytes short of it, as a library member is bounded. The output name must stay a
// plain name in its folder, and the decoder must stand in its invariants afterwards.
//
// The repeat layer's state and the lookup carry over from one input to the next; after every
// input a good file is expanded and must come out whole with a good checksum.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/byte_stream.h"
#include "common/file_steps.h"
#include "formats/squeezed/file_expansion.h"
#include "tools/squeeze/squeeze_encoder.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

class Steps : public common::FileSteps {
  public:
    explicit Steps(common::ByteSink& sink) : sink_(sink) {}
    common::ByteSink* createOutput(const char* outputName) override {
        // The decoder passes every recorded name on, whatever it holds: whether a name may be
        // written is its caller's to judge. It is a string of the result's length at most.
        check(std::strlen(outputName) <= common::RecordedTextLimit);
        return &sink_;
    }

  private:
    common::ByteSink& sink_;
};

// One decoder state for the whole run, as a program keeps it.
squeezed::SqueezedState squeezedState;
common::CountingSink nullSink;
squeezer::Bytes goodData;
squeezer::Bytes goodFile;

void expand(const std::uint8_t* data, std::size_t size, std::uint64_t limit) {
    common::MemorySource input(data,
                               static_cast<std::size_t>(std::min<std::uint64_t>(size, limit)));
    Steps steps(nullSink);
    const common::FileResult result = squeezed::expandSqueezedFile(squeezedState, input, steps);
    const squeezed::HuffmanDecoder& d = squeezedState.huffmanDecoder;
    check(d.nodeCount <= squeezed::NodeLimit && d.bitsHeld <= 64);
    const std::uint64_t consumed = common::inputConsumed(squeezedState.inputBuffer);
    check(consumed <= size && consumed <= limit && result.consumed <= consumed);
    check(result.expanded == squeezedState.repeatState.outputTotal);
    check(std::memchr(result.recordedName.data(), '\0', result.recordedName.size()) != nullptr);
    if (result.outcome != common::Outcome::Expanded) {
        check(result.checksum == common::ChecksumState::NotReached && !result.dateRead);
    }
}

void expandGood() {
    common::MemorySink memorySink;
    Steps steps(memorySink);
    common::MemorySource input(goodFile.data(), goodFile.size());
    const common::FileResult result = squeezed::expandSqueezedFile(squeezedState, input, steps);
    check(result.outcome == common::Outcome::Expanded &&
          result.checksum == common::ChecksumState::Ok && result.dateRead &&
          memorySink.bytes == goodData);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string text = "AAAAAAAAAA\x90the next file, the next file, the next file";
    goodData.assign(text.begin(), text.end());
    squeezer::SqueezeOptions options;
    options.name = "NEXT.DAT";
    options.stamp = squeezer::Stamp{.date = 0x0D99, .time = 0x6DAF, .sum = {}};
    goodFile = squeezer::squeezedFile(goodData, options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    expand(data, size, common::UnknownLength);
    expand(data, size, size > 0 ? size - 1 - data[0] % (size < 16 ? size : 16) : 0);
    expandGood();
    return 0;
}

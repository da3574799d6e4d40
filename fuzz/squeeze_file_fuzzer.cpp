// The bytes are one squeezed file, run through its per-file entry point: the header, the name
// field and the output name derived from it, the node table and its checks, the payload and
// the stamp. The output goes to a null sink. Every input is run twice: read to its end, and
// bounded a few bytes short of it, as a library member is bounded. The output name must stay a
// plain name in its folder, and the decoder must stand in its invariants afterwards.
//
// The repeat layer's state and the lookup carry over from one input to the next; after every
// input a good file is expanded and must come out whole with a good checksum.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpmx/squeeze/file_expansion.h"
#include "cpmx/squeeze/huffman.h"
#include "cpmx/squeeze/input_buffer.h"
#include "devim/code_stream.h"
#include "fuzz/memory_input.h"
#include "tools/squeeze/squeeze_encoder.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

class Sink : public squeeze::FileHooks {
  public:
    std::FILE* stream = nullptr;
    std::FILE* createOutput(const char* outputName) override {
        check(std::strpbrk(outputName, ":\\/") == nullptr && std::strcmp(outputName, "") != 0 &&
              std::strcmp(outputName, ".") != 0 && std::strcmp(outputName, "..") != 0);
        return stream;
    }
};

Sink nullSink;
Sink memorySink;
squeezer::Bytes goodData;
squeezer::Bytes goodFile;

void expand(const std::uint8_t* data, std::size_t size, std::uint64_t limit) {
    std::FILE* input = fuzzsupport::openMemoryInput(data, size);
    const squeeze::FileResult result = squeeze::expandSqueezedFile(input, limit, nullSink);
    std::fclose(input);
    const squeeze::HuffmanDecoder& d = squeeze::huffmanDecoder;
    check(d.nodeCount <= squeeze::NodeLimit && d.bitsHeld <= 64);
    check(squeeze::inputBuffer.consumed <= size && squeeze::inputBuffer.consumed <= limit);
    check(result.expanded == devim::codecState.outputTotal);
    check(std::memchr(result.recordedName.data(), '\0', result.recordedName.size()) != nullptr);
    if (result.outcome != squeeze::Outcome::Expanded) {
        check(result.checksum == common::ChecksumState::NotReached && !result.stampFound);
    }
    devim::codecState.output = nullptr;
}

void expandGood() {
    char* bytes = nullptr;
    std::size_t length = 0;
    memorySink.stream = open_memstream(&bytes, &length);
    check(memorySink.stream != nullptr);
    std::FILE* input = fuzzsupport::openMemoryInput(goodFile.data(), goodFile.size());
    const squeeze::FileResult result =
        squeeze::expandSqueezedFile(input, squeeze::WholeStream, memorySink);
    std::fclose(input);
    std::fclose(memorySink.stream);
    devim::codecState.output = nullptr;
    check(result.outcome == squeeze::Outcome::Expanded &&
          result.checksum == common::ChecksumState::Ok && result.stampFound &&
          length == goodData.size() && std::memcmp(bytes, goodData.data(), length) == 0);
    std::free(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nullSink.stream = std::fopen("/dev/null", "wb");
    check(nullSink.stream != nullptr);
    const std::string text = "AAAAAAAAAA\x90the next file, the next file, the next file";
    goodData.assign(text.begin(), text.end());
    squeezer::SqueezeOptions options;
    options.name = "NEXT.DAT";
    options.stamp = squeezer::Stamp{.date = 0x0D99, .time = 0x6DAF, .sum = {}};
    goodFile = squeezer::squeezedFile(goodData, options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    expand(data, size, squeeze::WholeStream);
    expand(data, size, size > 0 ? size - 1 - data[0] % (size < 16 ? size : 16) : 0);
    expandGood();
    return 0;
}

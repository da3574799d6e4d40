#include "tests/squeezed/squeeze_helpers.h"

#include <algorithm>

namespace squeezetest {

namespace {

class MemoryOutput : public common::FileSteps {
  public:
    explicit MemoryOutput(Expansion& expansion) : expansion_(expansion) {}
    common::ByteSink* createOutput(const char* outputName) override {
        expansion_.created = true;
        expansion_.createdName = outputName;
        return &sink;
    }
    common::MemorySink sink;

  private:
    Expansion& expansion_;
};

}  // namespace

squeezed::SqueezedState& testState() {
    static squeezed::SqueezedState state;
    return state;
}

Expansion expandBytes(const Bytes& file, std::uint64_t inputLimit) {
    Expansion expansion;
    MemoryOutput steps(expansion);
    common::MemorySource input(
        file.data(), static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), inputLimit)));
    squeezed::SqueezedState& state = testState();
    expansion.result = squeezed::expandSqueezedFile(state, input, steps);
    expansion.consumed = common::inputConsumed(state.inputBuffer);
    expansion.nodeCount = state.huffmanDecoder.nodeCount;
    expansion.out = steps.sink.bytes;
    return expansion;
}

}  // namespace squeezetest

/*
 * Runs the expander over bytes held in memory and gathers its result, the hook's records and the
 * written bytes into one Expansion, reading the last through the decoder's global state.
 */
#include "tests/squeeze/squeeze_helpers.h"

#include <cstdio>

#include "devim/code_stream.h"

namespace squeezetest {

namespace {

class TemporaryOutput : public squeeze::FileHooks {
  public:
    explicit TemporaryOutput(Expansion& expansion) : expansion_(expansion) {}
    std::FILE* createOutput(const char* outputName) override {
        expansion_.created = true;
        expansion_.createdName = outputName;
        return std::tmpfile();
    }

  private:
    // The caller's own Expansion, so what the hook records is in the value returned.
    Expansion& expansion_;
};

}  // namespace

Expansion expandBytes(const Bytes& file, std::uint64_t inputLimit) {
    Expansion expansion;
    TemporaryOutput hooks(expansion);
    std::FILE* input = testsupport::streamOf(file);
    expansion.result = squeeze::expandSqueezedFile(input, inputLimit, hooks);
    expansion.consumed = squeeze::inputBuffer.consumed;
    std::fclose(input);
    if (devim::codecState.output != nullptr) {
        // Copied before the close, which deletes a tmpfile.
        expansion.out = testsupport::contentsOf(devim::codecState.output);
        std::fclose(devim::codecState.output);
        // Otherwise a later run that creates no output could take this closed stream for its own.
        devim::codecState.output = nullptr;
    }
    return expansion;
}

}  // namespace squeezetest

// Round trip through devim: the test encoder's vimbled file for arbitrary data, written with
// arbitrary encoder options (resets and discarded codes at chosen points, the undefined code
// used or not, a limit on the match length, the repeat layer on or off), must expand back to
// exactly that data with no message.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/byte_stream.h"
#include "common/file_steps.h"
#include "formats/vimbled/code_stream.h"
#include "formats/vimbled/file_expansion.h"
#include "tools/vimble/vimble_encoder.h"

namespace {

constinit vimbled::CodecState codecState{};

class MemorySteps : public common::FileSteps {
  public:
    common::ByteSink* createOutput(const char*) override { return &output; }
    common::MemorySink output;
};

// Inserts a reset or a discarded code every so many data codes; zero means never.
struct Schedule {
    std::size_t resetEvery;
    std::size_t discardEvery;
    std::size_t lastAsked = SIZE_MAX;  // data code at which an insertion was made last

    vimble::Insert before(const vimble::ModelView& view) {
        if (view.codesWritten == lastAsked) {
            return vimble::Insert::Nothing;  // one insertion per data code at most
        }
        lastAsked = view.codesWritten;
        if (resetEvery != 0 && view.codesWritten % resetEvery == resetEvery - 1) {
            return vimble::Insert::Reset;
        }
        if (discardEvery != 0 && view.codesWritten % discardEvery == discardEvery - 1) {
            return view.codesWritten % 2 == 0 ? vimble::Insert::Discard258
                                              : vimble::Insert::Discard259;
        }
        return vimble::Insert::Nothing;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    Schedule schedule{provider.ConsumeIntegralInRange<std::size_t>(0, 6000),
                      provider.ConsumeIntegralInRange<std::size_t>(0, 50)};
    vimble::FileOptions options;
    options.encoder.useUndefinedCode = provider.ConsumeBool();
    options.encoder.maxMatch = provider.ConsumeIntegralInRange<std::size_t>(0, 64);
    options.repeatLayer = provider.ConsumeBool();
    options.minRun = provider.ConsumeIntegralInRange<std::size_t>(1, 8);
    options.errorDetection = provider.ConsumeBool() ? 0 : 1;
    options.encoder.beforeCode = [&schedule](const vimble::ModelView& view) {
        return schedule.before(view);
    };
    const auto rest = provider.ConsumeRemainingBytes<std::uint8_t>();
    // Without the repeat layer the data is taken as the decoder's pre-repeat bytes, so it must
    // hold no repeat marker of its own.
    vimble::Bytes original(rest.begin(), rest.end());
    if (!options.repeatLayer) {
        for (auto& b : original) {
            if (b == vimble::RepeatMarker) {
                b = 0x91;
            }
        }
    }
    const vimble::Bytes file = vimble::vimbledFile(original, options);

    common::MemorySource input(file.data(), file.size());
    MemorySteps steps;
    const common::FileResult result = vimbled::expandVimbledFile(codecState, input, steps);
    const common::ChecksumState trailer =
        options.errorDetection == 0 ? common::ChecksumState::Ok : common::ChecksumState::Absent;
    const bool clean = result.outcome == common::Outcome::Expanded && result.checksum == trailer &&
                       result.consumed == file.size();
    if (!clean) {
        std::abort();  // the encoder's file did not expand cleanly
    }
    const auto* expanded = reinterpret_cast<const char*>(steps.output.bytes.data());
    const std::size_t expandedSize = steps.output.bytes.size();
    const bool same =
        expandedSize == original.size() &&
        (expandedSize == 0 || std::memcmp(expanded, original.data(), expandedSize) == 0);
    if (!same) {
        std::size_t at = 0;
        while (at < expandedSize && at < original.size() &&
               static_cast<std::uint8_t>(expanded[at]) == original[at]) {
            ++at;
        }
        std::fprintf(stderr, "round trip differs at byte %zu (%zu expanded, %zu original)\n", at,
                     expandedSize, original.size());
        std::abort();
    }
    return 0;
}

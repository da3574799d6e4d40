// Round trip through torvex: the test encoder's LZH file for arbitrary data, written with
// arbitrary encoder options (either revision, positions above 2047 where six low bits allow
// them, literals only, a limit on the match length), must run to its end with no fatal and
// leave exactly that data, filled with 0x1A to whole 128-byte records.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/byte_stream.h"
#include "common/file_identity.h"
#include "fuzz/torvex_fuzz_fatal.h"
#include "tools/lzh/lzh_encoder.h"
#include "torvex/driver.h"

namespace {

char* expanded = nullptr;
std::size_t expandedSize = 0;

std::FILE* openMemory(const char*) {
    return open_memstream(&expanded, &expandedSize);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    torvex::openOutput = openMemory;
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    lzhencoder::FileOptions options;
    const bool sixLowBits = provider.ConsumeBool();
    options.significantRevision =
        sixLowBits ? provider.ConsumeIntegralInRange<std::uint8_t>(0, 0x1F) : std::uint8_t{0x20};
    options.highPositions = sixLowBits && provider.ConsumeBool();
    options.errorDetection = provider.ConsumeBool() ? 0 : 1;
    lzhencoder::ParseOptions parse;
    parse.lowBits = sixLowBits ? 6 : 5;
    parse.highPositions = options.highPositions;
    parse.literalsOnly = provider.ConsumeIntegralInRange<int>(0, 15) == 0;
    parse.maxLength =
        provider.ConsumeIntegralInRange<std::size_t>(lzhencoder::MinMatch, lzhencoder::MaxMatch);
    const auto rest = provider.ConsumeRemainingBytes<std::uint8_t>();
    const lzhencoder::Bytes original(rest.begin(), rest.end());
    options.payload = lzhencoder::encodePayload(original, parse);
    options.checksum = lzhencoder::checksumOf(original);
    const lzhencoder::Bytes file = lzhencoder::lzhFile(original, options);

    common::MemorySource input(file.data(), file.size());
    torvex::runState.typing = false;
    try {
        torvex::expandSource("fuzz.lzh", input, common::OpenedFileFacts{});
    } catch (const torvexfuzz::FatalExit& exit) {
        std::fprintf(stderr, "round trip ended with \"%s\"\n", exit.message);
        std::abort();
    }
    // The whole file was used, and nothing after it.
    if (input.consumed() != file.size()) {
        std::fprintf(stderr, "round trip used %zu of %zu bytes\n", input.consumed(), file.size());
        std::abort();
    }
    // The data, then the record fill up to a whole number of records.
    lzhencoder::Bytes expected = original;
    while (expected.size() % 128 != 0) {
        expected.push_back(0x1A);
    }
    const bool same =
        expandedSize == expected.size() &&
        (expandedSize == 0 || std::memcmp(expanded, expected.data(), expandedSize) == 0);
    if (!same) {
        std::size_t at = 0;
        while (at < expandedSize && at < expected.size() &&
               static_cast<std::uint8_t>(expanded[at]) == expected[at]) {
            ++at;
        }
        std::fprintf(stderr, "round trip differs at byte %zu (%zu expanded, %zu expected)\n", at,
                     expandedSize, expected.size());
        std::abort();
    }
    std::free(expanded);
    expanded = nullptr;
    return 0;
}

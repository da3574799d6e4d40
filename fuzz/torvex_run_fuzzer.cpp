// The bytes are one compressed file, run through the whole of torvex after its command line:
// the signature and type bytes, the name field by the count rule, the stamp, the info bytes
// and the revision, the payload, the Checksum trailer and the record fill. The output goes to
// a null sink, and fatal throws, so every failure ends one run and not the fuzzer.
//
// After every run the Huffman model must still keep its invariants, and the window position
// must lie in the window.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/byte_stream.h"
#include "common/file_identity.h"
#include "formats/lzh/file_expansion.h"
#include "fuzz/torvex_fuzz_fatal.h"
#include "torvex/driver.h"

namespace {

std::FILE* openSink(const char* outputName) {
    // The driver refuses every name that leaves the current directory before it gets here.
    if (std::strpbrk(outputName, ":\\/") != nullptr ||
        std::strlen(outputName) > lzh::OutputNameLimit) {
        std::abort();
    }
    // Names that no file can take fail as creating them would.
    if (std::strcmp(outputName, "") == 0 || std::strcmp(outputName, ".") == 0 ||
        std::strcmp(outputName, "..") == 0) {
        return nullptr;
    }
    return std::fopen("/dev/null", "wb");
}

// Weights never decrease with the node index, the root stays within FreqLimit, an internal
// node weighs the sum of its two children, both of which lie below it, and the parent links
// point back at every node's contents.
void checkModel() {
    using namespace torvex;
    const lzh::HuffmanModel& m = lzhState.huffmanModel;
    bool holds = m.freq[lzh::NodeCount] == lzh::FreqSentinel && m.freq[lzh::RootNode] <= lzh::FreqLimit;
    for (std::size_t n = 0; holds && n < lzh::NodeCount; ++n) {
        holds = (n == 0 || m.freq[n - 1] <= m.freq[n]);
        const std::uint16_t c = m.child[n];
        if (c >= lzh::LeafMark) {
            holds = holds && c < lzh::LeafMark + lzh::SymbolCount && m.parent[c] == n;
        } else {
            holds = holds && c + 1u < n && m.parent[c] == n && m.parent[c + 1u] == n &&
                    m.freq[n] == m.freq[c] + m.freq[c + 1u];
        }
    }
    if (!holds || lzhState.slidingWindow.windowPos >= lzh::WindowSize) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    torvex::openOutput = openSink;
    lzh::initModel(torvex::lzhState.huffmanModel);  // the invariants hold before a payload
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    common::MemorySource input(data, size);
    torvex::runState.typing = false;
    try {
        torvex::expandSource("fuzz.lzh", input, common::OpenedFileFacts{});
    } catch (const torvexfuzz::FatalExit&) {
        // The process exit would have closed what the run left open.
        if (torvex::runState.output != nullptr) {
            std::fclose(torvex::runState.output);
        }
    }
    torvex::runState.output = nullptr;
    // The input stands right after the last byte used: never past its end.
    if (input.consumed() > size) {
        std::abort();
    }
    checkModel();
    return 0;
}

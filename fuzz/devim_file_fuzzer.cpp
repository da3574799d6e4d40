// The bytes are one compressed file, run through devim's whole per-file path: the signature and
// type bytes, the name field and the output name derived from it, the info bytes, the code
// stream and the trailer test. The output goes to a null sink; the name the driver would create
// is checked to stay in the current directory.
//
// The decoder state carries over from one input to the next as it does from one name to the
// next on a command line, so stale table entries of an earlier file are there to be reached.
// After every input a good file is expanded as the next name would be, and must come out
// whole with no message: nothing a hostile file leaves behind may reach the next one.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devim/code_stream.h"
#include "devim/driver.h"
#include "devim/messages.h"
#include "fuzz/memory_input.h"
#include "tools/vimble/vimble_encoder.h"

namespace {

std::FILE* sink = nullptr;  // /dev/null, opened once for the whole run
vimble::Bytes nextData;     // what the good file expands to
vimble::Bytes nextFile;     // the good file

std::FILE* openSink(const char* outputName) {
    // The driver refuses every name that leaves the current directory before it gets here.
    if (std::strpbrk(outputName, ":\\/") != nullptr) {
        std::abort();
    }
    // Names that no file can take fail as creating them would.
    if (std::strcmp(outputName, "") == 0 || std::strcmp(outputName, ".") == 0 ||
        std::strcmp(outputName, "..") == 0) {
        return nullptr;
    }
    return sink;
}

char* expanded = nullptr;
std::size_t expandedSize = 0;
std::FILE* openMemory(const char*) {
    return open_memstream(&expanded, &expandedSize);
}

// Expands the good file after a hostile one, as the next name on the command line.
void expandNextFile() {
    std::FILE* input = fmemopen(nextFile.data(), nextFile.size(), "rb");
    if (input == nullptr) {
        std::abort();
    }
    devim::openOutput = openMemory;
    devim::clearRunFailed();
    devim::resetCodecState();
    devim::codecState.output = nullptr;
    devim::expandOpenFile("next.dat", input);
    std::fclose(input);
    devim::openOutput = openSink;
    if (devim::codecState.output == nullptr || devim::runHasFailed()) {
        std::abort();
    }
    std::fclose(devim::codecState.output);
    devim::codecState.output = nullptr;
    const bool whole = expandedSize == nextData.size() &&
                       std::memcmp(expanded, nextData.data(), expandedSize) == 0;
    std::free(expanded);
    expanded = nullptr;
    if (!whole) {
        std::abort();
    }
}

void checkInvariants() {
    const devim::CodecState& s = devim::codecState;
    const devim::StringTable& t = s.table;
    const bool tableHolds = t.entryCount <= devim::TableSize && t.codeWidth >= 9 &&
                            t.codeWidth <= 12 && t.codeLimit == (1u << t.codeWidth) - 1 &&
                            t.tableState <= devim::Full;
    if (!tableHolds || s.bitsHeld < 0 || s.bitsHeld > 7) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    devim::openOutput = openSink;
    sink = std::fopen("/dev/null", "wb");
    // Runs, a literal 0x90 and text: the repeat layer's lastByte and the string table both
    // take part.
    const std::string text = "AAAAAAAAAA\x90the next file, the next file, the next file";
    nextData.assign(text.begin(), text.end());
    vimble::FileOptions options;
    options.name = "NEXT.DAT";
    nextFile = vimble::vimbledFile(nextData, options);
    // The messages are the driver's business; keep them off the fuzzer's console.
    if (sink == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* input = fuzzsupport::openMemoryInput(data, size);
    // As expandFile does once the input is open.
    devim::resetCodecState();
    devim::codecState.output = nullptr;
    devim::expandOpenFile("fuzz.dat", input);
    std::fclose(input);
    if (devim::codecState.output != nullptr) {
        std::fflush(sink);  // where the driver would close the output
        devim::codecState.output = nullptr;
    }
    checkInvariants();
    expandNextFile();
    return 0;
}

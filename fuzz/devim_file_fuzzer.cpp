// The bytes are one compressed file, run through the vimbled decoder's per-file entry point
// from memory: the signature and type bytes, the name field and the output name derived from
// it, the info bytes, the code stream and the trailer test. The output goes to a sink that only
// counts; the name is checked as devim's driver checks it, and what passes must stay in the
// current directory.
//
// The decoder state carries over from one input to the next as it does from one name to the
// next on a command line, so stale table entries of an earlier file are there to be reached.
// After every input a good file is expanded as the next name would be, and must come out
// whole with a good checksum: nothing a hostile file leaves behind may reach the next one.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/byte_stream.h"
#include "common/file_identity.h"
#include "common/file_steps.h"
#include "formats/vimbled/code_stream.h"
#include "formats/vimbled/file_expansion.h"
#include "tools/vimble/vimble_encoder.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// One decoder state for the whole run, as devim's driver keeps it.
constinit vimbled::CodecState codecState{};
vimble::Bytes nextData;  // what the good file expands to
vimble::Bytes nextFile;  // the good file

// The output steps of devim's driver, into a sink of the caller's.
class Steps : public common::FileSteps {
  public:
    explicit Steps(common::ByteSink& sink) : sink_(sink) {}
    common::ByteSink* createOutput(const char* outputName) override {
        if (common::refusesOutputOf(outputName, common::OpenedFileFacts{})) {
            return nullptr;
        }
        // The refusal covers every name that leaves the current directory.
        check(std::strpbrk(outputName, ":\\/") == nullptr);
        // Names that no file can take fail as creating them would.
        if (std::strcmp(outputName, "") == 0 || std::strcmp(outputName, ".") == 0 ||
            std::strcmp(outputName, "..") == 0) {
            return nullptr;
        }
        return &sink_;
    }

  private:
    common::ByteSink& sink_;
};

// Expands the good file after a hostile one, as the next name on the command line.
void expandNextFile() {
    common::MemorySource input(nextFile.data(), nextFile.size());
    common::MemorySink out;
    Steps steps(out);
    const common::FileResult result = vimbled::expandVimbledFile(codecState, input, steps);
    check(result.outcome == common::Outcome::Expanded &&
          result.checksum == common::ChecksumState::Ok && out.bytes == nextData &&
          result.consumed == nextFile.size());
}

void checkInvariants(const common::FileResult& result, std::size_t size) {
    const vimbled::CodecState& s = codecState;
    const vimbled::StringTable& t = s.table;
    const bool tableHolds = t.entryCount <= vimbled::TableSize && t.codeWidth >= 9 &&
                            t.codeWidth <= 12 && t.codeLimit == (1u << t.codeWidth) - 1 &&
                            t.tableState <= vimbled::Full;
    check(tableHolds && s.bitsHeld >= 0 && s.bitsHeld <= 7);
    check(result.consumed <= size && result.expanded == s.repeatState.outputTotal);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Runs, a literal 0x90 and text: the repeat layer's lastByte and the string table both
    // take part.
    const std::string text = "AAAAAAAAAA\x90the next file, the next file, the next file";
    nextData.assign(text.begin(), text.end());
    vimble::FileOptions options;
    options.name = "NEXT.DAT";
    nextFile = vimble::vimbledFile(nextData, options);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    common::MemorySource input(data, size);
    common::CountingSink sink;
    Steps steps(sink);
    const common::FileResult result = vimbled::expandVimbledFile(codecState, input, steps);
    // The input stands right after what the file used.
    check(input.consumed() == result.consumed);
    checkInvariants(result, size);
    expandNextFile();
    return 0;
}

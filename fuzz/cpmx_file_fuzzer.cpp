// The bytes are one input to cpmx, run through its per-input layer as the command line runs a
// file: detection by the first bytes, the format's own decoder, the output name made safe, and
// the rows that say what became of it. Every input goes through every mode: expanded with the
// record fill, expanded without it (as onto standard output), with library members as stored,
// tested, and listed as a walk of folders lists, where a file of no known format is skipped;
// some through the call that reads the first bytes itself, some through the one handed them
// as the command line reads them. Expansions go to a null sink.
//
// What the layer promises its caller is checked on every row and every output:
// - a stream is asked for only when expanding, under a name with no byte below 0x20 and no
//   0x7F; when output names name files, also not empty, "." or "..", and no '/', '\' or ':';
// - every stream given is finished exactly once, and is kept unless a write failed;
// - every row's texts are ended within their arrays, its status agrees with its error (a
//   library's wrong directory CRC is a warning beside status ok), a row is skipped only when
//   skipping was asked for and the format is unknown, or for a deleted library member, and the
//   input fails when one of its rows does.
// After every input a good vimbled file and a good LZH file must expand whole, with a good
// checksum: nothing a hostile input leaves in the decoders may reach the next input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "expansion/expansion.h"
#include "expansion/workspace.h"
#include "tools/lzh/lzh_encoder.h"
#include "tools/vimble/vimble_encoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

template <std::size_t Size>
bool ended(const std::array<char, Size>& text) {
    return std::memchr(text.data(), '\0', Size) != nullptr;
}

bool safeName(const char* name, bool namesFile) {
    if (namesFile && (std::strcmp(name, "") == 0 || std::strcmp(name, ".") == 0 ||
                      std::strcmp(name, "..") == 0 || std::strpbrk(name, "/\\:") != nullptr)) {
        return false;
    }
    for (const char* c = name; *c != '\0'; ++c) {
        const auto b = static_cast<unsigned char>(*c);
        if (b < 0x20 || b == 0x7F) {
            return false;
        }
    }
    return true;
}

// Gives a sink that counts for hostile inputs, or one whose bytes are kept for a good file.
class CheckingTarget : public expansion::OutputTarget {
  public:
    bool expanding = false;  // streams may be asked for
    bool namesFiles = true;  // output names name files
    bool toMemory = false;   // the next stream keeps its bytes
    int open = 0;            // streams given and not yet finished
    int given = 0;           // streams given for this input
    std::string kept;        // the bytes of the last memory stream

    common::ByteSink* openOutput(expansion::Row& row, const char*& /*refusal*/) override {
        check(expanding && open == 0 && ended(row.outputName) &&
              safeName(row.outputName.data(), namesFiles));
        ++open;
        ++given;
        if (toMemory) {
            memory_.bytes.clear();
            return &memory_;
        }
        return &counting_;
    }

    bool finishOutput(expansion::Row& /*row*/, bool keep, const char*& /*failure*/) override {
        check(open == 1);
        --open;
        // Neither sink ever refuses a byte.
        check(keep);
        if (toMemory) {
            kept.assign(memory_.bytes.begin(), memory_.bytes.end());
        }
        return true;
    }

  private:
    common::CountingSink counting_;
    common::MemorySink memory_;
};

class CheckingSink : public expansion::RowSink {
  public:
    const expansion::Options* options = nullptr;
    int rows = 0;
    int failedRows = 0;
    expansion::Row last;

    void addRow(const expansion::Row& row) override {
        ++rows;
        check(ended(row.name) && ended(row.stamp) && ended(row.outputName));
        switch (row.status) {
            case expansion::Status::Ok:
                // A library's wrong directory CRC is only a warning.
                check((row.error == nullptr || (row.format == expansion::Format::Library &&
                                                row.checksum == common::ChecksumState::Bad)) &&
                      row.format != expansion::Format::None);
                break;
            case expansion::Status::Failed:
                check(row.error != nullptr);
                ++failedRows;
                break;
            case expansion::Status::Skipped:
                // A file of no known format when skipping was asked for, or a deleted member.
                check((options->skipUnknown || row.member != nullptr) &&
                      row.format == expansion::Format::None);
                break;
        }
        check(row.error == nullptr || std::strlen(row.error) > 0);
        last = row;
    }
};

CheckingTarget target;
CheckingSink sink;

// The ways the command line runs one file; `startGiven`: through the call that is handed the
// first bytes.
struct FuzzRun {
    expansion::Options options;
    bool startGiven;
};
const FuzzRun runs[] = {
    {.options = {.mode = expansion::Mode::Expand}, .startGiven = false},
    {.options = {.mode = expansion::Mode::Expand, .recordFill = false, .namesFiles = false},
     .startGiven = true},
    {.options = {.mode = expansion::Mode::Expand, .expandMembers = false}, .startGiven = true},
    {.options = {.mode = expansion::Mode::Test, .salvage = true}, .startGiven = true},
    {.options = {.mode = expansion::Mode::List, .skipUnknown = true}, .startGiven = false},
};

// The good files expanded after every input, and what each must give.
struct GoodFile {
    Bytes file;
    std::string expansion;  // with the record fill where the format has one
};
GoodFile goodVimbled;
GoodFile goodLzh;

expansion::Workspace workspace;

void run(const std::uint8_t* data, std::size_t size, const FuzzRun& fuzzRun) {
    const expansion::Options& options = fuzzRun.options;
    common::MemoryInput input(data, size);
    target.expanding = options.mode == expansion::Mode::Expand;
    target.namesFiles = options.namesFiles;
    target.given = 0;
    sink.options = &options;
    sink.rows = 0;
    sink.failedRows = 0;
    const expansion::InputStart start{
        .bytes = data, .count = size < expansion::DetectionSize ? size : expansion::DetectionSize};
    const expansion::Status status =
        fuzzRun.startGiven
            ? expansion::expandInput(workspace, input, "fuzz.dat", start, options, target, sink)
            : expansion::expandInput(workspace, input, "fuzz.dat", options, target, sink);
    check(sink.rows >= 1 && target.open == 0);
    check((status == expansion::Status::Failed) == (sink.failedRows > 0));
}

void expandGood(const GoodFile& good) {
    target.toMemory = true;
    run(good.file.data(), good.file.size(), runs[0]);
    target.toMemory = false;
    check(target.given == 1 && sink.rows == 1 && sink.last.status == expansion::Status::Ok &&
          sink.last.checksum == common::ChecksumState::Ok && target.kept == good.expansion);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Runs, a literal repeat marker and text, so that the repeat layer's last byte, the string
    // table and the Huffman model all take part.
    const std::string text = "AAAAAAAAAA\x90the next file, the next file, the next file";
    const Bytes data(text.begin(), text.end());
    vimble::FileOptions vimbled;
    vimbled.name = "NEXT.DAT";
    goodVimbled = {vimble::vimbledFile(data, vimbled), text};
    lzhencoder::FileOptions lzhOptions;
    lzhOptions.nameField = lzhencoder::nameField("NEXT.DAT");
    std::string filled = text;
    filled.resize((text.size() + 127) / 128 * 128, '\x1A');
    goodLzh = {lzhencoder::lzhFile(data, lzhOptions), filled};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const FuzzRun& fuzzRun : runs) {
        run(data, size, fuzzRun);
    }
    expandGood(goodVimbled);
    expandGood(goodLzh);
    return 0;
}

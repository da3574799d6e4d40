#pragma once

// One dropped file, expanded for the web page by the per-input layer cpmx shares: the file's bytes
// lie in the module's memory, where the page put them, and are read there; each output it
// gives is written into memory, and every Row
// the layer reports becomes one JSON object of the list the page reads. The layer decides
// everything about the file (its format, the output name and its refusal, record fill for
// LZH); this wrapper only keeps what comes out.
//
// A row's object is the JSON object that `cpmx --json` writes for it (path, format, name,
// stamp, revision, output, compressed, expanded, checksum, status, error and member), and
// two members more: time (the modification time the format records, in seconds since 1970,
// or null) and data (the index of its output bytes among PageExpansion::outputs, or null
// when none was kept).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/block_size.h"
#include "common/byte_stream.h"

namespace expansion {
struct Workspace;
}

namespace web {

// Told now and then how far the decoders have read the input: `done` of `total` bytes.
using ProgressHook = void (*)(std::uint64_t done, std::uint64_t total);

// An output's room in memory grows at least this many bytes at a time.
constexpr std::size_t OutputBufferSize = common::blockSize(65536, 67);
// Bytes of output between two calls of the progress hook.
constexpr std::uint64_t ProgressStep = 256 * 1024;
// Bytes of output one input may give in all. The WebAssembly build addresses 2 GiB, and an
// output's buffer may hold twice its bytes while it grows; past the limit an output fails
// as out of memory.
constexpr std::uint64_t OutputLimit = std::uint64_t{1} << 30;

// What one call of expandDroppedFile leaves for the page, until releaseOutputs.
// Invariants: every data index in rowsJson is below outputs.size(); an abandoned output's
// bytes are empty and no row points at it.
struct PageExpansion {
    std::string rowsJson;  // "[" the row objects, separated by commas "]"
    std::size_t rowCount = 0;
    std::vector<std::vector<std::uint8_t>> outputs;  // the bytes of each output kept
    ProgressHook progress = nullptr;                 // nullptr: no progress is told
    std::uint64_t sinceProgress = 0;                 // output bytes since the hook was last called
    std::uint64_t outputLimit = OutputLimit;         // see OutputLimit; tests set a smaller one
    std::uint64_t outputTotal = 0;                   // bytes in outputs; never above outputLimit
};

extern PageExpansion pageExpansion;
// What the page's decoders work in: one for the module, which expands one file at a time.
extern expansion::Workspace pageWorkspace;

// Expands the `size` bytes at `data` under the page's rules: outputs into memory, LZH files
// with their record fill, a file of no known format skipped. `inputName` is the name the page
// shows for it. Gives the number of rows in pageExpansion.rowsJson.
std::size_t expandDroppedBytes(const std::uint8_t* data, std::size_t size, const char* inputName);

// An output kept in memory: each block appended to `bytes`, within a bound that all the
// outputs of one input share, `total` counting them. A block that finds no memory, or would
// take the outputs past the bound, fails the sink, which then takes nothing more: the layer
// sees a failed write. `written`, when given, is told each block's size.
class MemoryOutputSink : public common::ByteSink {
  public:
    void start(std::vector<std::uint8_t>& bytes, std::uint64_t& total, std::uint64_t limit,
               void (*written)(std::size_t count) = nullptr) {
        bytes_ = &bytes;
        total_ = &total;
        limit_ = limit;
        written_ = written;
        failed_ = false;
    }
    bool write(const std::uint8_t* bytes, std::size_t count) override;
    bool failed() const override { return failed_; }
    // Gives up what was written, its room and its count.
    void drop();

  private:
    std::vector<std::uint8_t>* bytes_ = nullptr;
    std::uint64_t* total_ = nullptr;
    std::uint64_t limit_ = 0;
    void (*written_)(std::size_t count) = nullptr;
    bool failed_ = false;
};

// Frees every output of the last call.
void releaseOutputs();

}  // namespace web

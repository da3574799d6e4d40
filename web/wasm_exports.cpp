// The functions the page's worker calls in the WebAssembly build, each a plain C name over
// page_expansion. Progress goes to the JavaScript function Module.onProgress, when the
// worker has given one.
//
// A file whose output name the layer refused is read a second time, when the page asks:
// the same rows again, with only the outputs of the refused names expanded into memory, for
// the page to offer under a safe name, marked as renamed. The outputs of the names that were
// not refused came with the first reading and are not made again.

#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "expansion/expansion.h"
#include "expansion/json.h"
#include "expansion/names.h"
#include "expansion/workspace.h"
#include "web/page_expansion.h"

namespace {

// clang-format off
EM_JS(void, reportProgress, (double done, double total), {
    if (Module["onProgress"]) {
        Module["onProgress"](done, total);
    }
});
// clang-format on

void progressToPage(std::uint64_t done, std::uint64_t total) {
    reportProgress(static_cast<double>(done), static_cast<double>(total));
}

constexpr std::size_t NoOutput = static_cast<std::size_t>(-1);
constexpr const char* NotRefused = "kept by the first reading";
constexpr const char* NoMemory = "not enough memory for the output";

// What the second reading of one file leaves, until cpmxReleaseRenamed. Invariants: every
// data index in json is below outputs.size(); total never exceeds web::OutputLimit.
struct RenamedOutputs {
    std::vector<std::vector<std::uint8_t>> outputs;  // the bytes of each refused name's output
    // "[" one object per output: row (its row's place among the file's rows), folder (a
    // member's library folder, or null), name (the refused name), data (its index in
    // outputs), status and error (of its expansion), and expansion (the row of the second
    // reading, the object cpmx --json writes for it) "]"
    std::string json;
    std::size_t rowCount = 0;     // rows of the file seen so far
    std::size_t open = NoOutput;  // the output being written for the row under way
    web::MemoryOutputSink sink;   // into it
    std::uint64_t total = 0;
    std::string line;     // reused for every object
    std::string rowLine;  // and for the row inside it
};

RenamedOutputs renamed;

// The dropped file's bytes, put there by the page (see cpmxInputBuffer).
struct InputRoom {
    std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
};

InputRoom inputRoom;

// Gives a sink only to an output whose name the page's rules refuse; every other output is
// declined, as the first reading kept it already.
class RenamingTarget : public expansion::OutputTarget {
  public:
    common::ByteSink* openOutput(expansion::Row& row, const char*& refusal) override {
        if (!expansion::refusesOutputName(row.outputName.data())) {
            refusal = NotRefused;
            return nullptr;
        }
        try {
            renamed.outputs.emplace_back();
        } catch (const std::bad_alloc&) {
            refusal = NoMemory;
            return nullptr;
        }
        renamed.open = renamed.outputs.size() - 1;
        renamed.sink.start(renamed.outputs[renamed.open], renamed.total, web::OutputLimit);
        return &renamed.sink;
    }

    bool finishOutput(expansion::Row& /*row*/, bool keep, const char*& failure) override {
        if (!keep || renamed.sink.failed()) {
            renamed.sink.drop();
            renamed.open = NoOutput;
        }
        if (renamed.sink.failed()) {
            failure = NoMemory;
            return false;
        }
        return true;
    }
};

// Notes each row that got a renamed output, by its place among the file's rows.
class RenamedRows : public expansion::RowSink {
  public:
    void addRow(const expansion::Row& row) override {
        if (renamed.open != NoOutput) {
            std::string& line = renamed.line;
            expansion::beginObject(line);
            expansion::addNumber(line, "row", renamed.rowCount);
            expansion::addText(line, "folder", row.folder, expansion::TextKind::Path);
            expansion::addText(line, "name", row.outputName.data(), expansion::TextKind::Recorded);
            expansion::addNumber(line, "data", renamed.open);
            expansion::addText(line, "status",
                               row.status == expansion::Status::Ok ? "ok" : "failed",
                               expansion::TextKind::Path);
            expansion::addText(line, "error", row.error, expansion::TextKind::Recorded);
            // The row of the second reading whole, as cpmx writes it: what the expansion
            // gave, its size and checksum, which the first reading never reached.
            expansion::writeRowJson(renamed.rowLine, row);
            renamed.rowLine.pop_back();  // its line end
            line += ",\"expansion\":";
            line += renamed.rowLine;
            expansion::endObject(line);
            line.pop_back();  // the objects of the list stand on one line
            if (renamed.json.size() > 1) {
                renamed.json.push_back(',');
            }
            renamed.json += line;
        }
        renamed.open = NoOutput;
        ++renamed.rowCount;
    }
};

RenamingTarget renamingTarget;
RenamedRows renamedRows;

void releaseRenamed() {
    std::vector<std::vector<std::uint8_t>>().swap(renamed.outputs);
    renamed.total = 0;
}

}  // namespace

extern "C" {

// Room in the module's memory for a dropped file of `size` bytes, which the page copies
// there before expanding it: the one copy of the input. The room is kept for the next file,
// and grows when a larger one comes; nullptr when there is no memory for it.
EMSCRIPTEN_KEEPALIVE std::uint8_t* cpmxInputBuffer(std::uint32_t size) {
    if (size > inputRoom.size || inputRoom.bytes == nullptr) {
        std::free(inputRoom.bytes);
        inputRoom.bytes = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
        inputRoom.size = inputRoom.bytes == nullptr ? 0 : size;
    }
    return inputRoom.bytes;
}

// Gives back the room of cpmxInputBuffer, as after a large file.
EMSCRIPTEN_KEEPALIVE void cpmxReleaseInput() {
    std::free(inputRoom.bytes);
    inputRoom.bytes = nullptr;
    inputRoom.size = 0;
}

// Expands the `size` bytes of the input room, shown as `inputName`; gives the number of rows.
EMSCRIPTEN_KEEPALIVE int cpmxExpand(std::uint32_t size, const char* inputName) {
    web::pageExpansion.progress = progressToPage;
    return static_cast<int>(web::expandDroppedBytes(inputRoom.bytes, size, inputName));
}

// The rows of the last expansion as a JSON list, in UTF-8.
EMSCRIPTEN_KEEPALIVE const char* cpmxRowsJson() {
    return web::pageExpansion.rowsJson.c_str();
}

// The bytes of output `index` of the last expansion: where they are, and how many.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* cpmxOutputData(int index) {
    return web::pageExpansion.outputs.at(static_cast<std::size_t>(index)).data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t cpmxOutputSize(int index) {
    return static_cast<std::uint32_t>(
        web::pageExpansion.outputs.at(static_cast<std::size_t>(index)).size());
}

EMSCRIPTEN_KEEPALIVE void cpmxRelease() {
    web::releaseOutputs();
}

// Reads the input room's `size` bytes again, shown as `inputName`, expanding only the outputs
// whose names were refused; gives how many were kept.
EMSCRIPTEN_KEEPALIVE int cpmxExpandRenamed(std::uint32_t size, const char* inputName) {
    releaseRenamed();
    renamed.json.assign(1, '[');
    renamed.rowCount = 0;
    renamed.open = NoOutput;
    common::MemoryInput input(inputRoom.bytes, size);
    const expansion::Options options{.mode = expansion::Mode::Expand,
                                     .recordFill = true,
                                     .namesFiles = false,
                                     .skipUnknown = true};
    expansion::expandInput(web::pageWorkspace, input, inputName, options, renamingTarget,
                           renamedRows);
    renamed.json.push_back(']');
    return static_cast<int>(renamed.outputs.size());
}

// The renamed outputs of the last second reading as a JSON list, in UTF-8.
EMSCRIPTEN_KEEPALIVE const char* cpmxRenamedJson() {
    return renamed.json.c_str();
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* cpmxRenamedData(int index) {
    return renamed.outputs.at(static_cast<std::size_t>(index)).data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t cpmxRenamedSize(int index) {
    return static_cast<std::uint32_t>(renamed.outputs.at(static_cast<std::size_t>(index)).size());
}

EMSCRIPTEN_KEEPALIVE void cpmxReleaseRenamed() {
    releaseRenamed();
}

EMSCRIPTEN_KEEPALIVE const char* cpmxVersion() {
    return CPMX_VERSION;
}

}  // extern "C"

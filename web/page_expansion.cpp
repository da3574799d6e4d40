#include "web/page_expansion.h"

#include <array>
#include <new>
#include <string_view>

#include "cpmx/expansion.h"
#include "cpmx/json.h"

namespace web {

PageExpansion pageExpansion;

namespace {

constexpr const char* CannotOpen = "cannot read the input";
constexpr const char* NoMemory = "not enough memory for the output";
// The buffer that every output goes through. One output is open at a time, so there is one;
// it is ours, as the C library takes the size of a buffer it allocates itself as no more
// than a hint.
std::array<char, OutputBufferSize> outputBuffer;
// What writeRowJson ends each object with.
constexpr std::string_view ObjectEnd = "}\n";
// No output is kept: the data member's value in that case.
constexpr std::size_t NoOutput = static_cast<std::size_t>(-1);

// The output being written for the Row under way: its stream, its index in outputs, and
// its path: the output name, inside its library's folder for a member.
struct MemoryOutput {
    std::FILE* stream = nullptr;
    std::size_t index = NoOutput;
    std::string path;
    bool outOfMemory = false;  // a block found no room: what was written is lost
};

MemoryOutput memoryOutput;

void tellProgress() {
    if (pageExpansion.progress == nullptr || pageExpansion.input == nullptr) {
        return;
    }
    const long position = std::ftell(pageExpansion.input);
    if (position >= 0) {
        pageExpansion.progress(static_cast<std::uint64_t>(position), pageExpansion.inputSize);
    }
}

// The write function of an output stream: appends the block to the output's bytes. A block
// that finds no memory, or would take the input's outputs past outputLimit, is an error of
// the stream, which the layer sees as a failed write; later blocks are refused at once.
ssize_t writeToMemory(void* cookie, const char* data, std::size_t size) {
    const auto index = reinterpret_cast<std::uintptr_t>(cookie);
    std::vector<std::uint8_t>& bytes = pageExpansion.outputs[index];
    if (memoryOutput.outOfMemory || size > pageExpansion.outputLimit - pageExpansion.outputTotal) {
        memoryOutput.outOfMemory = true;
        return -1;
    }
    try {
        bytes.insert(bytes.end(), data, data + size);
    } catch (const std::bad_alloc&) {
        memoryOutput.outOfMemory = true;
        return -1;
    }
    pageExpansion.outputTotal += size;
    pageExpansion.sinceProgress += size;
    if (pageExpansion.sinceProgress >= ProgressStep) {
        pageExpansion.sinceProgress = 0;
        tellProgress();
    }
    return static_cast<ssize_t>(size);
}

// Every output goes into memory, under the name the layer derived.
class MemoryTarget : public cpmx::OutputTarget {
  public:
    std::FILE* openOutput(cpmx::Row& row, const char*& refusal) override {
        const std::size_t index = pageExpansion.outputs.size();
        try {
            pageExpansion.outputs.emplace_back();
        } catch (const std::bad_alloc&) {
            refusal = NoMemory;
            return nullptr;
        }
        cookie_io_functions_t functions{};
        functions.write = writeToMemory;
        std::FILE* stream = fopencookie(reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)),
                                        "wb", functions);
        if (stream == nullptr) {
            pageExpansion.outputs.pop_back();
            refusal = NoMemory;
            return nullptr;
        }
        std::setvbuf(stream, outputBuffer.data(), _IOFBF, outputBuffer.size());
        memoryOutput.stream = stream;
        memoryOutput.index = index;
        memoryOutput.outOfMemory = false;
        memoryOutput.path.clear();
        if (row.folder != nullptr) {
            memoryOutput.path = row.folder;
            memoryOutput.path += '/';
        }
        memoryOutput.path += row.outputName.data();
        row.output = memoryOutput.path.c_str();
        return stream;
    }

    // An output that ran out of memory is abandoned with that reason, whatever the layer
    // asks: a prefix of it cut at a block would pass for the bytes of a damaged input.
    bool finishOutput(cpmx::Row& /*row*/, bool keep, const char*& failure) override {
        const bool closed = std::fclose(memoryOutput.stream) == 0;
        memoryOutput.stream = nullptr;
        const bool kept = keep && closed && !memoryOutput.outOfMemory;
        if (!kept) {
            pageExpansion.outputTotal -= pageExpansion.outputs[memoryOutput.index].size();
            std::vector<std::uint8_t>().swap(pageExpansion.outputs[memoryOutput.index]);
            memoryOutput.index = NoOutput;
        }
        if (memoryOutput.outOfMemory || !closed) {
            failure = NoMemory;
            return false;
        }
        return true;
    }
};

// Each Row becomes one object of the list: cpmx's own JSON object of the row, with the
// members time and data added.
class JsonRows : public cpmx::RowSink {
  public:
    void addRow(const cpmx::Row& row) override {
        std::string& json = pageExpansion.rowsJson;
        if (pageExpansion.rowCount > 0) {
            json.push_back(',');
        }
        ++pageExpansion.rowCount;
        cpmx::writeRowJson(line_, row);
        line_.resize(line_.size() - ObjectEnd.size());  // open again for the members below
        if (row.modificationTimeKnown && row.modificationTime >= 0) {
            cpmx::addNumber(line_, "time", static_cast<std::uint64_t>(row.modificationTime));
        } else {
            cpmx::addNull(line_, "time");
        }
        // The output opened for this row, when the layer kept it.
        if (row.output != nullptr && memoryOutput.index != NoOutput) {
            cpmx::addNumber(line_, "data", memoryOutput.index);
        } else {
            cpmx::addNull(line_, "data");
        }
        memoryOutput.index = NoOutput;
        line_.push_back('}');  // no line end: the objects of the list stand on one line
        json += line_;
    }

  private:
    std::string line_;  // reused for every object
};

MemoryTarget memoryTarget;
JsonRows jsonRows;

}  // namespace

std::FILE* openDroppedBytes(const std::uint8_t* data, std::size_t size) {
    // fmemopen refuses an empty buffer: an empty file is read from one byte already taken.
    static std::uint8_t none = 0;
    std::FILE* input =
        fmemopen(size == 0 ? &none : const_cast<std::uint8_t*>(data), size == 0 ? 1 : size, "rb");
    if (input != nullptr && size == 0) {
        std::fgetc(input);
    }
    return input;
}

std::size_t expandDroppedBytes(const std::uint8_t* data, std::size_t size, const char* inputName) {
    releaseOutputs();
    pageExpansion.rowsJson.assign(1, '[');
    pageExpansion.rowCount = 0;
    pageExpansion.sinceProgress = 0;
    pageExpansion.outputTotal = 0;
    memoryOutput.stream = nullptr;
    memoryOutput.index = NoOutput;

    std::FILE* input = openDroppedBytes(data, size);
    if (input == nullptr) {
        cpmx::Row row;
        row.path = inputName;
        row.compressed = size;
        row.error = CannotOpen;
        jsonRows.addRow(row);
    } else {
        pageExpansion.input = input;
        pageExpansion.inputSize = size;
        const cpmx::Options options{.mode = cpmx::Mode::Expand,
                                    .recordFill = true,
                                    .namesFiles = true,
                                    .skipUnknown = true};
        cpmx::expandInput(input, size, inputName, options, memoryTarget, jsonRows);
        pageExpansion.input = nullptr;
        std::fclose(input);
    }
    pageExpansion.rowsJson.push_back(']');
    return pageExpansion.rowCount;
}

void releaseOutputs() {
    std::vector<std::vector<std::uint8_t>>().swap(pageExpansion.outputs);
}

}  // namespace web

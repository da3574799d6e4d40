#include "web/page_expansion.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "expansion/expansion.h"
#include "expansion/json.h"
#include "expansion/workspace.h"

namespace web {

PageExpansion pageExpansion;
expansion::Workspace pageWorkspace;

namespace {

constexpr const char* NoMemory = "not enough memory for the output";
// What writeRowJson ends each object with.
constexpr std::string_view ObjectEnd = "}\n";
// No output is kept: the data member's value in that case.
constexpr std::size_t NoOutput = static_cast<std::size_t>(-1);

// The dropped file, read where it lies; it tells how far into it the decoders have read.
class DroppedInput : public common::RandomAccessInput {
  public:
    DroppedInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) override {
        const std::size_t n = bytes_.readAt(offset, into, room);
        furthest_ = std::max(furthest_, offset + n);
        return n;
    }
    std::uint64_t furthest() const { return furthest_; }

  private:
    common::MemoryInput bytes_;
    std::uint64_t furthest_ = 0;
};

DroppedInput* droppedInput = nullptr;  // the file being expanded

void tellProgress() {
    if (pageExpansion.progress != nullptr && droppedInput != nullptr) {
        pageExpansion.progress(droppedInput->furthest(), droppedInput->size());
    }
}

// The output being written for the Row under way: its index in outputs, and its path: the
// output name, inside its library's folder for a member.
struct MemoryOutput {
    std::size_t index = NoOutput;
    std::string path;
};

MemoryOutput memoryOutput;

// Tells the progress every ProgressStep bytes of output.
void outputWritten(std::size_t count) {
    pageExpansion.sinceProgress += count;
    if (pageExpansion.sinceProgress >= ProgressStep) {
        pageExpansion.sinceProgress = 0;
        tellProgress();
    }
}

MemoryOutputSink outputSink;

// Every output goes into memory, under the name the layer derived.
class MemoryTarget : public expansion::OutputTarget {
  public:
    common::ByteSink* openOutput(expansion::Row& row, const char*& refusal) override {
        const std::size_t index = pageExpansion.outputs.size();
        try {
            pageExpansion.outputs.emplace_back();
        } catch (const std::bad_alloc&) {
            refusal = NoMemory;
            return nullptr;
        }
        outputSink.start(pageExpansion.outputs[index], pageExpansion.outputTotal,
                         pageExpansion.outputLimit, outputWritten);
        memoryOutput.index = index;
        memoryOutput.path.clear();
        if (row.folder != nullptr) {
            memoryOutput.path = row.folder;
            memoryOutput.path += '/';
        }
        memoryOutput.path += row.outputName.data();
        row.output = memoryOutput.path.c_str();
        return &outputSink;
    }

    // An output that ran out of memory is abandoned with that reason, whatever the layer
    // asks: a prefix of it cut at a block would pass for the bytes of a damaged input.
    bool finishOutput(expansion::Row& /*row*/, bool keep, const char*& failure) override {
        const bool kept = keep && !outputSink.failed();
        if (!kept) {
            outputSink.drop();
            memoryOutput.index = NoOutput;
        }
        if (outputSink.failed()) {
            failure = NoMemory;
            return false;
        }
        return true;
    }
};

// Each Row becomes one object of the list: cpmx's own JSON object of the row, with the
// members time and data added.
class JsonRows : public expansion::RowSink {
  public:
    void addRow(const expansion::Row& row) override {
        std::string& json = pageExpansion.rowsJson;
        if (pageExpansion.rowCount > 0) {
            json.push_back(',');
        }
        ++pageExpansion.rowCount;
        expansion::writeRowJson(line_, row);
        line_.resize(line_.size() - ObjectEnd.size());  // open again for the members below
        if (row.modificationTimeKnown && row.modificationTime >= 0) {
            expansion::addNumber(line_, "time", static_cast<std::uint64_t>(row.modificationTime));
        } else {
            expansion::addNull(line_, "time");
        }
        // The output opened for this row, when the layer kept it.
        if (row.output != nullptr && memoryOutput.index != NoOutput) {
            expansion::addNumber(line_, "data", memoryOutput.index);
        } else {
            expansion::addNull(line_, "data");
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

std::size_t expandDroppedBytes(const std::uint8_t* data, std::size_t size, const char* inputName) {
    releaseOutputs();
    pageExpansion.rowsJson.assign(1, '[');
    pageExpansion.rowCount = 0;
    pageExpansion.sinceProgress = 0;
    pageExpansion.outputTotal = 0;
    memoryOutput.index = NoOutput;

    DroppedInput input(data, size);
    droppedInput = &input;
    const expansion::Options options{.mode = expansion::Mode::Expand,
                                     .recordFill = true,
                                     .namesFiles = true,
                                     .skipUnknown = true};
    expansion::expandInput(pageWorkspace, input, inputName, options, memoryTarget, jsonRows);
    droppedInput = nullptr;
    pageExpansion.rowsJson.push_back(']');
    return pageExpansion.rowCount;
}

void releaseOutputs() {
    std::vector<std::vector<std::uint8_t>>().swap(pageExpansion.outputs);
}

bool MemoryOutputSink::write(const std::uint8_t* bytes, std::size_t count) {
    if (failed_ || count > limit_ - *total_) {
        failed_ = true;
        return false;
    }
    try {
        // Room grows at least OutputBufferSize at a time, and by doubling beyond that.
        if (bytes_->capacity() - bytes_->size() < count) {
            bytes_->reserve(
                std::max(bytes_->size() + count,
                         std::max(2 * bytes_->capacity(), bytes_->capacity() + OutputBufferSize)));
        }
        bytes_->insert(bytes_->end(), bytes, bytes + count);
    } catch (const std::bad_alloc&) {
        failed_ = true;
        return false;
    }
    *total_ += count;
    if (written_ != nullptr) {
        written_(count);
    }
    return true;
}

void MemoryOutputSink::drop() {
    *total_ -= bytes_->size();
    std::vector<std::uint8_t>().swap(*bytes_);
}

}  // namespace web

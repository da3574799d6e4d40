#pragma once

// The step every file takes once its decoder has derived its output name, whatever its format
// and wherever its bytes lie: the name made safe and checked, then a sink from the target (or
// one that keeps nothing when nothing is written), seen by the watch when there is one; and,
// once decoding is over, the output kept or abandoned and the Row given its status.

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/byte_stream.h"
#include "common/file_steps.h"
#include "expansion/expansion.h"

namespace expansion {

struct Workspace;

// Copies `length` bytes of `from`, at most RecordedTextLimit of them, into `to` with a NUL.
void copyText(std::array<char, RecordedTextLimit + 1>& to, const char* from, std::size_t length);

// The output of one file. The same step gives the sink to a decoder through FileSteps.
class OutputStep : public common::FileSteps {
  public:
    OutputStep(Workspace& workspace, Row& row, const Options& options, OutputTarget& target)
        : workspace_(workspace), row_(row), options_(options), target_(target) {}

    common::ByteSink* createOutput(const char* derivedName) override {
        opened_ = open(derivedName);
        return opened_;
    }

    // The sink open(), or createOutput, gave; nullptr when none was.
    common::ByteSink* opened() const { return opened_; }

    // The sink for the expansion under `derivedName`; nullptr, with row.error set, when the
    // name is refused or the target gives none, and when only the header is to be read.
    common::ByteSink* open(const char* derivedName);

    // Ends the output once decoding is over: kept when `damage` is all that went wrong,
    // removed when the write itself failed. Gives the row its status and message.
    void finish(const char* damage);

    // The header alone was read, as a listing of headers asks.
    bool stoppedAtHeader() const { return headerOnly_; }

    // The expansion is text: written converted (text_output.h), its row marked text.
    void convertText() { convertText_ = true; }

  private:
    common::ByteSink* watched(common::ByteSink* sink);

    Workspace& workspace_;
    Row& row_;
    const Options& options_;
    OutputTarget& target_;
    common::ByteSink* output_ = nullptr;      // the target's sink, once it gave one
    common::ByteSink* underWatch_ = nullptr;  // the sink given to the watch (or the one used)
    common::ByteSink* opened_ = nullptr;      // the sink the expansion is written to
    bool headerOnly_ = false;
    bool convertText_ = false;
    bool converting_ = false;          // the target's sink is under the workspace's TextSink
    const char* skipWords_ = nullptr;  // with row.existingKept: why a clean input is skipped
};

// The status of a file that got no sink: clean when only its header was to be read, left
// alone when the target says so, else failed.
Status noStreamStatus(const Row& row, const OutputStep& output);

// The end of every file's expansion: a file that never got a sink has failed with the row's
// message; one that did has its count and is finished as `damage` says.
void finishExpansion(std::uint64_t expanded, const char* damage, Row& row, OutputStep& output);

}  // namespace expansion

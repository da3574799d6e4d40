#include "cpmx/expansion.h"

#include <cstring>
#include <string>

#include "cpmx/names.h"
#include "devim/file_expansion.h"
#include "torvex/file_expansion.h"

namespace cpmx {

namespace {

// The words of every failure this layer finds itself.
constexpr const char* UnknownFormat = "not a vimbled or LZH file";
constexpr const char* CannotRead = "cannot read the input";
constexpr const char* BadNameField = "the name field is too long or cut short";
constexpr const char* HeaderCut = "the input ends inside the header";
constexpr const char* UnexpectedEnd = "unexpected end of input";
constexpr const char* InvalidCodeStream = "invalid code stream";
constexpr const char* ChecksumError = "checksum error";
constexpr const char* WriteError = "error writing the output";
constexpr const char* NoNullDevice = "cannot open the null device";

#ifdef _WIN32
constexpr const char* NullDeviceName = "NUL";
#else
constexpr const char* NullDeviceName = "/dev/null";
#endif
constexpr std::size_t NullSinkBufferSize = 65536;

// What the layer keeps between inputs: the null device that tests and listings expand into,
// opened once for the run, and the text of the last message that names something.
struct ExpansionState {
    std::FILE* nullSink = nullptr;
    std::string message;
};

ExpansionState expansionState;

std::FILE* nullSink() {
    if (expansionState.nullSink == nullptr) {
        expansionState.nullSink = std::fopen(NullDeviceName, "wb");
        if (expansionState.nullSink != nullptr) {
            std::setvbuf(expansionState.nullSink, nullptr, _IOFBF, NullSinkBufferSize);
        }
    }
    return expansionState.nullSink;
}

const char* revisionRefusal(std::uint8_t revision) {
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    expansionState.message = "unsupported payload revision 0x";
    expansionState.message += HexDigits[revision >> 4];
    expansionState.message += HexDigits[revision & 0x0F];
    return expansionState.message.c_str();
}

void copyText(std::array<char, RecordedTextLimit + 1>& to, const char* from, std::size_t length) {
    const std::size_t kept = length < RecordedTextLimit ? length : RecordedTextLimit;
    std::memcpy(to.data(), from, kept);
    to[kept] = '\0';
}

// Splits a recorded name field where the container puts its stamp: at its first '['.
void splitNameField(Row& row, const char* field) {
    const char* stamp = std::strchr(field, '[');
    const std::size_t nameLength =
        stamp == nullptr ? std::strlen(field) : static_cast<std::size_t>(stamp - field);
    copyText(row.name, field, nameLength);
    copyText(row.stamp, stamp == nullptr ? "" : stamp, stamp == nullptr ? 0 : std::strlen(stamp));
    row.nameRead = true;
}

// The part both formats share once a decoder has derived its output name: the name made safe
// and checked, then a stream from the target (or the null sink when nothing is written).
class OutputStep {
  public:
    OutputStep(Row& row, const Options& options, OutputTarget& target)
        : row_(row), options_(options), target_(target) {}

    std::FILE* open(const char* derivedName) {
        copyText(row_.outputName, derivedName, std::strlen(derivedName));
        makeNameSafe(row_.outputName.data());
        if (options_.mode != Mode::Expand) {
            std::FILE* sink = nullSink();
            if (sink == nullptr) {
                row_.error = NoNullDevice;
            }
            return sink;
        }
        if (options_.namesFiles && refusesOutputName(row_.outputName.data())) {
            expansionState.message = "refused output name \"";
            appendShown(expansionState.message, row_.outputName.data());
            expansionState.message += '"';
            row_.error = expansionState.message.c_str();
            return nullptr;
        }
        const char* refusal = nullptr;
        output_ = target_.openOutput(row_, refusal);
        if (output_ == nullptr) {
            row_.error = refusal;
        }
        return output_;
    }

    // Ends the output once decoding is over: kept when `damage` is all that went wrong,
    // removed when the write itself failed. Gives the row its status and message.
    void finish(std::FILE* stream, const char* damage) {
        bool writeFailed = stream != nullptr && std::ferror(stream) != 0;
        if (output_ != nullptr) {
            const char* failure = nullptr;
            if (!target_.finishOutput(row_, !writeFailed, failure)) {
                writeFailed = true;
                row_.error = failure;
            }
            if (writeFailed) {
                row_.output = nullptr;
            }
        } else if (stream != nullptr) {
            std::clearerr(stream);
        }
        if (writeFailed) {
            if (row_.error == nullptr) {
                row_.error = WriteError;
            }
        } else if (damage != nullptr) {
            row_.error = damage;
        }
        row_.status = row_.error == nullptr ? Status::Ok : Status::Failed;
    }

  private:
    Row& row_;
    const Options& options_;
    OutputTarget& target_;
    std::FILE* output_ = nullptr;  // the target's stream, once it gave one
};

class VimbledSteps : public devim::FileHooks {
  public:
    explicit VimbledSteps(OutputStep& output) : output_(output) {}
    void nameRead(const char* /*name*/, bool /*complete*/) override {}
    std::FILE* createOutput(const char* outputName) override {
        stream_ = output_.open(outputName);
        return stream_;
    }
    std::FILE* stream() const { return stream_; }

  private:
    OutputStep& output_;
    std::FILE* stream_ = nullptr;
};

void expandVimbled(std::FILE* input, Row& row, OutputStep& output) {
    VimbledSteps steps(output);
    const devim::FileResult result = devim::expandVimbledFile(input, steps);
    if (result.outcome != devim::Outcome::NotVimbled) {
        splitNameField(row, result.recordedName.data());
    }
    row.revisionRead = result.headerRead;
    row.revision = result.significantRevision;
    row.checksum = result.checksum;
    const char* damage = nullptr;
    switch (result.outcome) {
        case devim::Outcome::NotVimbled:
            row.error = BadNameField;
            break;
        case devim::Outcome::UnsupportedRevision:
            row.error = revisionRefusal(row.revision);
            break;
        case devim::Outcome::CannotCreate:
            break;  // the output step has said why
        case devim::Outcome::UnexpectedEof:
            damage = UnexpectedEnd;
            break;
        case devim::Outcome::InvalidCode:
            damage = InvalidCodeStream;
            break;
        case devim::Outcome::Expanded:
            if (result.checksum == common::ChecksumState::Bad) {
                damage = ChecksumError;
            }
            break;
    }
    if (steps.stream() == nullptr) {
        row.status = Status::Failed;
        return;
    }
    row.expandedKnown = true;
    row.expanded = result.expanded;
    output.finish(steps.stream(), damage);
}

class LzhSteps : public torvex::FileHooks {
  public:
    explicit LzhSteps(OutputStep& output) : output_(output) {}
    void nameRead(const char* /*outputName*/) override {}
    void stampByte(std::uint8_t /*b*/) override {}
    void nameFieldRead() override { nameFieldRead_ = true; }
    std::FILE* createOutput(const char* outputName) override {
        stream_ = output_.open(outputName);
        return stream_;
    }
    bool nameFieldWasRead() const { return nameFieldRead_; }
    std::FILE* stream() const { return stream_; }

  private:
    OutputStep& output_;
    bool nameFieldRead_ = false;
    std::FILE* stream_ = nullptr;
};

void expandLzh(std::FILE* input, Row& row, const Options& options, OutputStep& output) {
    LzhSteps steps(output);
    const bool recordFill = options.mode == Mode::Expand && options.recordFill;
    const torvex::FileResult result = torvex::expandLzhFile(input, steps, recordFill);
    if (steps.nameFieldWasRead()) {
        copyText(row.name, result.recordedName.data(), std::strlen(result.recordedName.data()));
        copyText(row.stamp, result.stamp.data(), std::strlen(result.stamp.data()));
        row.nameRead = true;
    }
    // A refused revision is known, though the header's last bytes were not read.
    row.revisionRead = result.headerRead || result.outcome == torvex::Outcome::NewerRevision;
    row.revision = result.significantRevision;
    row.checksum = result.checksum;
    const char* damage = nullptr;
    switch (result.outcome) {
        case torvex::Outcome::NotLzh:  // detection has seen the signature: not reached
        case torvex::Outcome::UnexpectedEof:
            if (steps.stream() == nullptr) {
                row.error = HeaderCut;
            } else {
                damage = UnexpectedEnd;
            }
            break;
        case torvex::Outcome::NewerRevision:
            row.error = revisionRefusal(row.revision);
            break;
        case torvex::Outcome::CannotCreate:
            break;  // the output step has said why
        case torvex::Outcome::WriteError:
            break;  // the stream's error indicator tells the output step
        case torvex::Outcome::ChecksumFailure:
            damage = ChecksumError;
            break;
        case torvex::Outcome::Expanded:
            break;
    }
    if (steps.stream() == nullptr) {
        row.status = Status::Failed;
        return;
    }
    row.expandedKnown = true;
    row.expanded = result.expanded;
    output.finish(steps.stream(), damage);
}

}  // namespace

Status expandInput(std::FILE* input, std::uint64_t compressed, const char* path,
                   const Options& options, OutputTarget& target, RowSink& sink) {
    Row row;
    row.path = path;
    row.compressed = compressed;

    std::array<std::uint8_t, DetectionSize> start{};
    const std::size_t count = std::fread(start.data(), 1, start.size(), input);
    if (std::ferror(input) != 0 || std::fseek(input, 0, SEEK_SET) != 0) {
        row.error = CannotRead;
        sink.addRow(row);
        return row.status;
    }
    row.format = detectFormat(start.data(), count);

    OutputStep output(row, options, target);
    switch (row.format) {
        case Format::Vimbled:
            expandVimbled(input, row, output);
            break;
        case Format::Lzh:
            expandLzh(input, row, options, output);
            break;
        default:
            if (options.skipUnknown) {
                row.status = Status::Skipped;
            } else {
                row.error = UnknownFormat;
            }
            break;
    }
    sink.addRow(row);
    return row.status;
}

}  // namespace cpmx

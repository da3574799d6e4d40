#include "torvex/driver.h"

#include <array>

#include "common/container.h"
#include "common/file_identity.h"
#include "torvex/fatal.h"
#include "torvex/putc_sink.h"

namespace torvex {

constinit RunState runState{};
constinit lzh::LzhState lzhState{};

namespace {

// The output file's buffer: one of the run's own, so that the C library neither allocates
// one nor looks at the file to size it.
std::array<char, 32768> outputBuffer;

std::FILE* createInCurrentDirectory(const char* outputName) {
    std::FILE* const output = common::createForWriting(outputName);
    if (output != nullptr) {
        std::setvbuf(output, outputBuffer.data(), _IOFBF, outputBuffer.size());
    }
    return output;
}

}  // namespace

std::FILE* (*openOutput)(const char* outputName) = createInCurrentDirectory;

namespace {

const char* const UsageText =
    "TORVEX - Decompression of CP/M LZH files\n"
    "Version 2.0   8/13/91\n"
    "\n"
    "Usage:TORVEX <lzhfile> [-t]\n"
    "      Outputs to internally encoded original file name.\n"
    "      Optional -t causes file to be typed instead.\n";

constexpr const char* WriteFailure = "Error in output stream";

// torvex's words for the way a file ended early.
const char* messageOf(const common::FileResult& result) {
    switch (result.outcome) {
        case common::Outcome::Expanded:
            return result.checksum == common::ChecksumState::Bad ? "Checksum failure" : nullptr;
        case common::Outcome::NotRecognised:
            return "File not LZH encoded";
        case common::Outcome::UnexpectedEof:
            return "Unexpected EOF";
        case common::Outcome::UnsupportedRevision:
            return "Needs newer program revision";
        case common::Outcome::CannotCreate:
            return "Cannot open output file";
        case common::Outcome::WriteError:
            return WriteFailure;
        default:
            return "";  // no outcome of the LZH decoder
    }
}

// The end of the typed data and of the progress line: CR LF, whatever the platform.
void writeLineEnd() {
    std::putc('\r', stdout);
    std::putc('\n', stdout);
}

// Closes the output file. A write that failed shows up at the latest when the buffer is
// flushed, so a failed flush or close fails the run as a failed write does.
void closeOutput() {
    std::FILE* const output = runState.output;
    runState.output = nullptr;
    // The flush is asked for on its own: some C libraries report a failed last flush only
    // there, not from fclose.
    const bool writeFailed = std::fflush(output) != 0 || std::ferror(output) != 0;
    if (std::fclose(output) != 0 || writeFailed) {
        fatal(WriteFailure);
    }
}

// torvex's words for the steps of the file: "\nFILE --> NAME ", the stamp as it is read, CR
// LF; the output in the current directory, never a device, never the compressed input
// itself, however spelled or linked, or standard output when typing.
class DriverSteps : public common::FileSteps {
  public:
    DriverSteps(const char* fileName, const common::OpenedFileFacts& input)
        : fileName_(fileName), input_(input) {}

    void nameRead(const char* outputName, bool complete) override {
        if (complete) {
            writeLineEnd();
        } else {
            std::printf("\n%s --> %s ", fileName_, outputName);
        }
    }
    void stampByte(std::uint8_t b) override { std::putc(b, stdout); }

    common::ByteSink* createOutput(const char* outputName) override {
        if (runState.typing) {
            sink_ = PutcSink(stdout);
            return &sink_;
        }
        if (common::refusesOutputOf(outputName, input_)) {
            return nullptr;
        }
        runState.output = openOutput(outputName);
        if (runState.output == nullptr) {
            return nullptr;
        }
        sink_ = PutcSink(runState.output);
        return &sink_;
    }

  private:
    const char* fileName_;
    const common::OpenedFileFacts& input_;
    PutcSink sink_{nullptr};
};

}  // namespace

void expandSource(const char* fileName, common::ByteSource& input,
                  const common::OpenedFileFacts& facts) {
    DriverSteps steps(fileName, facts);
    lzhState.recordFill = !runState.typing;
    const common::FileResult result = lzh::expandLzhFile(lzhState, input, steps);
    if (const char* const message = messageOf(result); message != nullptr) {
        fatal(message);
    }
    if (runState.typing) {
        writeLineEnd();
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            fatal(WriteFailure);
        }
        return;
    }
    closeOutput();
}

void expandNamedFile(const char* fileName) {
    common::OpenedFileFacts facts;
    std::FILE* const input = common::openForReading(fileName, facts);
    if (input == nullptr) {
        fatal("Cannot open input file");
    }
    if (facts.directory) {
        std::fclose(input);
        fatal("Cannot open input file");
    }
    // The file is read in blocks of torvex's own, straight into its buffer, no more than its
    // size when that is known.
    std::setvbuf(input, nullptr, _IONBF, 0);
    common::StreamSource source(input, facts.size);
    expandSource(fileName, source, facts);
    std::fclose(input);
}

int runProgram(int argc, const char* const* argv) {
    // One argument: the input's path, whatever it reads. Two: the second must begin with
    // "-t" or "-T"; only those two characters are compared.
    if (argc == 3 && argv[2][0] == '-' && (argv[2][1] == 't' || argv[2][1] == 'T')) {
        runState.typing = true;
    } else if (argc == 2) {
        runState.typing = false;
    } else {
        fatal(UsageText);
    }
    expandNamedFile(argv[1]);
    return 0;
}

}  // namespace torvex

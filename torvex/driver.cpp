#include "torvex/driver.h"

#include <array>

#include "common/container.h"
#include "common/file_identity.h"
#include "formats/lzh/byte_streams.h"
#include "torvex/fatal.h"

namespace torvex {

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

// The end of the typed data and of the progress line: CR LF, whatever the platform.
void writeLineEnd() {
    std::putc('\r', stdout);
    std::putc('\n', stdout);
}

// Closes the output file. A write that failed shows up at the latest when the buffer is
// flushed, so a failed flush or close fails the run as a failed write does.
void closeOutput() {
    std::FILE* const output = byteStreams.output;
    byteStreams.output = nullptr;
    // The flush is asked for on its own: some C libraries report a failed last flush only
    // there, not from fclose.
    const bool writeFailed = std::fflush(output) != 0 || std::ferror(output) != 0;
    if (std::fclose(output) != 0 || writeFailed) {
        fatal("Error in output stream");
    }
}

// torvex's words for the steps of the file: "\nFILE --> NAME ", the stamp as it is read, CR
// LF; the output in the current directory, never a device, never the compressed input
// itself, however spelled or linked, or standard output when typing.
class DriverHooks : public FileHooks {
  public:
    DriverHooks(const char* fileName, const common::OpenedFileFacts& input)
        : fileName_(fileName), input_(input) {}

    void nameRead(const char* outputName) override {
        std::printf("\n%s --> %s ", fileName_, outputName);
    }
    void stampByte(std::uint8_t b) override { std::putc(b, stdout); }
    void nameFieldRead() override { writeLineEnd(); }

    std::FILE* createOutput(const char* outputName) override {
        if (runState.typing) {
            return stdout;
        }
        if (common::refusesOutputOf(outputName, input_)) {
            return nullptr;
        }
        return openOutput(outputName);
    }

  private:
    const char* fileName_;
    const common::OpenedFileFacts& input_;
};

}  // namespace

void expandStream(const char* fileName) {
    // Of a stream opened elsewhere only its identity is used: where it stands is not known.
    common::OpenedFileFacts facts = common::factsOf(byteStreams.input);
    facts.size = common::UnknownSize;
    expandStream(fileName, facts);
}

void expandStream(const char* fileName, const common::OpenedFileFacts& facts) {
    std::FILE* const input = byteStreams.input;
    DriverHooks hooks(fileName, facts);
    const FileResult result = expandLzhFile(input, hooks, !runState.typing, facts.size);
    if (result.outcome != Outcome::Expanded) {
        if (runState.typing) {
            byteStreams.output = nullptr;  // standard output is closed by the exit
        }
        fatal(messageOf(result.outcome));
    }

    byteStreams.input = nullptr;
    std::fclose(input);
    if (runState.typing) {
        writeLineEnd();
        byteStreams.output = nullptr;
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
            fatal("Error in output stream");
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
    // The file is read in blocks of torvex's own, straight into its buffer.
    std::setvbuf(input, nullptr, _IONBF, 0);
    byteStreams.input = input;
    expandStream(fileName, facts);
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

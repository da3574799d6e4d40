#include "devim/driver.h"

#include <cstdio>
#include <optional>

#include "common/byte_stream.h"
#include "common/file_identity.h"
#include "devim/messages.h"

namespace devim {

constinit vimbled::CodecState codecState{};
std::FILE* outputFile = nullptr;

namespace {
std::FILE* createInCurrentDirectory(const char* outputName) {
    std::FILE* output = common::createForWriting(outputName);
    if (output != nullptr) {
        // The decoder hands its bytes over in whole blocks of its own: a buffer of the
        // stream's would only copy them once more, and cost a look at the file to size it.
        // Only a file opened here goes unbuffered; a stream that another openOutput gives
        // (one in memory, say) may need its buffer.
        std::setvbuf(output, nullptr, _IONBF, 0);
    }
    return output;
}
}  // namespace

std::FILE* (*openOutput)(const char* outputName) = createInCurrentDirectory;

namespace {

// devim's own words for the steps of one file: the progress line, and the output kept in the
// current directory, never sent to a device and never made onto the compressed input itself.
class DriverSteps : public common::FileSteps {
  public:
    DriverSteps(const char* fileName, const common::OpenedFileFacts& input)
        : fileName_(fileName), input_(input) {}

    void nameRead(const char* name, bool /*complete*/) override {
        std::printf("%s --> ", fileName_);
        std::printf("%s\n", name);
    }

    common::ByteSink* createOutput(const char* outputName) override {
        // The refusals come before anything is created or truncated.
        if (common::refusesOutputOf(outputName, input_)) {
            return nullptr;
        }
        outputFile = openOutput(outputName);
        if (outputFile == nullptr) {
            return nullptr;
        }
        // A failed write shows up in the stream's error indicator, which expandFile tests.
        sink_.emplace(outputFile);
        return &*sink_;
    }

  private:
    const char* fileName_;
    const common::OpenedFileFacts& input_;
    std::optional<common::StreamSink> sink_;
};

}  // namespace

void expandOpenFile(const char* fileName, std::FILE* input) {
    // Of a stream opened elsewhere only its identity is used: where it stands is not known.
    common::OpenedFileFacts facts = common::factsOf(input);
    facts.size = common::UnknownSize;
    expandOpenFile(fileName, input, facts);
}

void expandOpenFile(const char* fileName, std::FILE* input, const common::OpenedFileFacts& facts) {
    DriverSteps steps(fileName, facts);
    // facts.size, when known, is the number of bytes the input holds from where it stands: the
    // reader asks for no more than that, and knows the block that brings the last of them for
    // the last one.
    common::StreamSource source(input, facts.size);
    const common::FileResult result = vimbled::expandVimbledFile(codecState, source, steps);
    switch (result.outcome) {
        case common::Outcome::NotRecognised:
            reportFailure("***** %s is not a vimbled file\n", fileName);
            return;
        case common::Outcome::UnsupportedRevision:
            reportFailure("***** this version of DEVIM cannot process %s!\n", fileName);
            return;
        case common::Outcome::CannotCreate:
            reportFailure("***** can't create %s\n", codecState.containerHeader.name.data());
            return;
        case common::Outcome::UnexpectedEof:
            reportFailure("***** Unexpected EOF on input file!\n");
            break;
        case common::Outcome::InvalidCodeStream:
            reportFailure("***** Invalid code stream in input file!\n");
            break;
        default:  // Expanded: the checksum tells the rest
            break;
    }
    if (result.checksum == common::ChecksumState::Bad) {
        reportFailure("***** checksum error detected in %s!\n", fileName);
    }
}

void decodeStream(vimbled::CodecState& state) {
    const vimbled::StreamEnd end = expandStream(state);
    returnUnreadInput(state);
    switch (end) {
        case vimbled::StreamEnd::InputEnded:
            reportFailure("***** Unexpected EOF on input file!\n");
            break;
        case vimbled::StreamEnd::InvalidCode:
            reportFailure("***** Invalid code stream in input file!\n");
            break;
        case vimbled::StreamEnd::EndCodeRead:
            break;
    }
}

void expandFile(const char* fileName) {
    outputFile = nullptr;
    common::OpenedFileFacts facts;
    std::FILE* input = common::openForReading(fileName, facts);
    if (input != nullptr) {
        // The decoder reads the file in blocks of its own, straight into its buffer.
        std::setvbuf(input, nullptr, _IONBF, 0);
    }
    if (input == nullptr || facts.directory) {
        if (input != nullptr) {
            std::fclose(input);
        }
        reportFailure("***** can't open %s\n", fileName);
        return;
    }
    expandOpenFile(fileName, input, facts);
    std::fclose(input);
    if (outputFile != nullptr) {
        // A failed write shows up here at the latest, when the buffer is flushed. The flush
        // is asked for on its own: some C libraries report a failed last flush only there,
        // not from fclose.
        const bool writeFailed = std::fflush(outputFile) != 0 || std::ferror(outputFile) != 0;
        const bool closeFailed = std::fclose(outputFile) != 0;
        outputFile = nullptr;
        if (writeFailed || closeFailed) {
            reportFailure("***** error writing %s\n", codecState.containerHeader.name.data());
        }
    }
}

int runProgram(const std::vector<std::string>& arguments) {
    if (arguments.size() <= 1) {
        std::fputs("Usage : devim <vimbled_file_name> ...\n", stdout);
        return 0;
    }
    std::printf("Devimbler Version %s (%s)\n\n", "2.32", "25 Dec 1986");
    clearRunFailed();
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        expandFile(arguments[i].c_str());
    }
    return runHasFailed() ? 1 : 0;
}

}  // namespace devim

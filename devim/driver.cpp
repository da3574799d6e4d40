#include "devim/driver.h"

#include <cstdio>

#include "common/file_identity.h"
#include "devim/code_stream.h"
#include "devim/messages.h"

namespace devim {

common::ContainerHeader containerHeader;

namespace {
std::FILE* createInCurrentDirectory(const char* outputName) {
    return common::createForWriting(outputName);
}
}  // namespace

std::FILE* (*openOutput)(const char* outputName) = createInCurrentDirectory;

namespace {

constexpr std::uint8_t LowestRevision = 0x20;
constexpr std::uint8_t HighestRevision = 0x2F;
constexpr std::size_t NameLimit = common::NameBufferSize - 1;  // characters, without the NUL

// A byte missing at the end of the input reads as 0xFF.
std::uint8_t readByteOrFF(std::FILE* input) {
    const int byte = std::getc(input);
    return byte == EOF ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(byte);
}

// Reads the name field up to its NUL into the name buffer, lower-casing 'A' to 'Z'. False
// when the input ends inside the field or its text is longer than the buffer holds; the
// buffer then holds the characters read so far, at most NameLimit of them.
bool readNameField(std::FILE* input, char* name) {
    for (std::size_t length = 0;; ++length) {
        const int byte = std::getc(input);
        if (byte == EOF || (byte != 0 && length == NameLimit)) {
            name[length] = '\0';
            return false;
        }
        const int stored = byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
        name[length] = static_cast<char>(stored);
        if (byte == 0) {
            return true;
        }
    }
}

}  // namespace

void deriveOutputName(char* name) {
    for (char* c = name; *c != '\0'; ++c) {
        if (*c == '.') {
            // Characters are counted, not name parts, so the cut may fall inside a stamp.
            for (int kept = 0; kept < 3 && c[1] != '\0'; ++kept) {
                ++c;
            }
            c[1] = '\0';
            return;
        }
    }
}

void expandOpenFile(const char* fileName, std::FILE* input) {
    common::ContainerHeader& h = containerHeader;
    h.signature = readByteOrFF(input);
    if (h.signature != common::Signature) {
        reportFailure("***** %s is not a vimbled file\n", fileName);
        return;
    }
    h.typeByte = readByteOrFF(input);
    if (h.typeByte != common::VimbledType) {
        reportFailure("***** %s is not a vimbled file\n", fileName);
        return;
    }
    std::printf("%s --> ", fileName);
    char* name = h.name.data();
    const bool nameComplete = readNameField(input, name);
    std::printf("%s\n", name);
    if (!nameComplete) {
        reportFailure("***** %s is not a vimbled file\n", fileName);
        return;
    }
    deriveOutputName(name);

    h.referenceRevision = readByteOrFF(input);
    h.significantRevision = readByteOrFF(input);
    h.errorDetection = readByteOrFF(input);
    h.spare = readByteOrFF(input);
    if (h.significantRevision < LowestRevision || h.significantRevision > HighestRevision) {
        reportFailure("***** this version of DEVIM cannot process %s!\n", fileName);
        return;
    }

    // The output stays in the current directory and is never the compressed input itself;
    // both are refused before anything is created or truncated.
    if (common::holdsPathDesignator(name) || common::namesSameFile(name, input)) {
        reportFailure("***** can't create %s\n", name);
        return;
    }
    codecState.input = input;
    codecState.output = openOutput(name);
    if (codecState.output == nullptr) {
        reportFailure("***** can't create %s\n", name);
        return;
    }

    decodeStream();

    if (h.errorDetection == common::ChecksumPresent) {
        // A missing trailer byte reads as 0xFF, so a missing trailer reads as 0xFFFF.
        const unsigned low = readByteOrFF(input);
        const unsigned high = readByteOrFF(input);
        if ((low | (high << 8)) != codecState.checksum) {
            reportFailure("***** checksum error detected in %s!\n", fileName);
        }
    }
}

void expandFile(const char* fileName) {
    resetCodecState();
    codecState.output = nullptr;
    std::FILE* input = common::openForReading(fileName);
    if (input == nullptr || common::isDirectoryStream(input)) {
        if (input != nullptr) {
            std::fclose(input);
        }
        reportFailure("***** can't open %s\n", fileName);
        return;
    }
    expandOpenFile(fileName, input);
    std::fclose(input);
    if (codecState.output != nullptr) {
        // A failed write shows up here at the latest, when the buffer is flushed. The flush
        // is asked for on its own: some C libraries report a failed last flush only there,
        // not from fclose.
        const bool writeFailed =
            std::fflush(codecState.output) != 0 || std::ferror(codecState.output) != 0;
        const bool closeFailed = std::fclose(codecState.output) != 0;
        codecState.output = nullptr;
        if (writeFailed || closeFailed) {
            reportFailure("***** error writing %s\n", containerHeader.name.data());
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

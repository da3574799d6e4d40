#include "torvex/driver.h"

#include "common/container.h"
#include "common/file_identity.h"
#include "torvex/byte_streams.h"
#include "torvex/fatal.h"
#include "torvex/window.h"

namespace torvex {

RunState runState;

namespace {
std::FILE* createInCurrentDirectory(const char* outputName) {
    return common::createForWriting(outputName);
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

constexpr std::uint8_t NameEnd = 0x00;
constexpr std::uint8_t SevenBits = 0x7F;

// The end of the typed data and of the progress line: CR LF, whatever the platform.
void writeLineEnd() {
    std::putc('\r', stdout);
    std::putc('\n', stdout);
}

// The signature and the type byte are read straight from the stream: the end of the input
// there means "not an LZH file", not "Unexpected EOF".
bool nextByteIs(std::FILE* input, std::uint8_t expected) {
    const int byte = std::getc(input);
    return byte != EOF && static_cast<std::uint8_t>(byte) == expected;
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

}  // namespace

bool readOutputName(std::FILE* input) {
    char* const name = runState.outputName.data();
    std::size_t length = 0;
    for (unsigned toGo = NameCount; toGo > 0;) {
        const std::uint8_t b = readByte(input);
        if (b == NameEnd) {
            // The field's own NUL ends it: it is not stored and the count stops. (Bit 7 is
            // tested first, so a 0x80 is stored as NUL and the count goes on.)
            name[length] = '\0';
            return true;
        }
        const auto c = static_cast<char>(b & SevenBits);
        if (length < OutputNameLimit) {
            name[length++] = c;  // bytes the count asks for past 13 are consumed, not kept
        }
        toGo = c == '.' ? ExtensionCount : toGo - 1;
    }
    name[length] = '\0';
    return false;
}

void showStamp(std::FILE* input) {
    // The bytes between the counted ones and a '[' are dropped unseen.
    std::uint8_t b = 0;
    do {
        b = readByte(input);
    } while (b != NameEnd && b != StampStart);
    // The stamp is shown with all 8 bits of each byte, unlike the name.
    while (b != NameEnd) {
        std::putc(b, stdout);
        b = readByte(input);
    }
}

void expandStream(const char* fileName) {
    std::FILE* const input = byteStreams.input;
    if (!nextByteIs(input, common::Signature) || !nextByteIs(input, common::LzhType)) {
        fatal("File not LZH encoded");
    }
    const bool nameEnded = readOutputName(input);
    const char* const name = runState.outputName.data();
    std::printf("\n%s --> %s ", fileName, name);
    if (!nameEnded) {
        showStamp(input);
    }
    writeLineEnd();

    readByte(input);  // referenceRevision: not used
    const std::uint8_t significantRevision = readByte(input);
    if (significantRevision > FiveLowBitsRevision) {
        fatal("Needs newer program revision");
    }
    slidingWindow.positionCoding =
        significantRevision == FiveLowBitsRevision ? FiveLowBits : SixLowBits;
    runState.errorDetection = readByte(input);
    readByte(input);  // spare: not used

    // Only now, with the whole header accepted, is an output file created or emptied. It must
    // stay in the current directory and must not be the compressed input itself, however
    // spelled or linked.
    if (runState.typing) {
        byteStreams.output = stdout;
    } else {
        if (common::holdsPathDesignator(name) || common::namesSameFile(name, input)) {
            fatal("Cannot open output file");
        }
        byteStreams.output = openOutput(name);
        if (byteStreams.output == nullptr) {
            fatal("Cannot open output file");
        }
    }

    resetOutputSums();
    decodePayload();

    if (runState.errorDetection == common::ChecksumPresent) {
        // Each byte is tested as soon as it is read: a wrong low byte fails before the high
        // byte is read.
        const common::Checksum sum = byteStreams.checksum;
        if (readByte(input) != (sum & 0xFF)) {
            fatal("Checksum failure");
        }
        if (readByte(input) != (sum >> 8)) {
            fatal("Checksum failure");
        }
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
    while (byteStreams.recordCount != 0) {
        emitByte(common::RecordFill, byteStreams.output);
    }
    closeOutput();
}

void expandNamedFile(const char* fileName) {
    std::FILE* const input = common::openForReading(fileName);
    if (input == nullptr) {
        fatal("Cannot open input file");
    }
    if (common::isDirectoryStream(input)) {
        std::fclose(input);
        fatal("Cannot open input file");
    }
    byteStreams.input = input;
    expandStream(fileName);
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

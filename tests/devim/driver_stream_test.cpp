// devim's per-file path over hostile files, one after another as for names on one command
// line, and over an output stream that another opener gives.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devim/driver.h"
#include "formats/vimbled/code_stream.h"
#include "tests/support/test_support.h"
#include "tools/vimble/vimble_encoder.h"

namespace vimbled {
namespace {

using testsupport::Bytes;
using testsupport::contentsOf;
using testsupport::firstDifference;
using testsupport::toBytes;

const char* const InvalidMessage = "***** Invalid code stream in input file!\n";

// Expands files one after another through the driver's per-file path, as for names on one
// command line, keeping the decoder's table from each file to the next.
struct Expanded {
    std::string messages;
    Bytes out;
};

std::FILE* lastOutput = nullptr;
std::FILE* openTemporary(const char*) {
    return lastOutput = std::tmpfile();
}

Expanded expandBytes(const Bytes& file) {
    std::FILE* (*const saved)(const char*) = devim::openOutput;
    devim::openOutput = openTemporary;
    lastOutput = nullptr;
    std::FILE* input = testsupport::streamOf(file);
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    devim::outputFile = nullptr;
    devim::expandOpenFile("in.dat", input);
    std::fflush(stdout);
    Expanded result;
    result.messages = ::testing::internal::GetCapturedStdout();
    std::fclose(input);
    if (devim::outputFile != nullptr) {
        result.out = contentsOf(devim::outputFile);
        std::fclose(devim::outputFile);
        devim::outputFile = nullptr;
    }
    devim::openOutput = saved;
    return result;
}

Bytes fileWithPayload(const Bytes& payload, std::uint8_t errorDetection) {
    vimble::FileOptions options;
    options.name = "OUT.DAT";
    options.errorDetection = errorDetection;
    Bytes file = vimble::vimbledHeader(options);
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

// Words in a fixed pseudo-random order: enough different strings to fill the table.
Bytes textOf(std::size_t size) {
    static const char* const words[] = {"stale ", "entries ", "of ",     "an ", "earlier ",
                                        "file ",  "CP/M ",    "record ", "A>",  "\r\n"};
    std::uint32_t state = 12345;
    Bytes text;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        for (const char* c = words[(state >> 16) % 10]; *c != '\0'; ++c) {
            text.push_back(static_cast<std::uint8_t>(*c));
        }
    }
    text.resize(size);
    return text;
}

struct StaleCase {
    const char* name;
    // The second file's payload, after a first file that filled the table. It ends with the
    // malformed code, so that the trailer follows the byte that holds its last bit.
    Bytes payload;
    std::string messages;  // after the progress line
    Bytes out;
};

TEST(HostileStreamTest, StaleEntriesOfAnEarlierFileAreNeverReached) {
    // The first file leaves entries 260 to 4095 filled; the second starts a fresh table,
    // whose entries from 260 up keep what the first file put there.
    const Bytes firstData = textOf(40000);
    vimble::FileOptions first;
    first.name = "OUT.DAT";
    const StaleCase cases[] = {
        {.name = "StaleCodeFirst",
         .payload = vimble::packCodes({{300, 9}}),
         .messages = InvalidMessage,
         .out = {}},
        {.name = "StaleCodeFirstAfterReset",
         .payload = vimble::packCodes({{'A', 9}, {ResetCode, 9}, {400, 9}}),
         .messages = InvalidMessage,
         .out = toBytes("A")},
        {.name = "StaleCodeAboveEntryCount",
         .payload = vimble::packCodes({{'A', 9}, {'B', 9}, {500, 9}}),
         .messages = InvalidMessage,
         .out = toBytes("AB")},
        {.name = "UndefinedCodeRightAfterReset",
         .payload = vimble::packCodes({{'A', 9}, {'B', 9}, {ResetCode, 9}, {260, 9}}),
         .messages = InvalidMessage,
         .out = toBytes("AB")},
    };
    for (const auto& c : cases) {
        const Expanded good = expandBytes(vimble::vimbledFile(firstData, first));
        ASSERT_EQ(good.messages, "in.dat --> out.dat\n") << c.name;
        ASSERT_TRUE(good.out == firstData)
            << c.name << ": " << firstDifference(firstData, good.out);
        ASSERT_EQ(devim::codecState.table.tableState, Full) << c.name;

        // Without a trailer the refusal is the only message.
        const Expanded bad = expandBytes(fileWithPayload(c.payload, 1));
        EXPECT_EQ(bad.messages, "in.dat --> out.dat\n" + c.messages) << c.name;
        EXPECT_EQ(bad.out, c.out) << c.name;

        // With one, the trailer test still runs after the refusal.
        Bytes withTrailer = fileWithPayload(c.payload, 0);
        const auto sum = vimble::checksumOf(c.out);
        withTrailer.push_back(static_cast<std::uint8_t>(sum & 0xFF));
        withTrailer.push_back(static_cast<std::uint8_t>(sum >> 8));
        EXPECT_EQ(expandBytes(withTrailer).messages, "in.dat --> out.dat\n" + c.messages)
            << c.name << ": a matching trailer";
        withTrailer.back() ^= 0xFF;
        EXPECT_EQ(
            expandBytes(withTrailer).messages,
            "in.dat --> out.dat\n" + c.messages + "***** checksum error detected in in.dat!\n")
            << c.name << ": a wrong trailer";

        // The next file is expanded normally.
        const Bytes nextData = toBytes("and the next file is whole");
        const Expanded next = expandBytes(vimble::vimbledFile(nextData, first));
        EXPECT_EQ(next.messages, "in.dat --> out.dat\n") << c.name;
        EXPECT_EQ(next.out, nextData) << c.name;
    }
}

char* memoryOutput = nullptr;
std::size_t memoryOutputSize = 0;
std::FILE* openInMemory(const char*) {
    return open_memstream(&memoryOutput, &memoryOutputSize);
}

TEST(DriverStreamTest, OutputStreamOfAnotherOpenerIsUsedAsGiven) {
    // A stream in memory, as a fuzzer or a front end may give through openOutput, keeps its
    // own buffering: it has no file beneath it to write to without one. More than one output
    // block is expanded, so that blocks go to it both while decoding and at the end.
    const Bytes data = textOf(3 * OutputBufferSize / 2);
    vimble::FileOptions options;
    options.name = "OUT.DAT";
    std::FILE* input = testsupport::streamOf(vimble::vimbledFile(data, options));
    std::FILE* (*const saved)(const char*) = devim::openOutput;
    devim::openOutput = openInMemory;
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    devim::outputFile = nullptr;
    devim::expandOpenFile("in.dat", input);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "in.dat --> out.dat\n");
    std::fclose(input);
    devim::openOutput = saved;
    ASSERT_NE(devim::outputFile, nullptr);
    std::fclose(devim::outputFile);
    devim::outputFile = nullptr;
    const Bytes out(memoryOutput, memoryOutput + memoryOutputSize);
    std::free(memoryOutput);
    memoryOutput = nullptr;
    EXPECT_TRUE(out == data) << firstDifference(data, out);
}

}  // namespace
}  // namespace vimbled

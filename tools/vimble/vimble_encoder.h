#pragma once

// A vimbled encoder for the tests and the sample files; never installed. It keeps its own
// exact model of the decoder's state (the table, the hash index, the referenced flags, the
// code width, the full-table reassignment and skipAdd), so that every code it writes expands
// back to what it meant. It can also write what a normal encoder never would: the code not
// yet defined, ResetCode at chosen points, the discarded codes 258 and 259.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vimble {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t EndCode = 256;
constexpr std::uint16_t ResetCode = 257;
constexpr std::uint8_t RepeatMarker = 0x90;

// Packs codes most significant bit first, with no gaps; the last byte is filled with zeros.
class CodeWriter {
  public:
    void put(unsigned code, unsigned width);
    Bytes finish();  // the bytes written, the partial last byte included

  private:
    Bytes bytes_;
    std::uint32_t pending_ = 0;  // bits not yet written, right-aligned
    unsigned pendingBits_ = 0;
};

// The codes, each with its width, packed by a CodeWriter.
Bytes packCodes(const std::vector<std::pair<unsigned, unsigned>>& codes);

// What the encoder model shows a hook before each code.
struct ModelView {
    std::uint16_t entryCount;
    unsigned codeWidth;
    unsigned tableState;       // 0 growing, 1 at 4095 entries, 2 full
    std::size_t codesWritten;  // data codes written so far, resets and discards not counted
    std::size_t position;      // bytes of the input consumed so far
};

enum class Insert { Nothing, Reset, Discard258, Discard259 };

struct EncoderOptions {
    // Asked before each data code; may insert a reset or a discarded code. It is asked again
    // after an insertion, so it must eventually answer Nothing.
    std::function<Insert(const ModelView&)> beforeCode;
    // Use the code equal to entryCount when it gives a longer match.
    bool useUndefinedCode = true;
    // Longest string a code may stand for; 0: no limit. Short limits make many codes.
    std::size_t maxMatch = 0;
    // Write EndCode at the end.
    bool endCode = true;
};

// The 0x90 run-length layer: a run of minRun to 255 equal bytes X becomes X 0x90 n (longer
// runs are split), and every literal 0x90 becomes 0x90 0x00.
Bytes repeatEncode(const Bytes& data, std::size_t minRun = 3);

// The LZW code stream of `expanded` (bytes that the decoder expands before its repeat layer).
Bytes lzwEncode(const Bytes& expanded, const EncoderOptions& options = {});

struct FileOptions {
    std::string name = "TEST.DAT";  // the name field's text, stamp included, without its NUL
    std::uint8_t referenceRevision = 0x20;
    std::uint8_t significantRevision = 0x20;
    std::uint8_t errorDetection = 0;  // 0: a Checksum trailer follows the payload
    std::uint8_t spare = 0;
    bool repeatLayer = true;  // run the data through repeatEncode first
    std::size_t minRun = 3;
    std::optional<std::uint16_t> checksum;  // the stored Checksum; default: the right one
    EncoderOptions encoder;
};

std::uint16_t checksumOf(const Bytes& data);

// A whole vimbled file that expands to `data`.
Bytes vimbledFile(const Bytes& data, const FileOptions& options = {});

// The container header alone: signature, type byte, name field, the four info bytes.
Bytes vimbledHeader(const FileOptions& options);

}  // namespace vimble

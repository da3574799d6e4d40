// make_corpus DIRECTORY KIND SIZE_MIB | make_corpus DIRECTORY batch COUNT
//
// Writes one set of the benchmark corpus into DIRECTORY, the same bytes on every run and every
// machine: the generator below is SplitMix64 with fixed seeds, and nothing depends on the C++
// library's random distributions.
//
//   KIND SIZE_MIB  KIND is text, binary or mix. Writes DIRECTORY/KIND-SIZEm/ with
//                  `original` (SIZE_MIB MiB), `vimbled.dzt` (revision 0x20), `lzh20.lzh`
//                  (revision 0x20, five low position bits) and `lzh00.lzh` (revision 0x00,
//                  six), `squeezed.tqt` (the squeezed form, which cpmx expands to devim's
//                  name), and `names`: the file names that devim and torvex expand them to.
//                  A smaller size of a kind is the beginning of a larger one.
//   batch COUNT    Writes DIRECTORY/batch/ with COUNT small files of 2 to 16 KiB in
//                  original/, each as vimbled/fNNNN.dzt and lzh/fNNNN.lzh (revision 0x20),
//                  and `list`, one line per file: original, vimbled, lzh, devim's output
//                  name, torvex's output name. The kinds take turns; the first files of a
//                  larger batch are the files of a smaller one.
//
// A set is written only when its `done` marker is missing or holds another CorpusVersion,
// and every file goes in under a temporary name first, so a run that was stopped leaves no
// set that looks complete. Every file is compressed by the test-only encoders of tools/.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lzh/lzh_encoder.h"
#include "tools/squeeze/squeeze_encoder.h"
#include "tools/vimble/vimble_encoder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Change it whenever the bytes of the corpus change, so that an old corpus is written again.
constexpr std::string_view CorpusVersion = "cpm-expanders bench corpus 1";

constexpr std::size_t MiB = std::size_t{1} << 20;
constexpr std::size_t BatchMinSize = 2 * 1024;
constexpr std::size_t BatchMaxSize = 16 * 1024;

// SplitMix64: 64 bits of state, one addition and a mixing function per value.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // 0 to n - 1.
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    // low to high, both included.
    unsigned between(unsigned low, unsigned high) { return low + below(high - low + 1); }
    bool oneIn(unsigned n) { return below(n) == 0; }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 56); }

  private:
    std::uint64_t state_;
};

void append(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// ---------------------------------------------------------------------------------------------
// English-like text: words drawn by a Zipf law from a list of common words, sentences of 4 to
// 17 words, paragraphs of 2 to 7 sentences, CR LF lines of 40 to 79 characters.

constexpr auto CommonWords = std::to_array<std::string_view>({
    "the",    "of",      "and",    "to",     "a",        "in",      "is",    "it",      "you",
    "that",   "he",      "was",    "for",    "on",       "are",     "with",  "as",      "I",
    "his",    "they",    "be",     "at",     "one",      "have",    "this",  "from",    "or",
    "had",    "by",      "not",    "word",   "but",      "what",    "some",  "we",      "can",
    "out",    "other",   "were",   "all",    "there",    "when",    "up",    "use",     "your",
    "how",    "said",    "an",     "each",   "she",      "which",   "do",    "their",   "time",
    "if",     "will",    "way",    "about",  "many",     "then",    "them",  "write",   "would",
    "like",   "so",      "these",  "her",    "long",     "make",    "thing", "see",     "him",
    "two",    "has",     "look",   "more",   "day",      "could",   "go",    "come",    "did",
    "number", "sound",   "no",     "most",   "people",   "my",      "over",  "know",    "water",
    "than",   "call",    "first",  "who",    "may",      "down",    "side",  "been",    "now",
    "find",   "any",     "new",    "work",   "part",     "take",    "get",   "place",   "made",
    "live",   "where",   "after",  "back",   "little",   "only",    "round", "man",     "year",
    "came",   "show",    "every",  "good",   "me",       "give",    "our",   "under",   "name",
    "very",   "through", "just",   "form",   "sentence", "great",   "think", "say",     "help",
    "low",    "line",    "differ", "turn",   "cause",    "much",    "mean",  "before",  "move",
    "right",  "boy",     "old",    "too",    "same",     "tell",    "does",  "set",     "three",
    "want",   "air",     "well",   "also",   "play",     "small",   "end",   "program", "disk",
    "record", "file",    "drive",  "system", "memory",   "printer",
});

constexpr auto ProperNames = std::to_array<std::string_view>({
    "London",
    "Mary",
    "Tuesday",
    "Boston",
    "John",
    "December",
    "Europe",
    "Smith",
    "Monday",
    "Paris",
    "Anne",
    "Thursday",
});

// Word k of the list is drawn with weight 1 / (k + 4): "the" comes about once in fifteen words.
struct ZipfTable {
    std::array<std::uint32_t, CommonWords.size()> cumulative{};
    std::uint32_t total = 0;
};

ZipfTable buildZipfTable() {
    ZipfTable table;
    for (std::size_t k = 0; k < CommonWords.size(); ++k) {
        table.total += static_cast<std::uint32_t>(100000 / (k + 4));
        table.cumulative[k] = table.total;
    }
    return table;
}

const ZipfTable zipfTable = buildZipfTable();

std::string_view commonWord(Random& random) {
    const std::uint32_t r = random.below(zipfTable.total);
    const auto found =
        std::upper_bound(zipfTable.cumulative.begin(), zipfTable.cumulative.end(), r);
    return CommonWords[static_cast<std::size_t>(found - zipfTable.cumulative.begin())];
}

// Fills CR LF lines to a length drawn for each line from 40 to 79. A word goes on the line
// while it fits that length, and always while the line is shorter than 40; since no word is
// longer than 38 characters, no line grows past 79.
class LineWriter {
  public:
    static constexpr std::size_t MinLine = 40;
    static constexpr std::size_t MaxLine = 79;

    LineWriter(Bytes& out, Random& random) : out_(out), random_(random) { drawTarget(); }

    void addWord(std::string_view word) {
        if (!line_.empty() && line_.size() + 1 + word.size() > target_ && line_.size() >= MinLine) {
            endLine();
        }
        if (!line_.empty()) {
            line_ += ' ';
        }
        line_ += word;
        if (line_.size() > MaxLine) {
            throw std::logic_error("text line longer than 79 characters");
        }
    }
    // A paragraph ends its line, when that line is long enough already.
    void endParagraph() {
        if (line_.size() >= MinLine) {
            endLine();
        }
    }

  private:
    void drawTarget() { target_ = random_.between(MinLine, MaxLine); }
    void endLine() {
        append(out_, line_);
        append(out_, "\r\n");
        line_.clear();
        drawTarget();
    }

    Bytes& out_;
    Random& random_;
    std::string line_;
    std::size_t target_ = 0;
};

void writeSentence(LineWriter& lines, Random& random) {
    const unsigned words = random.between(4, 17);
    for (unsigned w = 0; w < words; ++w) {
        std::string word;
        if (random.oneIn(40)) {
            word = std::to_string(random.oneIn(2) ? random.between(1900, 1991) : random.below(500));
        } else if (random.oneIn(30)) {
            word = ProperNames[random.below(ProperNames.size())];
        } else {
            word = commonWord(random);
        }
        if (w == 0 && word[0] >= 'a' && word[0] <= 'z') {
            word[0] = static_cast<char>(word[0] - 'a' + 'A');
        }
        if (w + 1 == words) {
            const unsigned end = random.below(20);
            word += end == 0 ? '?' : end == 1 ? '!' : '.';
        } else if (random.oneIn(12)) {
            word += ',';
        }
        lines.addWord(word);
    }
}

void writeParagraph(LineWriter& lines, Random& random) {
    const unsigned sentences = random.between(2, 7);
    for (unsigned s = 0; s < sentences; ++s) {
        writeSentence(lines, random);
    }
    lines.endParagraph();
}

Bytes makeText(std::size_t size, Random& random) {
    Bytes out;
    out.reserve(size + 4096);
    LineWriter lines(out, random);
    while (out.size() < size) {
        writeParagraph(lines, random);
    }
    out.resize(size);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Machine code for an 8-bit processor of the Z80 family, as a CP/M program at 0x0100 holds it:
// a jump to the main routine, routines of instructions drawn from the common opcodes (with
// BDOS calls, absolute addresses into the program and its data, short relative jumps), some
// routines repeated from earlier in the program or from a library shared by all programs,
// then a data area of messages ending in '$', address tables, bit masks and zeroed buffers,
// the whole padded with zeros to a 128-byte record.

constexpr std::uint16_t ProgramBase = 0x0100;
constexpr std::uint16_t BdosEntry = 0x0005;
constexpr std::size_t LibraryRoutines = 24;

struct ProgramLayout {
    std::uint16_t codeEnd;               // address after the code area (planned)
    std::uint16_t dataEnd;               // address after the data area (planned)
    std::vector<std::uint16_t> entries;  // addresses of the routines placed so far
};

void putWord(Bytes& out, std::uint16_t word) {
    out.push_back(static_cast<std::uint8_t>(word & 0xFF));
    out.push_back(static_cast<std::uint8_t>(word >> 8));
}

std::uint16_t dataAddress(const ProgramLayout& layout, Random& random) {
    return static_cast<std::uint16_t>(layout.codeEnd +
                                      random.below(layout.dataEnd - layout.codeEnd));
}

std::uint16_t codeAddress(const ProgramLayout& layout, Random& random) {
    if (!layout.entries.empty() && !random.oneIn(4)) {
        return layout.entries[random.below(static_cast<unsigned>(layout.entries.size()))];
    }
    return static_cast<std::uint16_t>(ProgramBase + random.below(layout.codeEnd - ProgramBase));
}

// A small immediate value as programs use them: a count, a character, a mask.
std::uint8_t immediate(Random& random) {
    switch (random.below(4)) {
        case 0:
            return static_cast<std::uint8_t>(random.below(16));
        case 1:
            return static_cast<std::uint8_t>(random.between(0x20, 0x7E));
        case 2:
            return static_cast<std::uint8_t>(1u << random.below(8));
        default:
            return random.byte();
    }
}

// LD A,(HL); LD (HL),A; INC HL; DEC HL; INC DE; LD A,(DE); LD (DE),A; OR A; XOR A; AND A;
// LD A,B to LD A,L; LD B,A; LD C,A; LD D,A; LD E,A; LD H,A; LD L,A; EX DE,HL; ADD HL,DE;
// ADD HL,BC; ADD HL,HL; INC A; DEC A; DEC B; DEC C; RET Z; RET NZ; RET C.
constexpr auto FavouriteOps =
    std::to_array<std::uint8_t>({0x7E, 0x77, 0x23, 0x2B, 0x13, 0x1A, 0x12, 0xB7, 0xAF, 0xA7, 0x78,
                                 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x47, 0x4F, 0x57, 0x5F, 0x67, 0x6F,
                                 0xEB, 0x19, 0x09, 0x29, 0x3C, 0x3D, 0x05, 0x0D, 0xC8, 0xC0, 0xD8});
// SRL A, SLA A, RRC A, RLC A, BIT 0,A, BIT 7,A, SET 7,(HL), RES 7,(HL).
constexpr auto BitOps =
    std::to_array<std::uint8_t>({0x3F, 0x27, 0x0F, 0x07, 0x47, 0x7F, 0xFE, 0xBE});
constexpr std::array<std::uint8_t, 7> LoadImmediateOps{0x06, 0x0E, 0x16, 0x1E, 0x26, 0x2E, 0x3E};
constexpr std::array<std::uint8_t, 8> PushPopOps{0xC5, 0xD5, 0xE5, 0xF5, 0xC1, 0xD1, 0xE1, 0xF1};
constexpr std::array<std::uint8_t, 5> JumpOps{0xC3, 0xC2, 0xCA, 0xD2, 0xDA};
constexpr std::array<std::uint8_t, 5> RelativeOps{0x18, 0x20, 0x28, 0x30, 0x38};
constexpr std::array<std::uint8_t, 4> MemoryOps{0x3A, 0x32, 0x2A, 0x22};
constexpr std::array<std::uint8_t, 4> AluImmediateOps{0xFE, 0xE6, 0xF6, 0xD6};
constexpr std::array<std::uint8_t, 6> ExtendedOps{0xB0, 0x52, 0x42, 0x5B, 0x53, 0xB8};

void putInstruction(Bytes& out, const ProgramLayout& layout, Random& random) {
    const unsigned kind = random.below(100);
    if (kind < 16) {  // the one-byte instructions that programs use most
        out.push_back(FavouriteOps[random.below(FavouriteOps.size())]);
    } else if (kind < 20) {  // LD r,r'; 0x76 would be HALT
        std::uint8_t op = static_cast<std::uint8_t>(0x40 + random.below(64));
        out.push_back(op == 0x76 ? std::uint8_t{0x7E} : op);
    } else if (kind < 26) {  // arithmetic and logic on A
        out.push_back(static_cast<std::uint8_t>(0x80 + random.below(64)));
    } else if (kind < 32) {  // INC r, DEC r, INC rr, DEC rr
        const std::array<std::uint8_t, 4> base{0x04, 0x05, 0x03, 0x0B};
        const unsigned b = random.below(4);
        out.push_back(
            static_cast<std::uint8_t>(base[b] | (random.below(b < 2 ? 8 : 4) << (b < 2 ? 3 : 4))));
    } else if (kind < 36) {
        out.push_back(PushPopOps[random.below(PushPopOps.size())]);
    } else if (kind < 50) {  // LD r,n
        out.push_back(LoadImmediateOps[random.below(LoadImmediateOps.size())]);
        out.push_back(immediate(random));
    } else if (kind < 60) {  // LD BC/DE/HL,nn
        out.push_back(static_cast<std::uint8_t>(0x01 + 0x10 * random.below(3)));
        putWord(out, random.oneIn(3) ? static_cast<std::uint16_t>(random.below(256))
                                     : dataAddress(layout, random));
    } else if (kind < 66) {  // CALL nn
        out.push_back(0xCD);
        putWord(out, codeAddress(layout, random));
    } else if (kind < 70) {  // LD C,function; CALL BDOS
        out.push_back(0x0E);
        out.push_back(static_cast<std::uint8_t>(random.between(1, 40)));
        out.push_back(0xCD);
        putWord(out, BdosEntry);
    } else if (kind < 76) {
        out.push_back(JumpOps[random.below(JumpOps.size())]);
        putWord(out, codeAddress(layout, random));
    } else if (kind < 83) {
        out.push_back(RelativeOps[random.below(RelativeOps.size())]);
        out.push_back(static_cast<std::uint8_t>(random.between(0, 60) - 30));
    } else if (kind < 88) {
        out.push_back(MemoryOps[random.below(MemoryOps.size())]);
        putWord(out, dataAddress(layout, random));
    } else if (kind < 93) {
        out.push_back(AluImmediateOps[random.below(AluImmediateOps.size())]);
        out.push_back(immediate(random));
    } else if (kind < 96) {  // bit operations and shifts
        out.push_back(0xCB);
        out.push_back(random.oneIn(3) ? random.byte() : BitOps[random.below(BitOps.size())]);
    } else if (kind < 98) {
        out.push_back(0xED);
        out.push_back(ExtendedOps[random.below(ExtendedOps.size())]);
    } else {  // index registers: LD IX,nn or LD A,(IX+d)
        out.push_back(random.oneIn(2) ? 0xDD : 0xFD);
        if (random.oneIn(2)) {
            out.push_back(0x21);
            putWord(out, dataAddress(layout, random));
        } else {
            out.push_back(0x7E);
            out.push_back(static_cast<std::uint8_t>(random.below(16)));
        }
    }
}

// Saves some registers, runs its body, restores them in the reverse order and returns.
Bytes makeRoutine(const ProgramLayout& layout, Random& random) {
    Bytes out;
    const unsigned saved = random.below(4);
    for (unsigned r = 0; r < saved; ++r) {
        out.push_back(PushPopOps[r]);
    }
    const unsigned instructions = random.between(6, 60);
    for (unsigned i = 0; i < instructions; ++i) {
        putInstruction(out, layout, random);
    }
    for (unsigned r = saved; r > 0; --r) {
        out.push_back(PushPopOps[4 + r - 1]);
    }
    out.push_back(0xC9);  // RET
    return out;
}

std::vector<Bytes> makeLibrary(Random& random) {
    const ProgramLayout layout{.codeEnd = 0x0400, .dataEnd = 0x0600, .entries = {}};
    std::vector<Bytes> library;
    for (std::size_t r = 0; r < LibraryRoutines; ++r) {
        library.push_back(makeRoutine(layout, random));
    }
    return library;
}

void putMessage(Bytes& out, Random& random) {
    std::string message;
    const unsigned words = random.between(2, 7);
    for (unsigned w = 0; w < words; ++w) {
        if (w > 0) {
            message += ' ';
        }
        message += commonWord(random);
    }
    if (random.oneIn(3)) {
        std::transform(message.begin(), message.end(), message.begin(), [](char c) {
            return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        });
    }
    if (random.oneIn(2)) {
        out.push_back(0x0D);
        out.push_back(0x0A);
    }
    append(out, message);
    out.push_back(random.oneIn(4) ? std::uint8_t{0x00} : std::uint8_t{'$'});
}

void putDataItem(Bytes& out, const ProgramLayout& layout, Random& random) {
    switch (random.below(6)) {
        case 0:
        case 1:
        case 2:
            putMessage(out, random);
            break;
        case 3: {  // a jump table
            const unsigned count = random.between(4, 16);
            for (unsigned k = 0; k < count; ++k) {
                putWord(out, codeAddress(layout, random));
            }
            break;
        }
        case 4: {  // bit masks or a counting table
            const unsigned count = random.between(8, 32);
            const bool masks = random.oneIn(2);
            for (unsigned k = 0; k < count; ++k) {
                out.push_back(static_cast<std::uint8_t>(masks ? 1u << (k % 8) : k));
            }
            break;
        }
        default:  // a buffer, zeroed
            out.insert(out.end(), random.between(16, 128), std::uint8_t{0});
            break;
    }
}

Bytes makeProgram(const std::vector<Bytes>& library, Random& random) {
    const std::size_t codeSize = random.between(2 * 1024, 24 * 1024);
    const std::size_t dataSize = random.between(512, 6 * 1024);
    ProgramLayout layout{.codeEnd = static_cast<std::uint16_t>(ProgramBase + codeSize),
                         .dataEnd = static_cast<std::uint16_t>(ProgramBase + codeSize + dataSize),
                         .entries = {}};
    Bytes out;
    out.push_back(0xC3);  // JP main, patched below
    putWord(out, 0);
    std::vector<Bytes> routines;
    while (out.size() < codeSize) {
        layout.entries.push_back(static_cast<std::uint16_t>(ProgramBase + out.size()));
        const unsigned choice = random.below(100);
        if (choice < 25 && !routines.empty()) {
            const Bytes& earlier = routines[random.below(static_cast<unsigned>(routines.size()))];
            out.insert(out.end(), earlier.begin(), earlier.end());
        } else if (choice < 50) {
            const Bytes& shared = library[random.below(LibraryRoutines)];
            out.insert(out.end(), shared.begin(), shared.end());
        } else {
            routines.push_back(makeRoutine(layout, random));
            out.insert(out.end(), routines.back().begin(), routines.back().end());
        }
    }
    const std::uint16_t main = layout.entries.back();
    out[1] = static_cast<std::uint8_t>(main & 0xFF);
    out[2] = static_cast<std::uint8_t>(main >> 8);
    const std::size_t dataEnd = out.size() + dataSize;
    while (out.size() < dataEnd) {
        putDataItem(out, layout, random);
    }
    out.resize((out.size() + 127) / 128 * 128, 0x00);
    return out;
}

Bytes makeBinary(std::size_t size, Random& random) {
    const std::vector<Bytes> library = makeLibrary(random);
    Bytes out;
    out.reserve(size + 64 * 1024);
    while (out.size() < size) {
        const Bytes program = makeProgram(library, random);
        out.insert(out.end(), program.begin(), program.end());
    }
    out.resize(size);
    return out;
}

// ---------------------------------------------------------------------------------------------
// A mix: pieces of text and of machine code between long runs of spaces and of zeros, and
// fixed-width records of a short text field padded with spaces.

Bytes makeMix(std::size_t size, Random& random) {
    const std::vector<Bytes> library = makeLibrary(random);
    Bytes out;
    out.reserve(size + 128 * 1024);
    while (out.size() < size) {
        const unsigned choice = random.below(100);
        if (choice < 25) {
            Bytes text;
            LineWriter lines(text, random);
            const unsigned paragraphs = random.between(1, 4);
            for (unsigned p = 0; p < paragraphs; ++p) {
                writeParagraph(lines, random);
            }
            out.insert(out.end(), text.begin(), text.end());
        } else if (choice < 45) {
            const Bytes program = makeProgram(library, random);
            const std::size_t length =
                std::min<std::size_t>(program.size(), random.between(256, 8 * 1024));
            out.insert(out.end(), program.begin(),
                       program.begin() + static_cast<std::ptrdiff_t>(length));
        } else if (choice < 65) {
            out.insert(out.end(), random.between(64, 8 * 1024), std::uint8_t{' '});
        } else if (choice < 80) {
            out.insert(out.end(), random.between(128, 32 * 1024), std::uint8_t{0});
        } else {
            const unsigned records = random.between(4, 64);
            for (unsigned r = 0; r < records; ++r) {
                std::string field;
                const unsigned words = random.between(1, 5);
                for (unsigned w = 0; w < words; ++w) {
                    field += w == 0 ? "" : " ";
                    field += commonWord(random);
                }
                field += ' ';
                field += std::to_string(random.below(100000));
                field.resize(126, ' ');
                append(out, field);
                append(out, "\r\n");
            }
        }
    }
    out.resize(size);
    return out;
}

// ---------------------------------------------------------------------------------------------

enum class Kind { Text, Binary, Mix };

struct KindInfo {
    Kind kind;
    std::string_view name;       // as given on the command line
    std::string_view stem;       // of the recorded file name
    std::string_view extension;  // of the recorded file name
    std::uint64_t seed;
};

constexpr std::array<KindInfo, 3> Kinds{{
    {.kind = Kind::Text, .name = "text", .stem = "TEXT", .extension = "TXT", .seed = 0x7E47},
    {.kind = Kind::Binary, .name = "binary", .stem = "BIN", .extension = "COM", .seed = 0xB1A7},
    {.kind = Kind::Mix, .name = "mix", .stem = "MIX", .extension = "DAT", .seed = 0x3A1C},
}};

Bytes makeData(Kind kind, std::size_t size, std::uint64_t seed) {
    Random random(seed);
    switch (kind) {
        case Kind::Text:
            return makeText(size, random);
        case Kind::Binary:
            return makeBinary(size, random);
        case Kind::Mix:
            return makeMix(size, random);
    }
    throw std::logic_error("unknown kind");
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    fs::path part = path;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + part.string());
        }
    }
    fs::rename(part, path);
}

void writeText(const fs::path& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

Bytes vimbled(const Bytes& data, const std::string& name) {
    vimble::FileOptions options;
    options.name = name;
    options.significantRevision = 0x20;
    return vimble::vimbledFile(data, options);
}

Bytes lzhCompressed(const Bytes& data, const std::string& name, std::uint8_t revision) {
    lzhencoder::FileOptions options;
    options.nameField = lzhencoder::nameField(name);
    options.significantRevision = revision;
    return lzhencoder::lzhFile(data, options);
}

// True when `directory` holds a done marker of this CorpusVersion whose count (the second
// line) is at least `count`.
bool isDone(const fs::path& directory, std::size_t count) {
    std::ifstream in(directory / "done");
    std::string version;
    std::size_t doneCount = 0;
    return std::getline(in, version) && version == CorpusVersion && (in >> doneCount) &&
           doneCount >= count;
}

void markDone(const fs::path& directory, std::size_t count) {
    writeText(directory / "done", std::string(CorpusVersion) + "\n" + std::to_string(count) + "\n");
}

Bytes squeezed(const Bytes& data, const std::string& name) {
    squeezer::SqueezeOptions options;
    options.name = name;
    return squeezer::squeezedFile(data, options);
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void makeSet(const fs::path& corpus, const KindInfo& info, std::size_t sizeMiB) {
    const std::string label = std::string(info.name) + "-" + std::to_string(sizeMiB) + "m";
    const fs::path directory = corpus / label;
    // 8.3 names, which both programs keep whole: TEXT64M.TXT, BIN1M.COM, MIX16M.DAT.
    const std::string name =
        std::string(info.stem) + std::to_string(sizeMiB) + "M." + std::string(info.extension);
    if (isDone(directory, 1)) {
        // A set written before the squeezed form was part of it gets it from its original.
        if (!fs::exists(directory / "squeezed.tqt")) {
            writeFile(directory / "squeezed.tqt", squeezed(readFile(directory / "original"), name));
        }
        return;
    }
    fs::create_directories(directory);
    fs::remove(directory / "done");
    const Bytes data = makeData(info.kind, sizeMiB * MiB, info.seed);
    writeFile(directory / "original", data);
    writeFile(directory / "vimbled.dzt", vimbled(data, name));
    writeFile(directory / "lzh20.lzh", lzhCompressed(data, name, 0x20));
    writeFile(directory / "lzh00.lzh", lzhCompressed(data, name, 0x00));
    writeFile(directory / "squeezed.tqt", squeezed(data, name));
    writeText(directory / "names", lowerCase(name) + "\t" + name + "\n");
    markDone(directory, 1);
    std::printf("make_corpus: %s written\n", label.c_str());
}

void makeBatch(const fs::path& corpus, std::size_t count) {
    const fs::path directory = corpus / "batch";
    if (isDone(directory, count)) {
        return;
    }
    fs::create_directories(directory / "original");
    fs::create_directories(directory / "vimbled");
    fs::create_directories(directory / "lzh");
    fs::remove(directory / "done");
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        const KindInfo& info = Kinds[i % Kinds.size()];
        Random sizes(0x5EED0000u + i);
        const std::size_t size = sizes.between(BatchMinSize, BatchMaxSize);
        char stem[24];
        std::snprintf(stem, sizeof stem, "F%04zu", i);
        const std::string name = std::string(stem) + "." + std::string(info.extension);
        const std::string lower = lowerCase(stem);
        const Bytes data = makeData(info.kind, size, info.seed * 1000003u + i);
        writeFile(directory / "original" / name, data);
        writeFile(directory / "vimbled" / (lower + ".dzt"), vimbled(data, name));
        writeFile(directory / "lzh" / (lower + ".lzh"), lzhCompressed(data, name, 0x20));
        list += "original/" + name + "\tvimbled/" + lower + ".dzt\tlzh/" + lower + ".lzh\t" +
                lowerCase(name) + "\t" + name + "\n";
    }
    writeText(directory / "list", list);
    markDone(directory, count);
    std::printf("make_corpus: batch of %zu written\n", count);
}

int usage() {
    std::fputs(
        "usage: make_corpus DIRECTORY text|binary|mix SIZE_MIB\n"
        "       make_corpus DIRECTORY batch COUNT\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return usage();
    }
    const fs::path corpus = argv[1];
    const std::string_view what = argv[2];
    char* end = nullptr;
    const unsigned long number = std::strtoul(argv[3], &end, 10);
    if (*end != '\0' || number == 0 || number > 100000) {
        return usage();
    }
    try {
        if (what == "batch") {
            makeBatch(corpus, number);
            return 0;
        }
        for (const KindInfo& info : Kinds) {
            if (what == info.name) {
                if (number > 1024) {
                    return usage();
                }
                makeSet(corpus, info, number);
                return 0;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_corpus: %s\n", e.what());
        return 1;
    }
    return usage();
}

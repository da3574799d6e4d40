// make_inputs seeds DIR | worst DIR
//
//   seeds: writes the seed files of the fuzz targets into DIR/<target>/ (fuzz/seeds is made so);
//   worst: writes the worst-case inputs of each decoder into DIR, for measuring time and memory
//          per input byte (see docs/fuzzing.md).
//
// Every file comes from the test-only encoders or is laid out by hand below.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tools/arc/arc_builder.h"
#include "tools/cpmdisk/disk_builder.h"
#include "tools/diskimage/image_writers.h"
#include "tools/lbr/lbr_builder.h"
#include "tools/lzh/lzh_encoder.h"
#include "tools/squeeze/squeeze_encoder.h"
#include "tools/vimble/vimble_encoder.h"

namespace {

namespace fs = std::filesystem;
using vimble::Bytes;

void write(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes words(std::size_t size, unsigned seed) {
    static const char* const list[] = {"the ",    "disk ",    "file ", "record ", "BDOS ",
                                       "sector ", "copy\r\n", "A>",    "user ",   "drive "};
    std::mt19937 random(seed);
    Bytes out;
    while (out.size() < size) {
        for (const char* c = list[random() % 10]; *c != '\0'; ++c) {
            out.push_back(static_cast<std::uint8_t>(*c));
        }
    }
    out.resize(size);
    return out;
}

Bytes withPayload(const vimble::FileOptions& options, const Bytes& payload) {
    Bytes file = vimble::vimbledHeader(options);
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

Bytes codes(std::initializer_list<std::pair<unsigned, unsigned>> list) {
    vimble::CodeWriter writer;
    for (const auto& [code, width] : list) {
        writer.put(code, width);
    }
    return writer.finish();
}

// One byte repeated, coded without the repeat layer: every code one byte longer than the one
// before, up to the longest string the table can hold, 3 837 bytes.
Bytes longestChainData(std::size_t repeats) {
    Bytes data;
    for (std::size_t length = 1; length <= 3837; ++length) {
        data.insert(data.end(), length, 'z');
    }
    data.insert(data.end(), 3837 * repeats, 'z');
    return data;
}

void devimSeeds(const fs::path& dir) {
    const fs::path file = dir / "devim_file";
    vimble::FileOptions plain;
    plain.name = "HELLO.TXT";
    write(file / "text.vim", vimble::vimbledFile(text("Hello, hello, hello world.\r\n"), plain));
    vimble::FileOptions stamped;
    stamped.name = "FOOBAR.TXT[NOTE]";
    stamped.errorDetection = 1;
    Bytes runs = text("AAAAAAAAAAB");
    runs.insert(runs.end(), 300, 0x90);
    runs.insert(runs.end(), 40, 0x00);
    write(file / "runs_stamp.vim", vimble::vimbledFile(runs, stamped));
    vimble::FileOptions full;
    full.name = "FULL.DAT";
    write(file / "full_table.vim", vimble::vimbledFile(words(24000, 7), full));
    vimble::FileOptions resets;
    resets.name = "RESETS.DAT";
    std::size_t last = SIZE_MAX;
    resets.encoder.beforeCode = [&last](const vimble::ModelView& view) {
        if (view.codesWritten == last) {
            return vimble::Insert::Nothing;
        }
        last = view.codesWritten;
        return view.codesWritten % 97 == 96   ? vimble::Insert::Reset
               : view.codesWritten % 13 == 12 ? vimble::Insert::Discard259
                                              : vimble::Insert::Nothing;
    };
    write(file / "resets.vim", vimble::vimbledFile(words(3000, 3), resets));
    vimble::FileOptions chain;
    chain.name = "CHAIN.DAT";
    chain.repeatLayer = false;
    write(file / "longest_chain.vim", vimble::vimbledFile(longestChainData(2), chain));

    // Hand-laid faults, one per refusal or message.
    vimble::FileOptions broken;
    broken.name = "BROKEN.DAT";
    write(file / "code_above_count.vim",
          withPayload(broken, codes({{'A', 9}, {'B', 9}, {262, 9}, {256, 9}})));
    write(file / "undefined_first.vim", withPayload(broken, codes({{260, 9}, {256, 9}})));
    write(file / "cut_short.vim", withPayload(broken, codes({{'A', 9}, {'B', 9}})));
    vimble::FileOptions oldRevision = broken;
    oldRevision.significantRevision = 0x1F;
    write(file / "old_revision.vim", withPayload(oldRevision, codes({{256, 9}})));
    vimble::FileOptions pathName = broken;
    pathName.name = "..\\X.TXT";
    write(file / "path_name.vim", withPayload(pathName, codes({{256, 9}})));
    vimble::FileOptions longName = broken;
    longName.name = std::string(90, 'N');
    write(file / "long_name.vim", withPayload(longName, codes({{256, 9}})));

    // Command lines for the splitter and the pattern expansion.
    const fs::path arguments = dir / "devim_arguments";
    write(arguments / "star_dot_star", text("*.*"));
    write(arguments / "mixed", text("a*.dat \"*.*\" B.DAT"));
    write(arguments / "directories", text("SUB/*.* sub\\*.* b:*.* ab:*.*"));
    write(arguments / "quoting", text("\"a b\" \\\"x\\\\\\\" c\\\\\"d e\" \"unclosed *.*"));
    write(arguments / "patterns", text("??.DAT x*.none *.* *.*\r trailing"));

    const fs::path trip = dir / "devim_round_trip";
    write(trip / "text", words(600, 1));
    write(trip / "runs", runs);
}

// The most output per input byte: one literal, then the pair 0x90 0xFF again and again, coded
// without the repeat layer. Every pair writes 254 more copies of the literal, and the strings
// of the code stream grow by about a byte per code until the table is full, so that each later
// code of 12 bits expands to some 1 900 bytes, nearly 1 000 pairs.
Bytes devimMostOutput(std::size_t pairs) {
    Bytes data{'x'};
    for (std::size_t i = 0; i < pairs; ++i) {
        data.push_back(vimble::RepeatMarker);
        data.push_back(0xFF);
    }
    vimble::FileOptions options;
    options.name = "WORST.DAT";
    options.repeatLayer = false;
    options.errorDetection = 1;
    return vimble::vimbledFile(data, options);
}

// A table kept full by data with few repeats: every code expands and then walks the hash
// index for an entry to reassign. (Per input byte this costs far less than the case above,
// whose every code writes some 240 000 bytes.)
Bytes devimFullTable(std::size_t size) {
    std::mt19937 random(5);
    Bytes data(size);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(random() % 64);
    }
    vimble::FileOptions options;
    options.name = "WORST.DAT";
    options.errorDetection = 1;
    return vimble::vimbledFile(data, options);
}

void devimWorst(const fs::path& dir) {
    write(dir / "devim_most_output_1.vim", devimMostOutput(5000000));
    write(dir / "devim_most_output_2.vim", devimMostOutput(20000000));
    write(dir / "devim_full_table_1.vim", devimFullTable(2000000));
    write(dir / "devim_full_table_2.vim", devimFullTable(8000000));
}

lzhencoder::Bytes lzhWorstFile(const Bytes& payload) {
    lzhencoder::FileOptions options;
    options.nameField = lzhencoder::nameField("WORST.DAT");
    options.errorDetection = 1;
    options.payload = payload;
    return lzhencoder::lzhFile({}, options);
}

// The most output per input bit: one byte repeated, so that every symbol is the longest match
// (60 bytes) at position 0, whose code soon takes a single bit, followed by the 8 bits of the
// position.
Bytes torvexMostOutput(std::size_t size) {
    return lzhWorstFile(lzhencoder::encodePayload(Bytes(size, 'w')));
}

// The slowest path per symbol: every symbol in turn, so that the weights stay nearly equal
// and every update searches long runs of equal weights on its way to the root; the tree is
// rebuilt every 16,000 symbols or so.
Bytes torvexRoundRobin(std::size_t symbols) {
    std::vector<lzhencoder::Token> tokens;
    for (std::size_t i = 0; tokens.size() < symbols; ++i) {
        const auto symbol = static_cast<std::uint16_t>(i % 314);
        tokens.push_back(symbol < 256 ? lzhencoder::literal(static_cast<std::uint8_t>(symbol))
                                      : lzhencoder::match(symbol - 256u + lzhencoder::MinMatch, 0));
    }
    tokens.push_back(lzhencoder::end());
    return lzhWorstFile(lzhencoder::encodeTokens(tokens, 5));
}

void torvexWorst(const fs::path& dir) {
    write(dir / "torvex_most_output_1.lzh", torvexMostOutput(20000000));
    write(dir / "torvex_most_output_2.lzh", torvexMostOutput(80000000));
    write(dir / "torvex_round_robin_1.lzh", torvexRoundRobin(1000000));
    write(dir / "torvex_round_robin_2.lzh", torvexRoundRobin(4000000));
}

lzhencoder::Bytes lzhWith(const lzhencoder::Bytes& data, const std::string& name,
                          std::uint8_t revision) {
    lzhencoder::FileOptions options;
    options.nameField = lzhencoder::nameField(name);
    options.significantRevision = revision;
    return lzhencoder::lzhFile(data, options);
}

void torvexSeeds(const fs::path& dir) {
    const fs::path run = dir / "torvex_run";
    write(run / "text5.lzh", lzhWith(words(2000, 5), "TEXT.DOC", 0x20));
    write(run / "text6.lzh", lzhWith(words(2000, 6), "TEXT.DOC", 0x00));
    lzhencoder::FileOptions high;
    high.nameField = lzhencoder::nameField("HIGH.DAT[1991]");
    high.significantRevision = 0x1F;
    high.highPositions = true;
    high.errorDetection = 1;
    Bytes runs(700, 0x00);
    runs.insert(runs.end(), 200, ' ');
    const Bytes more = words(500, 9);
    runs.insert(runs.end(), more.begin(), more.end());
    write(run / "high_positions_stamp.lzh", lzhencoder::lzhFile(runs, high));
    // More symbols than the first rebuild needs (32,454), as literals.
    lzhencoder::FileOptions rebuild;
    rebuild.nameField = lzhencoder::nameField("REBUILD.BIN");
    std::mt19937 random(11);
    Bytes noise(33000);
    for (auto& b : noise) {
        b = static_cast<std::uint8_t>(random() % 7);
    }
    lzhencoder::ParseOptions literals;
    literals.literalsOnly = true;
    rebuild.payload = lzhencoder::encodePayload(noise, literals);
    write(run / "rebuild.lzh", lzhencoder::lzhFile(noise, rebuild));

    // Hand-laid faults, one per message, and names the count rule must cut or refuse.
    write(run / "not_lzh.lzh", {0x76, 0xFE, 'A', 0});
    write(run / "newer_revision.lzh", lzhWith(text("x"), "NEW.DAT", 0x21));
    lzhencoder::FileOptions cut;
    cut.payload = Bytes{0xE5, 0xC5};
    cut.errorDetection = 1;
    write(run / "cut_payload.lzh", lzhencoder::lzhFile(text("A"), cut));
    lzhencoder::FileOptions wrongSum;
    wrongSum.checksum = 0x1234;
    write(run / "checksum_failure.lzh", lzhencoder::lzhFile(text("AAAA"), wrongSum));
    write(run / "path_name.lzh", lzhWith(text("x"), "..\\X.TXT", 0x20));
    write(run / "long_name.lzh", lzhWith(text("x"), "ABCDEFGHIJ.K.L.M.N", 0x20));
    lzhencoder::FileOptions bitSeven;
    bitSeven.nameField = Bytes{'A', 0xAE, 0xC2, 0x80, 'C'};
    write(run / "bit_seven_name.lzh", lzhencoder::lzhFile(text("AB"), bitSeven));

    const fs::path trip = dir / "torvex_round_trip";
    write(trip / "text", words(600, 2));
    write(trip / "runs", runs);
}

// Inputs of cpmx's per-input layer: both formats, names its rules refuse or rewrite, damaged
// files, and files of no known format.
void cpmxSeeds(const fs::path& dir) {
    const fs::path file = dir / "cpmx_file";
    vimble::FileOptions vimbled;
    vimbled.name = "NOTES.TXT[1984]";
    write(file / "text.dzt", vimble::vimbledFile(words(1500, 12), vimbled));
    write(file / "text6.lzh", lzhWith(words(1500, 13), "NOTES.TXT[1984]", 0x00));
    vimble::FileOptions dots;
    dots.name = "..";
    write(file / "dots.dzt", vimble::vimbledFile(text("up"), dots));
    write(file / "empty_name.lzh", lzhWith(text("none"), "", 0x20));
    vimble::FileOptions control;
    control.name = "A\x1B]0;T\x07.TXT";
    write(file / "control_name.dzt", vimble::vimbledFile(text("title"), control));
    write(file / "device_name.lzh", lzhWith(text("device"), "CON.TXT", 0x20));
    lzhencoder::FileOptions cut;
    cut.nameField = lzhencoder::nameField("CUT.DAT");
    Bytes cutFile = lzhencoder::lzhFile(words(800, 14), cut);
    cutFile.resize(cutFile.size() / 2);
    write(file / "cut.lzh", cutFile);
    write(file / "neither.bin", text("PK\x03\x04 no container here"));
    write(file / "signature_only", {0x76});
}

Bytes squeezedWith(const Bytes& data, const std::string& name) {
    squeezer::SqueezeOptions options;
    options.name = name;
    options.stamp = squeezer::Stamp{.date = 0x0D99, .time = 0x6DAF, .sum = {}};
    return squeezer::squeezedFile(data, options);
}

lbrbuild::Member member(const std::string& name, const std::string& extension, Bytes data) {
    lbrbuild::Member m;
    m.name = name;
    m.extension = extension;
    m.data = std::move(data);
    return m;
}

// A library of members of every format, one deleted, one with a wrong CRC.
Bytes mixedLibrary() {
    vimble::FileOptions vimbled;
    vimbled.name = "PROG.COM";
    lzhencoder::FileOptions lzhOptions;
    lzhOptions.nameField = lzhencoder::nameField("DATA.TXT");
    lbrbuild::Member deleted = member("OLD", "TXT", text("gone"));
    deleted.status = 0xFE;
    lbrbuild::Member wrongCrc = member("WRONG", "CRC", words(200, 23));
    wrongCrc.crc = 0x1234;
    lbrbuild::Member dated = member("READ", "ME", text("stored\r\n"));
    dated.changedDate = 3281;
    dated.changedTime = 0x6DAF;
    return lbrbuild::libraryFile(
        {dated, member("DOC", "TQT", squeezedWith(words(700, 21), "DOC.TXT")),
         member("PROG", "CZM", vimble::vimbledFile(words(300, 22), vimbled)),
         member("DATA", "LZH", lzhencoder::lzhFile(words(300, 24), lzhOptions)), deleted,
         wrongCrc});
}

// Squeezed files: plain, stamped, every byte, names with drives, damaged tables.
void squeezeSeeds(const fs::path& dir) {
    const fs::path file = dir / "squeeze_file";
    write(file / "text.tqt", squeezedWith(words(1500, 20), "NOTES.TXT"));
    Bytes every;
    for (int i = 0; i < 1024; ++i) {
        every.push_back(static_cast<std::uint8_t>(i * 7));
    }
    write(file / "every_byte.tqt", squeezedWith(every, "B:EVERY.BIN"));
    write(file / "empty.tqt", squeezedWith({}, "EMPTY"));
    squeezer::SqueezeOptions cycle;
    cycle.nodes = std::vector<squeezer::Node>{{1, -257}, {0, -66}};
    cycle.payload = Bytes{0x02, 0x00};
    write(file / "cycle.tqt", squeezer::squeezedFile({}, cycle));
    squeezer::SqueezeOptions tooMany;
    tooMany.nodeCount = 257;
    write(file / "too_many_nodes.tqt", squeezer::squeezedFile(text("x"), tooMany));
}

void lbrSeeds(const fs::path& dir) {
    write(dir / "lbr_library" / "mixed.lbr", mixedLibrary());
    lbrbuild::LibraryOptions starred;
    starred.starredName = true;
    starred.directoryCrc = 0x0BAD;
    lbrbuild::Member outside = member("LONG", "DAT", words(300, 25));
    outside.sectorCount = 40;
    write(dir / "lbr_library" / "damaged.lbr", lbrbuild::libraryFile({outside}, starred));
    write(dir / "cpmx_file" / "mixed.lbr", mixedLibrary());
    write(dir / "cpmx_file" / "text.tqt", squeezedWith(words(800, 26), "NOTES.TXT"));
}

// The input blocks of the shipped programs: devim's code stream, torvex's byte streams, the
// squeezed decoder's input, and a library's 128-byte sectors.
constexpr std::size_t DevimBlock = 32768;
constexpr std::size_t TorvexBlock = 4096;
constexpr std::size_t SqueezeBlock = 16384;
constexpr std::size_t SectorSize = 128;

Bytes noiseBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data(size);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(random());
    }
    return data;
}

Bytes prefix(const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(std::min(size, bytes.size())));
}

// Inputs of several blocks of the shipped programs, whole and cut where a block ends, so that
// the fuzzers also start from files that cross the edges of full-sized blocks.
void blockEdgeSeeds(const fs::path& dir) {
    vimble::FileOptions vimbled;
    vimbled.name = "BLOCKS.DAT";
    // Noise grows under LZW, text shrinks: both give files of more than three blocks.
    const Bytes noisy = vimble::vimbledFile(noiseBytes(3 * DevimBlock, 31), vimbled);
    write(dir / "devim_file" / "noise_blocks.vim", noisy);
    write(dir / "devim_file" / "text_blocks.vim",
          vimble::vimbledFile(words(10 * DevimBlock, 32), vimbled));
    write(dir / "devim_file" / "cut_at_block.vim", prefix(noisy, 2 * DevimBlock));
    write(dir / "devim_round_trip" / "text_blocks", words(4 * DevimBlock, 33));
    write(dir / "cpmx_file" / "cut_at_block.dzt", prefix(noisy, DevimBlock));

    // Noise barely shrinks under LZSS; this text of few words shrinks to a sixth.
    const Bytes lzhNoise = lzhWith(noiseBytes(3 * TorvexBlock, 35), "NOISE.BIN", 0x00);
    write(dir / "torvex_run" / "noise_blocks.lzh", lzhNoise);
    write(dir / "torvex_run" / "cut_at_block.lzh", prefix(lzhNoise, 2 * TorvexBlock));
    write(dir / "torvex_run" / "text_blocks.lzh",
          lzhWith(words(24 * TorvexBlock, 34), "BLOCKS.DOC", 0x20));
    write(dir / "torvex_round_trip" / "text_blocks", words(4 * TorvexBlock, 36));
    write(dir / "cpmx_file" / "cut_at_block.lzh", prefix(lzhNoise, TorvexBlock));

    const Bytes squeezed = squeezedWith(words(6 * SqueezeBlock, 37), "BLOCKS.TXT");
    write(dir / "squeeze_file" / "text_blocks.tqt", squeezed);
    write(dir / "squeeze_file" / "cut_at_block.tqt", prefix(squeezed, 2 * SqueezeBlock));
    write(dir / "cpmx_file" / "cut_at_block.tqt", prefix(squeezed, SqueezeBlock));

    // A member of exactly 256 sectors, no pad: a vimbled file cut where devim's block ends.
    lbrbuild::Member edge = member("EDGE", "DZT", prefix(noisy, 256 * SectorSize));
    edge.padCount = 0;
    const Bytes library = lbrbuild::libraryFile({member("READ", "ME", text("first\r\n")), edge});
    write(dir / "lbr_library" / "member_at_block.lbr", library);
    write(dir / "cpmx_file" / "member_at_block.lbr", library);
}

// Code streams of LZW members (methods 8 and 9): a byte choosing the width, a byte choosing
// the size of the reads, then the stream.
void arcSeeds(const fs::path& dir) {
    const auto seed = [&](const char* name, std::uint8_t width, std::uint8_t piece,
                          const Bytes& stream) {
        Bytes input{width, piece};
        input.insert(input.end(), stream.begin(), stream.end());
        write(dir / "arc_lzw" / name, input);
    };
    seed("text12", 0, 0, arcbuild::lzwEncode(words(20000, 41), {.largestWidth = 12}));
    seed("text13_clears", 1, 7,
         arcbuild::lzwEncode(words(20000, 42), {.largestWidth = 13, .clearEvery = 500}));
    seed("noise13", 1, 0, arcbuild::lzwEncode(noiseBytes(9000, 43), {.largestWidth = 13}));
    seed("blocks12", 0, 0, arcbuild::lzwEncode(noiseBytes(40000, 44), {.largestWidth = 12}));

    // Whole archives for cpmx: every method, and damage between members.
    std::vector<arcbuild::Member> members;
    for (const int method : {1, 2, 3, 4, 8, 9, 5, 20}) {
        arcbuild::Member m;
        m.method = static_cast<std::uint8_t>(method);
        m.name = "M" + std::to_string(method) + ".DAT";
        m.data = words(700, 45 + static_cast<unsigned>(method));
        if (method == 5 || method == 20) {
            m.stored = m.data;
        }
        m.date = 0x0D99;
        m.time = 0x6DAF;
        members.push_back(m);
    }
    write(dir / "cpmx_file" / "every_method.arc", arcbuild::archiveFile(members));
    Bytes damaged = arcbuild::memberBytes(members[2]);
    damaged.insert(damaged.end(), {0x00, 'j', 'u', 'n', 'k', 0x1A, 0x1A});
    const Bytes rest = arcbuild::archiveFile({members[5]});
    damaged.insert(damaged.end(), rest.begin(), rest.end());
    write(dir / "cpmx_file" / "damaged.arc", damaged);
}

// Disk images of the two fixed layouts the image target walks, cut after their files: a
// skewed 8-inch disk of many extents and users, a 720K disk of 16-bit pointers with stamps.
void diskSeeds(const fs::path& dir) {
    diskbuild::Geometry eightInch{.sectorSize = 128,
                                  .sectorsPerTrack = 26,
                                  .tracks = 77,
                                  .blockSize = 1024,
                                  .directoryEntries = 64,
                                  .reservedTracks = 2,
                                  .skew = diskbuild::skewTable(26, 6),
                                  .imageOffset = 0};
    diskbuild::DiskBuilder small(eightInch);
    for (unsigned i = 0; i < 6; ++i) {
        diskbuild::File file;
        file.user = static_cast<std::uint8_t>(i * 5);
        file.name = "F" + std::to_string(i);
        file.data = words(i == 2 ? 20000 : 300 * i + 1, i);
        small.addFile(file);
    }
    write(dir / "cpmfs_image" / "eight_inch.img", small.image(26 * 128 * 12));
    diskbuild::Geometry wide{.sectorSize = 512,
                             .sectorsPerTrack = 9,
                             .tracks = 160,
                             .blockSize = 2048,
                             .directoryEntries = 256,
                             .reservedTracks = 1,
                             .skew = {},
                             .imageOffset = 0};
    diskbuild::DiskBuilder large(wide);
    large.useStampEntries();
    large.addLabel("SEED", 0x31, {17898, 22, 33}, {17900, 9, 5});
    for (unsigned i = 0; i < 5; ++i) {
        diskbuild::File file;
        file.name = "W" + std::to_string(i);
        file.data = words(i == 0 ? 40000 : 100 * i, 10 + i);
        file.created = diskbuild::Stamp{17898, 10, 0};
        file.holes = i == 0 ? std::vector<std::uint32_t>{3} : std::vector<std::uint32_t>{};
        large.addFile(file);
    }
    write(dir / "cpmfs_image" / "wide.img", large.image(4608 + 2048 * 30));

    // DateStamper's stamp file on the 8-inch disk, each file with its three dates.
    diskbuild::DiskBuilder stamped(eightInch);
    stamped.useDateStamper();
    for (unsigned i = 0; i < 4; ++i) {
        diskbuild::File file;
        file.name = "D" + std::to_string(i);
        file.data = words(i == 1 ? 18000 : 200 * i + 5, 20 + i);
        file.dsCreated = diskbuild::DateStamp{1987, 11, 3, 9, 41};
        file.dsAccessed = diskbuild::DateStamp{2026, 12, 31, 23, 59};
        file.dsModified = diskbuild::DateStamp{static_cast<std::uint16_t>(1990 + i), 2, 28, 12, 0};
        stamped.addFile(file);
    }
    write(dir / "cpmfs_image" / "datestamper.img", stamped.image(26 * 128 * 14));

    // One logical extent per entry on a disk whose mask allows two (2 KB blocks, 8-bit
    // pointers), X counting extents in one file and stepping by two in the other.
    diskbuild::Geometry kaypro{.sectorSize = 512,
                               .sectorsPerTrack = 10,
                               .tracks = 80,
                               .blockSize = 2048,
                               .directoryEntries = 64,
                               .reservedTracks = 1,
                               .skew = {},
                               .imageOffset = 0};
    diskbuild::DiskBuilder oneExtent(kaypro);
    for (unsigned i = 0; i < 3; ++i) {
        diskbuild::File file;
        file.name = "X" + std::to_string(i);
        file.data = words(i == 2 ? 3000 : 20000, 30 + i);
        file.oneExtentPerEntry = true;
        file.extentStep = i == 1 ? 2 : 0;
        oneExtent.addFile(file);
    }
    write(dir / "cpmfs_image" / "one_extent.img", oneExtent.image(5120 * 11));

    // An Amstrad format record in the first sector of the 720K disk.
    Bytes described = large.image(4608 + 2048 * 30);
    const std::uint8_t record[] = {0x03, 0x81, 0x50, 0x09, 0x02, 0x01, 0x04, 0x04, 0x2A, 0x52};
    std::fill(described.begin(), described.begin() + 16, std::uint8_t{0});
    std::copy(std::begin(record), std::end(record), described.begin());
    write(dir / "cpmfs_image" / "format_record.img", described);
}

// The containers' targets: a CPC data disk of a few files, its first three tracks in an
// ImageDisk image (its signature left to the target), in each DSK form (the first byte
// choosing the form in place of the signature), in TeleDisk of both forms (the first byte its
// stepping byte, bit 6 set for the compressed form, the header left to the target), and in
// the simulator's frames.
void containerSeeds(const fs::path& dir) {
    diskbuild::Geometry cpc{.sectorSize = 512,
                            .sectorsPerTrack = 9,
                            .tracks = 40,
                            .blockSize = 1024,
                            .directoryEntries = 64,
                            .reservedTracks = 0,
                            .skew = {},
                            .imageOffset = 0};
    diskbuild::DiskBuilder builder(cpc);
    for (unsigned i = 0; i < 3; ++i) {
        diskbuild::File file;
        file.name = "C" + std::to_string(i);
        file.data = words(1000 * i + 100, 20 + i);
        builder.addFile(file);
    }
    imagebuild::Disk disk =
        imagebuild::diskOfRawImage(builder.image(), 3, 1, 9, 2, 0xC1, {0, 5, 1, 6, 2, 7, 3, 8, 4});
    disk.tracks[1].sectors[3].dataError = true;
    disk.tracks[2].sectors[1].deleted = true;
    const Bytes imd = imagebuild::imdImage(disk, "seed");
    write(dir / "imd_image" / "cpc.imd", Bytes(imd.begin() + 4, imd.end()));
    for (const bool extended : {false, true}) {
        Bytes dsk = imagebuild::dskImage(disk, extended);
        Bytes seed = {static_cast<std::uint8_t>(extended ? 1 : 0)};
        seed.insert(seed.end(), dsk.begin() + 8, dsk.end());
        write(dir / "dsk_image" / (extended ? "cpc.edsk" : "cpc.dsk"), seed);
    }
    for (const int method : {0, 2}) {
        const Bytes teleDisk = imagebuild::teleDiskImage(disk, static_cast<std::uint8_t>(method),
                                                         method == 0 ? "" : "seed");
        Bytes seed = {teleDisk[7]};  // the stepping byte; the target writes the header
        seed.insert(seed.end(), teleDisk.begin() + 12, teleDisk.end());
        write(dir / "teledisk_image" / ("cpc" + std::to_string(method) + ".td0"), seed);
        // The compressed form: bit 6 of the first byte chooses it.
        const Bytes packed = imagebuild::teleDiskCompressed(teleDisk);
        seed = {static_cast<std::uint8_t>(teleDisk[7] | 0x40)};
        seed.insert(seed.end(), packed.begin() + 12, packed.end());
        write(dir / "teledisk_image" / ("cpc" + std::to_string(method) + ".td"), seed);
    }
    diskbuild::Geometry simh{.sectorSize = 128,
                             .sectorsPerTrack = 32,
                             .tracks = 254,
                             .blockSize = 2048,
                             .directoryEntries = 256,
                             .reservedTracks = 6,
                             .skew = diskbuild::skewTable(32, 17),
                             .imageOffset = 0};
    diskbuild::DiskBuilder framed(simh);
    diskbuild::File file;
    file.name = "S";
    file.data = words(3000, 30);
    framed.addFile(file);
    write(dir / "simh_floppy" / "floppy.dsk", imagebuild::simhImage(framed.image(128 * 32 * 8)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: make_inputs seeds|worst DIR\n", stderr);
        return 2;
    }
    const std::string mode = argv[1];
    const fs::path dir = argv[2];
    if (mode == "seeds") {
        devimSeeds(dir);
        torvexSeeds(dir);
        cpmxSeeds(dir);
        squeezeSeeds(dir);
        lbrSeeds(dir);
        blockEdgeSeeds(dir);
        arcSeeds(dir);
        diskSeeds(dir);
        containerSeeds(dir);
    } else if (mode == "worst") {
        devimWorst(dir);
        torvexWorst(dir);
    } else {
        std::fputs("usage: make_inputs seeds|worst DIR\n", stderr);
        return 2;
    }
    return 0;
}

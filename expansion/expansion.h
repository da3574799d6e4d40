#pragma once

// One input, whatever its format: detection by its first bytes, the format's own decoder, the
// output name made safe, and one Row that says what became of it. This layer holds no policy
// of the file system: where an output goes, whether an existing file may be replaced and how
// a finished output is committed belong to the OutputTarget its caller hands in; what is shown
// of each Row belongs to the RowSink. A plain input gives one Row; a container of several
// members gives its own Row and one per member, through the same sink.
//
// The input is read where it lies, through a random-access input: a whole file from its
// first byte, a library's directory and each member in place, an archive's headers and each
// member's data. Every expansion is written to a byte sink. All the state this takes, the
// decoders' included, is in the Workspace its caller hands in: one per thread that expands.
//
// Its parts: expandInput, here, tells an input's format; file_expansion is the one path of a
// file through its decoder, found on its own or a container's member; container_walk walks a
// library or an archive and hands each member to that path; output_step opens and finishes
// each output; outcome_words holds the words of every outcome.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "common/block_size.h"
#include "common/byte_stream.h"
#include "common/container.h"
#include "expansion/detection.h"
#include "expansion/member_choice.h"
#include "formats/arc/archive.h"
#include "formats/cpmfs/detection.h"
#include "formats/lbr/library.h"

namespace expansion {

using lbr::LibraryEntry;

enum class Mode : std::uint8_t {
    Expand,  // each expansion goes to the sink the OutputTarget gives
    Test,    // expanded into nothing: every stored checksum verified, no output
    List,    // as Test, or with Options::headersOnly nothing decoded; the caller shows the
             // Row as a listing line
};

enum class Status : std::uint8_t { Ok, Failed, Skipped };

// A member written as stored is copied this many bytes at a time.
constexpr std::size_t StoredCopyBlockSize = common::blockSize(65536, 61);

// Bytes kept of a recorded name, of a stamp and of an output name, each without its NUL. The
// recorded field may be longer; it is read whole and the rest dropped.
constexpr std::size_t RecordedTextLimit = 255;

// What a disk image's row says of the disk, and a file's row of the file on it. Held by value,
// so that a row copied keeps it.
struct DiskRow {
    bool image = false;   // the row of the image itself
    bool file = false;    // the row of a file on a disk
    bool erased = false;  // of erased entries (confidence: that its bytes are its own)
    std::array<char, cpmfs::FormatNameSize> diskFormat{};  // the format read, or found
    std::array<char, cpmfs::FormatNameSize> rival{};       // the other format of an ambiguous image
    std::uint8_t confidence = 0;                           // 0-100
    std::array<char, cpmfs::FileNameSize> label{};         // empty: none
    const char* container = nullptr;  // "imd", "dsk", ... around the sectors; null: a raw image
    const char* note = nullptr;       // of the image: a finding shown with -v only
    std::uint8_t user = 0;
    std::uint8_t attributes = 0;  // cpmfs::ReadOnly, System, Archived, F1-F4
    std::uint32_t records = 0;
    cpmfs::Stamp created;
    cpmfs::Stamp updated;
    cpmfs::Stamp accessed;
    // A file salvaged (Options::salvage): written whole, though sectors of it are missing or
    // unreadable. `unsound` are the stretches [start, end) of its bytes that are not sure to be
    // the disk's, in order; `filled` counts those of them that are SalvageFill for nothing the
    // image holds (the others are what it holds of a sector read with a data error).
    bool salvaged = false;
    std::uint64_t filled = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> unsound;
    // Sectors of its data recorded with a deleted-data mark (data, as any other), and the first
    // one's place in words: "block 5, track 1, side 0, sector 195".
    std::uint32_t deletedSectors = 0;
    std::array<char, 80> deletedPlace{};
};

// What a salvaged file holds for the bytes of a sector the image lacks or holds no data of:
// the byte of a CP/M sector never written.
constexpr std::uint8_t SalvageFill = cpmfs::FreeByte;

// What became of one input or one member. Texts are NUL-terminated. A pointer member points
// to storage of whoever set it and holds until the next input is begun.
struct Row {
    const char* path = nullptr;    // the input as given or found; set by the caller
    const char* member = nullptr;  // the member's name inside a library or archive; else nullptr
    Format format = Format::None;
    bool nameRead = false;                            // name and stamp hold what the file records
    std::array<char, RecordedTextLimit + 1> name{};   // the recorded name, before its stamp
    std::array<char, RecordedTextLimit + 1> stamp{};  // from its '[' on; empty when none
    bool revisionRead = false;                        // revision holds
    std::uint8_t revision = 0;                        // the payload revision byte
    // The name the format's own rule gives, each byte below 0x20 and 0x7F made '_'; empty
    // until it is derived.
    std::array<char, RecordedTextLimit + 1> outputName{};
    const char* output = nullptr;  // the path written, set by the OutputTarget; nullptr: none
    std::uint64_t compressed = 0;  // bytes of the input
    bool expandedKnown = false;    // decoding began: expanded holds
    std::uint64_t expanded = 0;    // bytes expanded, without record fill
    common::ChecksumState checksum = common::ChecksumState::NotReached;
    Status status = Status::Failed;
    const char* error = nullptr;  // what went wrong, in words; nullptr when nothing did
    // The time the format records for the expanded file, in seconds since 1970-01-01 00:00
    // UTC, for the OutputTarget to give the written file.
    bool modificationTimeKnown = false;
    std::int64_t modificationTime = 0;
    // A library member: the folder, named after its library, that its output goes into (the
    // OutputTarget places row.outputName inside it), its directory entry, and its CRC against
    // the entry's. nullptr and NotReached otherwise.
    const char* folder = nullptr;
    const LibraryEntry* entry = nullptr;
    common::ChecksumState memberCrc = common::ChecksumState::NotReached;
    // An archive member: its header (the folder is set as for a library member); nullptr
    // otherwise.
    const arc::MemberHeader* archived = nullptr;
    // The name the file records was refused as an output name: outputName is the usable name
    // made from it (names.h), which the output is written under.
    bool renamed = false;
    // The name was taken, by a file there or an earlier output of the run: the output is
    // written under a numbered one made from it, NAME~2.EXT or the next free (set by the
    // OutputTarget, in outputName and output).
    bool numbered = false;
    // The output is text, written with LF line ends and without its ^Z fill.
    bool text = false;
    // The output exists and is left alone (set by the OutputTarget): the sink it gave keeps
    // nothing, and the input is expanded only to be tested, skipped when it is clean.
    bool existingKept = false;
    // A container's: the folder its members go into, as the OutputTarget named it (a path
    // with the output place); nullptr when it names none.
    const char* membersFolder = nullptr;
    // The cause of its failure, or of its skip, has been shown already for several files
    // (set by the OutputTarget): it is not to be told again for this one.
    bool causeShown = false;
    // A disk image, or a file on one: its folder (row.folder) may then be two or three
    // names deep, "IMAGE/userN/LIBRARY", each name held to the rules of an output name.
    DiskRow disk;
};

// Where expansions go. The layer asks for one stream per output and tells when each is done.
class OutputTarget {
  public:
    virtual ~OutputTarget() = default;
    // Gives the sink for the expansion of `row`, named row.outputName (already derived and
    // made safe, and not refused); may point row.output at the path it writes. nullptr when
    // the output cannot or may not be made; `refusal` then says why, and row.status may be
    // set to Skipped when the input is to be left alone without failing. A target may instead
    // give a sink that keeps nothing, with row.existingKept set and `refusal` the words of the
    // skip: the input is then tested, skipped with those words when it is clean and failed
    // as it would be when it is not. The sink's failed() tells the layer whether a write
    // failed.
    virtual common::ByteSink* openOutput(Row& row, const char*& refusal) = 0;
    // Called once for every sink openOutput gave, when its expansion has ended. With `keep`
    // the output is to stay (complete, or what a damaged input gave); without it the output
    // is abandoned and is to be removed. False, with `failure` set, when what was written
    // cannot be kept, as after a failed flush or close.
    virtual bool finishOutput(Row& row, bool keep, const char*& failure) = 0;
    // Called for an input that is a container, before its own Row is given, with the folder
    // the layer derived for its members (its name without the extension). The target may name
    // it otherwise, where another output of the run takes that name, and gives the path it
    // stands for (for the Row to show), or nullptr when it names no folder.
    virtual const char* placeFolder(const Row& /*row*/,
                                    std::array<char, RecordedTextLimit + 1>& /*folder*/) {
        return nullptr;
    }
    // Called for a container inside the input's own (or on a disk), before its own Row is
    // given, with the folder the layer named for its members below the input's: the path it
    // stands for, for the Row to show, or nullptr when it names none. Nothing is claimed.
    virtual const char* showFolder(const std::array<char, RecordedTextLimit + 1>& /*folder*/) {
        return nullptr;
    }
};

// Takes each Row as soon as it is complete.
class RowSink {
  public:
    virtual ~RowSink() = default;
    virtual void addRow(const Row& row) = 0;
};

// Sees the bytes of each expansion as they are written, for a progress line: it may hand the
// layer a sink of its own that passes every block on to the sink it was given.
class OutputWatch {
  public:
    virtual ~OutputWatch() = default;
    // A sink that writes through to `sink`, or `sink` itself.
    virtual common::ByteSink* watch(common::ByteSink* sink) = 0;
    // The expansion written through a sink that watch gave, other than the one it was given,
    // has ended.
    virtual void endWatch(common::ByteSink* watched) = 0;
};

// A sink that passes every block on to another and tells, after each, how many bytes have
// passed in all: the watch of a progress line.
class PassingSink : public common::ByteSink {
  public:
    using Passed = void (*)(void* context, std::uint64_t passed);
    void start(common::ByteSink* under, Passed passed, void* context) {
        under_ = under;
        passed_ = passed;
        context_ = context;
        total_ = 0;
    }
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        const bool whole = under_->write(bytes, count);
        total_ += whole ? count : under_->takenOfShortWrite();
        passed_(context_, total_);
        return whole;
    }
    std::size_t takenOfShortWrite() const override { return under_->takenOfShortWrite(); }
    bool failed() const override { return under_->failed(); }

  private:
    common::ByteSink* under_ = nullptr;
    Passed passed_ = nullptr;
    void* context_ = nullptr;
    std::uint64_t total_ = 0;
};

struct Workspace;
class DiskFileJobs;
struct FoundDisk;

// The most one input may give, its members' outputs all counted: a container that expands
// to more (a library whose entries all name the same nested library) is cut there.
constexpr std::uint64_t OutputBound = std::uint64_t{4} << 30;

struct Options {
    Mode mode = Mode::Expand;
    bool recordFill = true;  // LZH expansions are filled with RecordFill to whole records
    bool namesFiles = true;  // output names name files: unsafe ones are refused
    // With namesFiles: a refused name is replaced by a usable one made from it (names.h), and
    // the row marked renamed, rather than the file failed.
    bool renameRefused = false;
    bool skipUnknown = false;  // an input of no known format is skipped, not failed
    // False: a member that is itself a compressed file or a container is kept as it stands
    // (an archive's own methods are still undone).
    bool expandMembers = true;
    std::uint64_t outputBound = OutputBound;  // bytes one input may give in all
    OutputWatch* watch = nullptr;             // sees every expansion's bytes; nullptr: none
    // List: only what the headers record is read, and no payload is decoded; the expanded
    // size and the checksum stay unknown (but for a stored member's size).
    bool headersOnly = false;
    // An input of no other format is tried as a CP/M disk image: of `diskFormat` when one is
    // named, else of the format its directory shows among `diskDefinitions` and the table.
    bool diskImages = true;
    bool erasedFiles = false;  // a disk's erased files too, into its folder's "erased"
    // A file on a disk with sectors missing or unreadable is written all the same, as it is
    // stored (never expanded), those sectors' bytes as the image gives them; its row still fails.
    bool salvage = false;
    const cpmfs::DiskFormat* diskFormat = nullptr;
    cpmfs::FormatList diskDefinitions{};
    // The members taken out of the input's own container (member_choice.h); none: all.
    MemberChoice members{};
    // Expand: a text output is written with LF line ends and without its fill
    // (text_output.h), and its row marked text.
    bool text = false;
    // Takes a disk's files off its walk, when set (disk_expansion.h).
    DiskFileJobs* diskFileJobs = nullptr;
    // The format an earlier reading of this very input found it a disk of, when set: it is
    // taken, not looked for again, where the disk's sectors are found as they were then.
    const FoundDisk* foundDisk = nullptr;
};

// Expands, tests or lists `input`, found as `path`, in `workspace`. Gives Status::Failed when
// any of its Rows failed, else Ok, or Skipped when the input was skipped. A library gives its
// own Row (format Library: its checksum is the directory's CRC, a wrong one a warning in
// `error` with status Ok), then one Row per member entry in directory order: Skipped for a
// deleted one, and for an active one the Row of its expansion (or of its bytes as stored).
// The Rows' texts hold until the workspace expands its next input.
Status expandInput(Workspace& workspace, common::RandomAccessInput& input, const char* path,
                   const Options& options, OutputTarget& target, RowSink& sink);

// The bytes detection looks at, read by the caller beforehand, so that the input need not be
// read twice: its first `count` bytes, DetectionSize of them or all the input has when it is
// shorter. A caller may have read more (the whole of a small file, say): the detection of a
// disk image then takes the image's head from here too.
struct InputStart {
    const std::uint8_t* bytes;
    std::size_t count;
};

// The largest input a caller that may have it tried as a disk image reads whole at once: the
// detection of an image reads as much of its head, all of a smaller one.
constexpr std::size_t WholeStartSize = cpmfs::HeadSize;

// expandInput, for an input whose first bytes its caller has read already.
Status expandInput(Workspace& workspace, common::RandomAccessInput& input, const char* path,
                   const InputStart& start, const Options& options, OutputTarget& target,
                   RowSink& sink);

}  // namespace expansion

#pragma once

// Finding a raw image's format without being told. The candidates are the formats of the
// table (and of a definitions file), and the layouts that the physical geometries of common
// disks allow at the image's size: reserved tracks 0-6, blocks of 1 to 16 KB, directories of
// 64 to 2048 entries. Each is scored on its directory: free entries of 0xE5, statuses of
// users 0-31, 7-bit names, extent fields in range, block pointers in range, off the
// directory, not shared and no more than the entry's records need (which also tells the
// pointer width and the block size apart), labels and stamp entries where CP/M 3 puts them.
// Holes, and never-written entries before the last one in use, cost a candidate, and so (for the
// best few) do blocks of its files that read as never written. What a container records as
// missing or unreadable is no evidence either way: the entries of a directory record on such a
// sector are passed over, and a block that begins on one is not taken for never written. A
// candidate with a bad entry for every four good ones, or none good, is dropped; the scoring of one
// stops as soon as it has four bad entries and more bad than a quarter of its good ones. Before any
// of that, the first entries in use at each place a directory may begin are looked at once: a place
// whose first one is no entry, nor most of the first eight, is passed over with every candidate
// that puts its directory there without skew; and one whose entries hold four bad ones and no file
// entry by the end of a record is passed over with every candidate, skewed or not, that reads its
// directory in order through that record, since its scoring would stop there with no file. So
// bytes that are no image cost one record per place, and a place that rules out all the probed
// geometries' layouts spares working any of them out.
//
// An Amstrad PCW or Spectrum +3 disk may describe itself in its first sector (see
// amstradFormatRecord): that format is a candidate too, named as a format of the definitions or
// the table with the same layout where one has it, and of two readings of equal score it wins.
//
// Two candidates that map the same entries to the same bytes are one answer (a directory of
// 64 entries read as one of 128, a one-block file read through either pointer width): each
// entry's fingerprint holds its user, name, extent, counts and the image offsets of its
// blocks, and a candidate whose fingerprints are all among the best one's is no rival. A
// rival that scores near the best is tried on content: the caller's judge tests the files
// each finds (the checksums and CRCs of compressed files, libraries and archives), and the
// one whose files agree wins. Otherwise the image is ambiguous, and both are named, unless
// the two give the same files byte for byte (a file within the first sector of its block
// lies at the same bytes under two geometries): then they are one answer too.
//
// The directories are read from the image's first HeadSize bytes, kept in the state or handed
// over by the caller; the state, like the walk, belongs to the caller.

#include <array>
#include <cstdint>

#include "common/block_size.h"
#include "common/byte_stream.h"
#include "formats/cpmfs/disk_format.h"
#include "formats/cpmfs/disk_walk.h"

namespace cpmfs {

// In the tiny-block build the kept head is a few KiB, so that the directories of small
// images are read past it too.
constexpr std::size_t HeadSize = common::blockSize(128 * 1024, 4099);
constexpr std::size_t ReadWindowSize = common::blockSize(32 * 1024, 1024);  // past the head
constexpr std::size_t MaxCandidates = 4096;
constexpr std::size_t MaxDirectoryOffsets = 256;  // distinct places a directory is looked for
constexpr std::size_t MaxPlaceSlots = 256;        // the probe's and the table's places
constexpr std::size_t BlankCacheSize = 4096;      // block records the best candidates check

// FormatRecord: the format an Amstrad format record in the first sector describes.
enum class CandidateSource : std::uint8_t { Defined, FormatRecord, BuiltIn, Probe };

// A physical geometry the probe tries: sectors and tracks as a raw image holds them.
struct ProbeGeometry {
    const char* name;
    std::uint32_t sectorSize;
    std::uint32_t sectorsPerTrack;
    std::uint32_t tracks;  // 0: as many as the image's size takes (hard disks)
};

struct ProbeGeometries {
    const ProbeGeometry* geometries;
    std::size_t count;
};
ProbeGeometries probeGeometries();

struct DirectoryScore {
    std::uint32_t fileEntries = 0;
    std::uint32_t badEntries = 0;
    std::uint32_t otherEntries = 0;  // labels and password entries
    std::uint32_t freeEntries = 0;
    // Entries of nothing but 0xE5 before the last entry in use: a directory is filled from
    // its start (an erased entry keeps its bytes), so a candidate that begins before or
    // inside the real one, or reads its records in another order, sees them.
    std::uint32_t blankGaps = 0;
    // Blocks of files whose first record is nothing but 0xE5, never written: a candidate
    // whose blocks lie elsewhere than the disk's reads free space for them. (A record on a
    // sector the container holds as missing or unreadable is never counted: it is unknown.)
    std::uint32_t blankBlocks = 0;
    // Entries with a block pointer of 0 inside their records: a sparse file is rare, and
    // 16-bit pointers read as 8-bit ones give one in every entry of two blocks or more.
    std::uint32_t holes = 0;
    std::int32_t score = 0;
    bool eligible = false;
};

struct Candidate {
    CandidateSource source = CandidateSource::Probe;
    std::uint16_t index = 0;  // in its table
    std::uint8_t reservedTracks = 0;
    std::uint32_t blockSize = 0;
    std::uint32_t directoryEntries = 0;
    std::uint64_t directoryOffset = 0;  // of the first directory byte in the image
    std::uint32_t blockCount = 0;
    DirectoryScore score;
};

enum class ContentVerdict : std::uint8_t { Unknown, Good, Bad };

// Tests one file found under a candidate: Good when a checksum or CRC it records agrees,
// Bad when one disagrees, Unknown when it records none.
class ContentJudge {
  public:
    virtual ~ContentJudge() = default;
    virtual ContentVerdict judge(const DiskFile& file, common::RandomAccessInput& bytes) = 0;
};

struct FormatList {
    const DiskFormat* formats = nullptr;
    std::size_t count = 0;
};

enum class DetectionOutcome : std::uint8_t {
    NotAnImage,
    Found,
    Empty,      // a directory of free entries only, of a format the size names
    Ambiguous,  // `layout` and `rival` give different files and neither wins
};

struct Detection {
    DetectionOutcome outcome = DetectionOutcome::NotAnImage;
    DiskLayout layout;
    DiskLayout rival;  // Ambiguous, or the nearest rival that lost on content
    bool rivalPresent = false;
    bool byContent = false;       // the content of the files chose between two candidates
    std::uint8_t confidence = 0;  // 0-100
    DirectoryScore score;
    std::uint32_t candidatesTried = 0;
};

struct DetectionState {
    std::array<std::uint8_t, HeadSize> head;
    // The image's first headCount bytes: head, or the caller's.
    const std::uint8_t* headBytes = nullptr;
    std::size_t headCount = 0;
    std::array<std::uint8_t, ReadWindowSize> readWindow;  // the head's window on what follows
    std::array<Candidate, MaxCandidates> candidates;      // the eligible ones
    std::uint32_t candidateCount = 0;
    // Every unskewed layout tried, as one key of its directory's place, block size, entries
    // and pointer width: two geometries that give the same key read the same directory.
    std::array<std::uint64_t, MaxCandidates> tried;
    std::uint32_t triedCount = 0;
    // Each place looked at, and what its first entries say of a directory there (packed).
    std::array<std::uint64_t, MaxDirectoryOffsets> offsets;
    std::array<std::uint8_t, MaxDirectoryOffsets> placeFacts;
    // The same of the probe's and the table's places, by slot, packed and less one: 0 not
    // judged yet.
    std::array<std::uint8_t, MaxPlaceSlots> slotFacts;
    std::uint32_t offsetCount = 0;
    std::array<std::uint64_t, MaxBlocks / 64> used;  // blocks seen in the directory scored
    std::array<std::uint64_t, MaxDirectoryEntries> bestPrints;
    std::uint32_t bestPrintCount = 0;
    std::array<std::uint64_t, MaxDirectoryEntries> otherPrints;
    std::uint32_t otherPrintCount = 0;
    ImageStates* states = nullptr;  // the hint's, for the detection under way
    // A print of each file's name and bytes under the best reading and under a close rival.
    std::array<std::uint64_t, MaxDirectoryEntries> bestContent;
    std::array<std::uint64_t, MaxDirectoryEntries> otherContent;
    DiskFormat recordFormat;  // of the format record, when the image has one
    // The first records of files' blocks that the best candidates' check has read, by their
    // place in the image, and whether each is blank: those candidates mostly read the same
    // places, so each is read once. Kept only while that check is under way.
    std::array<std::uint64_t, BlankCacheSize> blankPlaces;  // place + 1; 0 for none
    std::array<bool, BlankCacheSize> blankRecords;
    bool blankCacheLive = false;
};

// The sectors a container of tracks and sectors holds (an ImageDisk or DSK image, read as a
// raw image in logical order): only candidates of that sector size and count are tried.
// 0: any, as for a raw image. `states` (may be null) tells which of them are missing or
// unreadable: a directory record on such a sector counts neither as free entries nor as bad
// ones, and a file's block on one is never taken for free space.
struct GeometryHint {
    std::uint32_t sectorSize = 0;
    std::uint32_t sectorsPerTrack = 0;
    ImageStates* states = nullptr;
};

// The first bytes of an image that its caller has read already: when they are all the image
// has or HeadSize of them, the detection reads its head from them and not from the image.
struct ImageHead {
    const std::uint8_t* bytes = nullptr;
    std::size_t count = 0;
};

// Finds the format of the raw image `image`. `defined` are the formats of a definitions file,
// tried before the table; `judge` (may be null) breaks ties on content, walking with `walk`.
Detection detectFormat(DetectionState& state, common::RandomAccessInput& image, FormatList defined,
                       ContentJudge* judge, DiskWalk& walk, GeometryHint hint = {},
                       ImageHead head = {});

// The score of the directory of `layout` in `image`.
DirectoryScore scoreDirectory(DetectionState& state, common::RandomAccessInput& image,
                              const DiskLayout& layout);

// Whether a scoring of the directory of `layout` in the raw image `image` stops on its first
// records with four bad entries and no file entry, as the detection tells from the entries at
// the place of the directory before scoring any layout there.
bool scoringStopsAtPlace(DetectionState& state, common::RandomAccessInput& image,
                         const DiskLayout& layout);

// A name for a probed layout, such as "probe-512x9x40-off1-1k-64".
void probeName(const DiskLayout& layout, std::array<char, FormatNameSize>& name);

}  // namespace cpmfs

#pragma once

// The walk of a disk's files. openDisk reads the directory once into the walk's own storage,
// sorts the file entries by user, name and extent, and marks each block with the one file
// that uses it; nextFile then yields one file at a time, in that order, with what its entries
// say of it and what is wrong with it. A file's bytes are read through a DiskFileInput: a
// random-access view that maps each offset of the file to its extent's entry, the block
// pointer and the record's sector, and reads from the sectors where they lie; nothing of the
// image is copied beyond one directory.
//
// Erased files, when the walk is asked for them: entries of status 0xE5 that still hold a
// name and extent fields in range, grouped by name (their user is lost), yielded after the
// live files; one with a block that a live file uses, or a pointer out of range, is gone
// and passed over, and one whose extents do not join up, or that shares a block with another
// erased file, comes with a lower confidence.
//
// DateStamper stamps: a file !!!TIME&.DAT that is the first entry and holds, in the first data
// blocks, 16 bytes for each directory entry (see directory.h) gives each file the create,
// access and modify stamps of its first entry, where the directory's own stamp entries gave
// none. A stamp file out of its place, too short, split, unreadable or with a record whose
// letters or sum are wrong is passed over whole, and the summary says why.
//
// One logical extent per entry: some systems fill an entry with one 16 KB extent only,
// whatever the extent mask allows. Where X still counts logical extents (0, 1, 2 ...), each
// entry is told by its pointers (see entryStart). Where X steps by EXM + 1 (0, 2, 4 ... with
// EXM 1), a file whose entries all do so, each but the last full and holding one extent's
// blocks and no more, is read with entry k as extent k; anything else that leaves a logical
// extent unmapped below the file's last is an extent missing.
//
// Holes: a pointer of 0 inside the records a file has reads as zeros. Damage spoils only the
// file it touches: a block past DSM or on the directory, a block two files (or two places of
// one file) share, an extent that no entry maps below the file's last, two entries of the
// same extent, and a sector the image lacks or holds as unreadable. Storage is fixed, the
// sort and the walk iterate, and every count read from the disk is bounded by the layout.

#include <array>
#include <cstdint>

#include "common/byte_stream.h"
#include "formats/cpmfs/directory.h"
#include "formats/cpmfs/disk_format.h"
#include "formats/cpmfs/sectors.h"

namespace cpmfs {

enum class FileDamage : std::uint8_t {
    None,
    BlockOutOfRange,  // damageBlock: the pointer's value
    BlockOnDirectory,
    BlockShared,    // damageBlock: the block another file (or another extent) uses too
    ExtentMissing,  // damageExtent: the first logical extent no entry maps
    ExtentTwice,    // damageExtent: mapped by two entries
    SectorMissing,  // damageSector: the first sector of its data that the image lacks
    SectorBad,      // damageSector: recorded as unreadable
};

struct DiskFile {
    std::uint8_t user = 0;
    std::array<char, FileNameSize> name{};  // NAME.EXT, bit 7 cleared
    std::uint8_t attributes = 0;            // ReadOnly, System, Archived, F1-F4
    std::uint64_t size = 0;                 // bytes
    std::uint32_t records = 0;
    std::uint32_t entryCount = 0;  // its directory entries
    bool holes = false;            // some of its records read as zeros from no block
    bool byteCountUsed = false;    // the last record's byte count made the size exact
    Stamp created;                 // from its stamp entry, when there is one
    Stamp updated;
    Stamp accessed;
    FileDamage damage = FileDamage::None;
    std::uint32_t damageBlock = 0;
    std::uint32_t damageExtent = 0;
    SectorPlace damageSector;
    // Sectors of its data recorded with a deleted-data mark, which are data as any other; the
    // first one's place and block.
    std::uint32_t deletedSectors = 0;
    SectorPlace deletedSector;
    std::uint32_t deletedBlock = 0;
    bool erased = false;            // of erased entries; user is then 0
    std::uint8_t confidence = 100;  // an erased file's: that its bytes are still its own
    std::uint32_t firstSorted = 0;  // its entries in DiskWalk::sorted
    // Written one logical extent per entry with X stepping by EXM + 1: its k-th entry maps
    // logical extent k.
    bool steppedExtents = false;
};

struct DirectorySummary {
    std::uint32_t fileEntries = 0;
    std::uint32_t freeEntries = 0;
    std::uint32_t badEntries = 0;  // of bytes that are no entry
    std::uint32_t passwordEntries = 0;
    std::uint32_t stampEntries = 0;
    std::uint32_t erasedEntries = 0;  // erased entries that still read as a file's
    std::uint32_t files = 0;
    bool directoryCut = false;  // part of the directory lies past the image's end
    DiskLabel label;
    bool dateStamper = false;  // the files' DateStamper stamps are read
    // A stamp file that is there but passed over: why, in words; null when none is.
    const char* dateStamperNote = nullptr;
};

// One walk: the caller owns it (one per job), and it holds the directory of the largest
// layout. `sorted` holds the index of each file entry, sorted; `owner` the group (file, from
// 1) of each block; `groupDamage` what spoils each group. The tables have no start values:
// openDisk writes the part of each that the layout uses, so a walk of a floppy touches a
// floppy's worth of them, and a workspace that holds a walk costs nothing until it walks.
struct DiskWalk {
    bool withErased = false;  // set before openDisk: erased files are yielded too
    DiskLayout layout;
    SectorSource* sectors = nullptr;
    DirectorySummary summary;
    std::array<std::uint8_t, MaxDirectoryEntries * EntrySize> directory;
    std::array<std::uint16_t, MaxDirectoryEntries> sorted;
    std::uint32_t sortedCount = 0;
    std::uint32_t liveCount = 0;   // sorted[0, liveCount) live entries, then erased ones
    std::uint32_t nextSorted = 0;  // the walk's place in `sorted`
    std::uint32_t nextGroup = 0;   // the group of the last file yielded
    std::array<std::uint16_t, MaxBlocks> owner;
    struct GroupDamage {
        // Set whole (to {}: no damage, nothing shared) as each group is made.
        FileDamage damage;
        std::uint32_t block;
        bool sharedWithLive;    // an erased group: a live file uses one of its blocks
        bool sharedWithErased;  // an erased group: another erased one does
        bool stepped;           // one logical extent per entry, X stepping by EXM + 1
    };
    std::array<GroupDamage, MaxDirectoryEntries + 1> groupDamage;
    std::uint32_t groupCount = 0;
    std::uint32_t firstErasedGroup = 0;  // groups from here on are erased files'
    std::array<std::uint8_t, RecordSize> record;
    // The DateStamper stamp file's records, when summary.dateStamper: the first is record
    // stampRecord of the file system; stampCached the one held in stampBytes, or none.
    std::uint64_t stampRecord = 0;
    std::uint32_t stampRecords = 0;
    std::uint64_t stampCached = 0;
    bool stampHeld = false;
    std::array<std::uint8_t, RecordSize> stampBytes;
};

// Reads the directory of `layout` from `sectors` (which must outlive the walk's use) and
// prepares the walk. False when the layout exceeds the walk's storage.
bool openDisk(DiskWalk& walk, const DiskLayout& layout, SectorSource& sectors);

// The next file, false after the last.
bool nextFile(DiskWalk& walk, DiskFile& file);

// Told, while a file is salvaged, of each stretch of its bytes that is not what the disk holds.
class SalvageNotes {
  public:
    virtual ~SalvageNotes() = default;
    // `count` bytes from `offset` of the file lie on a sector missing or unreadable; `filled`
    // of them are 0xE5 for nothing the image holds, the others what it holds of a sector read
    // with a data error.
    virtual void unsound(std::uint64_t offset, std::uint32_t count, std::uint32_t filled) = 0;
};

// The file's bytes, read where they lie. A read that meets a missing or unreadable sector, or
// an extent no entry maps, gives what it has and fails (the file's damage already says so);
// holes read as zeros. Salvaging, with `notes`, a missing or unreadable sector does not fail
// the read: its bytes are given as the sectors give them (0xE5 where the image holds none)
// and told to the notes, sector by sector. The walk is only read: several threads may read
// files of one walk at once, each through sectors of its own, while nothing changes the
// walk's directory.
class DiskFileInput : public common::RandomAccessInput {
  public:
    DiskFileInput(const DiskWalk& walk, const DiskFile& file, SalvageNotes* notes = nullptr)
        : walk_(walk), sectors_(*walk.sectors), file_(file), notes_(notes) {}
    DiskFileInput(const DiskWalk& walk, SectorSource& sectors, const DiskFile& file,
                  SalvageNotes* notes = nullptr)
        : walk_(walk), sectors_(sectors), file_(file), notes_(notes) {}
    std::uint64_t size() const override { return file_.size; }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) override;
    bool failed() const override { return failed_; }

  private:
    const DiskWalk& walk_;
    SectorSource& sectors_;
    DiskFile file_;
    SalvageNotes* notes_;
    bool failed_ = false;
};

// The 32 bytes of directory entry `index`.
inline const std::uint8_t* entryBytes(const DiskWalk& walk, std::uint32_t index) {
    return walk.directory.data() + std::size_t{index} * EntrySize;
}

const char* damageText(FileDamage damage);

}  // namespace cpmfs

#pragma once

// A CP/M disk image builder for the tests; never installed. It lays out a raw image of any
// geometry (E5 throughout, as formatted), writes files into it block after block with the
// directory entries a CP/M 2.2 or 3 system writes for them, and lets a test set any byte of
// any entry afterwards: erased files, holes, out-of-range and shared blocks, missing extents,
// labels, stamp entries and password entries, and images that two formats can read. It keeps
// its own arithmetic of skew, extents and pointers rather than the reader's.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace diskbuild {

using Bytes = std::vector<std::uint8_t>;

struct Geometry {
    std::uint32_t sectorSize = 128;
    std::uint32_t sectorsPerTrack = 26;
    std::uint32_t tracks = 77;
    std::uint32_t blockSize = 1024;
    std::uint32_t directoryEntries = 64;
    std::uint32_t reservedTracks = 2;
    std::vector<std::uint32_t> skew;  // physical sector of each logical one; empty: none
    std::uint32_t imageOffset = 0;    // bytes of header before the first track
};

// The PCW 180K disk: 40 tracks of 9 sectors of 512 bytes, one reserved, 1 KB blocks, 64
// directory entries.
inline Geometry pcw180() {
    return {.sectorSize = 512,
            .sectorsPerTrack = 9,
            .tracks = 40,
            .blockSize = 1024,
            .directoryEntries = 64,
            .reservedTracks = 1,
            .skew = {},
            .imageOffset = 0};
}

struct Stamp {
    std::uint16_t day = 0;  // 1 is 1 January 1978
    std::uint8_t hour = 0;  // written as BCD
    std::uint8_t minute = 0;
};

// A DateStamper date: year (full), month, day, hour, minute, written as BCD YY MM DD HH MM.
struct DateStamp {
    std::uint16_t year = 1985;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
};

struct File {
    std::uint8_t user = 0;
    std::string name = "FILE";  // up to 8 characters
    std::string type = "DAT";   // up to 3
    Bytes data;
    bool readOnly = false;
    bool system = false;
    bool archived = false;
    bool byteCount = true;             // the last record's byte count in S1
    std::vector<std::uint32_t> holes;  // blocks of the file (0-based) left unallocated
    std::optional<Stamp> created;      // written into the stamp entry after its first entry
    std::optional<Stamp> updated;
    // One logical extent per entry, whatever the extent mask allows, as some systems write:
    // entry k maps 16 KB from slot 0 on; its X is k, or k * extentStep when extentStep is
    // set (X then steps by the entries an extent mask would give).
    bool oneExtentPerEntry = false;
    std::uint32_t extentStep = 0;
    // DateStamper stamps (create, access, modify) in the stamp file, when the disk has one.
    std::optional<DateStamp> dsCreated;
    std::optional<DateStamp> dsAccessed;
    std::optional<DateStamp> dsModified;
};

struct Placed {
    std::vector<std::uint32_t> entries;  // directory indices, in extent order
    std::vector<std::uint32_t> blocks;   // block numbers, 0 for a hole
};

class DiskBuilder {
  public:
    explicit DiskBuilder(Geometry geometry);
    // Over an image made before (another geometry's, to lay a second file system over it).
    DiskBuilder(Geometry geometry, const Bytes& image);

    // The pointer width, the extent mask and DSM + 1, by the builder's own arithmetic.
    bool widePointers() const { return blockCount_ > 256; }
    std::uint32_t extentMask() const;
    std::uint32_t blockCount() const { return blockCount_; }
    std::uint32_t directoryBlocks() const;

    // Writes the file into the next free blocks and directory entries (stamp slots left out
    // when stamp entries are on).
    Placed addFile(const File& file);

    // Every fourth entry a stamp entry (0x21), as the directory is initialised for stamps.
    void useStampEntries();
    // A DateStamper stamp file, !!!TIME&.DAT, as the first entry and in the first data
    // blocks: 16 bytes for each directory entry, the magic letters and each record's checksum
    // in place. Files added afterwards get their DateStamper stamps written into it.
    void useDateStamper();
    // The offset in the image of the stamp file's 16 bytes for entry `index`.
    std::uint8_t* dateStamperSlot(std::uint32_t index);
    // Sets each record's checksum of the stamp file again (after a test changed its bytes).
    void sealDateStamper();
    void addLabel(const std::string& name, std::uint8_t mode, Stamp created = {},
                  Stamp updated = {});
    // A password entry for a file of user `user`.
    void addPasswordEntry(std::uint8_t user, const std::string& name, const std::string& type,
                          std::uint8_t mode);

    // The 32 bytes of entry `index`, to change.
    std::uint8_t* entry(std::uint32_t index);
    // Bytes of data record `record` of the file system (block * records per block + n).
    std::uint8_t* record(std::uint64_t record);
    std::uint8_t* block(std::uint32_t block) {
        return record(std::uint64_t{block} * (geometry_.blockSize / 128));
    }
    // Allocates the next free block without writing an entry.
    std::uint32_t takeBlock() { return nextBlock_++; }
    // Files written from here on start at block `block`.
    void startAt(std::uint32_t block) { nextBlock_ = block; }
    std::uint32_t takeEntry();

    // The image, cut to `size` bytes when given.
    Bytes image(std::optional<std::size_t> size = std::nullopt) const;

  private:
    Geometry geometry_;
    Bytes image_;
    std::uint32_t blockCount_ = 0;
    std::uint32_t nextBlock_ = 0;
    std::uint32_t nextEntry_ = 0;
    bool stamps_ = false;
    std::uint32_t dateStamperBlock_ = 0;  // 0: no stamp file
};

// The skew table of "each next logical sector `skew` on, an occupied slot moves up one".
std::vector<std::uint32_t> skewTable(std::uint32_t sectors, std::uint32_t skew);

}  // namespace diskbuild

#pragma once

// The directory: 32-byte entries in the directory's blocks, read as records in the file
// system's order. Each entry:
//
//   0       status: 0-15 a file of that user; 16-31 a file of users 16-31 (CP/M 2.2 and its
//           successors), or under CP/M 3 with a label the password entry of user status-16;
//           0x20 the disk label; 0x21 date stamps for the three entries before it; 0xE5 free
//   1-11    name and type, 7-bit, blank-padded; bit 7 of type bytes 1-3 is read-only, system,
//           archived, of name bytes 1-4 attributes of the user's own
//   12      EX, the low 5 bits of the extent number; 14 S2, its high bits: X = S2 * 32 + EX
//   13      S1, the bytes used of the last record (1-127; 0: all 128)
//   15      RC, records in the entry's last logical extent, 0-128
//   16-31   block pointers: 16 of 8 bits, or 8 of 16 bits low byte first when DSM >= 256;
//           0 is no block (block 0 holds the directory)
//
// An entry maps blocks for logical extents X - (X & EXM) up to X, 16 KB each; the file's
// records are X * 128 + RC of its entry with the highest X, the extents before counting full.
//
// A label (0x20): name at 1-11, mode at 12 (bit 6 stamps on access, bit 5 on update, bit 4
// on create, bit 7 passwords), creation and update stamps at 24 and 28. A stamp entry
// (0x21) stands at every fourth place (index 4k + 3) and holds three 10-byte fields at 1, 11,
// 21 for the entries 4k, 4k + 1, 4k + 2: a create-or-access stamp, an update stamp, the
// password mode. A stamp is a 16-bit day count (day 1 is 1 January 1978), the hour and the
// minute in BCD; day 0 (or 0xE5E5, never written) is no stamp.

#include <array>
#include <cstdint>

#include "formats/cpmfs/disk_format.h"

namespace cpmfs {

constexpr std::uint8_t MaxUser = 31;
constexpr std::uint8_t PasswordBase = 0x10;
constexpr std::uint8_t LabelStatus = 0x20;
constexpr std::uint8_t StampStatus = 0x21;
constexpr std::uint8_t FreeStatus = FreeByte;
constexpr std::uint8_t MaxExtentLow = 31;
constexpr std::uint8_t MaxExtentHigh = 63;
constexpr std::uint8_t FullRecordCount = 128;
constexpr std::size_t NameBytes = 11;     // name and type as the entry holds them
constexpr std::size_t FileNameSize = 13;  // NAME.EXT and its NUL
constexpr std::uint32_t StampsPerEntry = 3;
constexpr std::uint32_t StampFieldSize = 10;
constexpr std::uint8_t LabelStampsAccess = 0x40;
constexpr std::uint8_t LabelStampsUpdate = 0x20;
constexpr std::uint8_t LabelStampsCreate = 0x10;
constexpr std::uint8_t LabelPasswords = 0x80;

// Attribute bits of a file.
constexpr std::uint8_t ReadOnly = 0x01;  // bit 7 of the first type byte
constexpr std::uint8_t System = 0x02;    // of the second
constexpr std::uint8_t Archived = 0x04;  // of the third
// Bits 4-7: the name's first four bytes' bit 7 (F1 to F4), attributes of the user's own.
constexpr std::uint8_t UserAttributeShift = 4;

enum class EntryKind : std::uint8_t {
    Free,
    File,
    Password,
    Label,
    Stamps,
    Bad,  // bytes that are no entry: an unknown status, a name of control bytes, fields out
          // of range, a stamp entry out of its place
};

// A file entry's fields as read; pointers past pointersPerEntry are 0.
struct FileEntry {
    std::uint8_t user = 0;
    std::array<std::uint8_t, NameBytes> name{};  // bit 7 cleared
    std::uint8_t attributes = 0;
    std::uint32_t extent = 0;  // X
    std::uint8_t byteCount = 0;
    std::uint8_t recordCount = 0;
    std::array<std::uint16_t, 16> pointers{};
};

enum class PointerCheck : std::uint8_t {
    Ok,
    OutOfRange,   // past DSM
    Directory,    // on a block of the directory
    PastRecords,  // a block beyond those the entry's records need
};

struct Stamp {
    std::uint16_t day = 0;  // 1 is 1 January 1978; 0 none
    std::uint8_t hour = 0;  // 0-23
    std::uint8_t minute = 0;
};

struct DiskLabel {
    bool present = false;
    std::array<char, FileNameSize> name{};  // its 11 bytes, trailing blanks dropped
    std::uint8_t mode = 0;
    Stamp created;
    Stamp updated;
};

// What kind of entry the 32 bytes at `bytes` are, at place `index` of the directory.
// `passwordEntries`: statuses 16-31 are password entries (CP/M 3 with a label), not files.
EntryKind kindOf(const std::uint8_t* bytes, std::uint32_t index, bool passwordEntries);

// The fields of a file entry (one kindOf called File).
FileEntry fileEntryOf(const std::uint8_t* bytes, const DiskLayout& layout);

// The first logical extent the entry maps, its first block pointer's: X - (X & EXM), as a
// CP/M 2.2 or 3 system fills an entry. Some systems write one logical extent per entry
// whatever the mask allows, its blocks from the first pointer on, and X still counts the
// file's logical extents: such an entry has (X & EXM) > 0 yet no block past those its RC
// records need, so that read the usual way its last record would lie in a hole (which no
// system writes). Then it maps extent X alone.
std::uint32_t entryStart(const FileEntry& entry, const DiskLayout& layout);

// Records the entry maps: the full extents from entryStart to X, and RC.
std::uint32_t entryRecords(const FileEntry& entry, const DiskLayout& layout);

// The check of pointer `slot` of `entry`.
PointerCheck checkPointer(const FileEntry& entry, std::uint32_t slot, const DiskLayout& layout);

// NAME.EXT of 11 name bytes (bit 7 already cleared): blanks dropped, no dot for a blank type.
void fileNameOf(const std::array<std::uint8_t, NameBytes>& name,
                std::array<char, FileNameSize>& text);

// A stamp of 4 bytes; day 0 or 0xE5E5 reads as none, and so do hour and minute that are not
// BCD of a time of day.
Stamp stampOf(const std::uint8_t* bytes);

DiskLabel labelOf(const std::uint8_t* bytes);

// DateStamper keeps its stamps in a file of its own, !!!TIME&.DAT: the disk's first directory
// entry, in the first data blocks, 16 bytes for each directory entry (half the directory's
// bytes). The 16 bytes of entry i: create, access and modify dates of 5 bytes each, BCD
// YY MM DD HH MM (YY below 70 is 20YY), then one byte: in the first seven of each record's
// eight the letters "!!!TIME", in the eighth the sum (mod 256) of the record's other 127
// bytes. An hour with bit 7 set is a relative count of a system without a clock, not a time.
constexpr std::array<std::uint8_t, NameBytes> DateStamperName = {'!', '!', '!', 'T', 'I', 'M',
                                                                 'E', '&', 'D', 'A', 'T'};
constexpr std::uint32_t DateStamperSlot = 16;
constexpr std::uint32_t DateStamperDateSize = 5;

// Whether the 128 bytes of a record of the stamp file have their letters and their sum.
bool dateStamperRecordSound(const std::uint8_t* record);

// A DateStamper date of 5 bytes as a stamp; none for zeros, a relative count, or bytes that
// are no BCD date from 1978 on.
Stamp dateStamperStampOf(const std::uint8_t* bytes);

}  // namespace cpmfs

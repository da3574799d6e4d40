/*
 * Decodes a library's directory from a random-access input, locates members and checks CRCs.
 * readDirectory comes first: it accepts or rejects the input and sets the entryCount that bounds
 * the index given to readEntry. The LibraryEntry that readEntry fills then goes to memberExtent
 * for its byte range or to testMemberCrc for its check. Both CRC checks run through crcOfStretch,
 * which overwrites the block in LibraryReader, so two threads must not share one reader.
 */
#include "formats/lbr/library.h"

#include <algorithm>
#include <cstring>

namespace lbr {

namespace {

constexpr std::uint16_t CrcPolynomial = 0x1021;
static_assert(CrcBlockSize >= CrcOffset + 2, "the CRC field must lie in the first block");

// The CRC of each byte value alone, so that the CRC advances a byte at a time.
constexpr std::array<std::uint16_t, 256> makeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        // The byte starts in the top half because bits leave from the high end. For value 1, seven
        // shifts turn 0x0100 into 0x8000, and the eighth pushes that bit out and leaves 0x1021.
        auto crc = static_cast<std::uint16_t>(value << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ CrcPolynomial
                                                                 : crc << 1);
        }
        table[value] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> crcTable = makeCrcTable();
static_assert(crcTable[1] == CrcPolynomial);

std::uint16_t word(const std::uint8_t* bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// CRC of `length` bytes from `offset`; false when they cannot all be read. With
// `zeroCrcField` the bytes CrcOffset and CrcOffset + 1 of the stretch read as zero.
bool crcOfStretch(LibraryReader& reader, common::RandomAccessInput& input, std::uint64_t offset,
                  std::uint64_t length, bool zeroCrcField, std::uint16_t& crc) {
    crc = 0;
    std::uint64_t done = 0;
    // A length of zero skips the loop and succeeds with a CRC of 0.
    while (done < length) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(length - done, CrcBlockSize));
        // A short read fails the whole stretch; crc then covers just the blocks before it and must
        // not be used.
        if (input.readAt(offset + done, reader.block.data(), wanted) != wanted) {
            return false;
        }
        // The field is cleared in the buffer, not in the input, and must be cleared before the
        // block is summed. Later blocks keep their bytes at the same position.
        if (zeroCrcField && done == 0) {
            reader.block[CrcOffset] = 0;
            reader.block[CrcOffset + 1] = 0;
        }
        crc = updateCrc(crc, reader.block.data(), wanted);
        done += wanted;
    }
    return true;
}

}  // namespace

std::uint16_t updateCrc(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // The index stays within 0 to 255, as the shifted 16-bit CRC and the byte each fit in 8
        // bits. Passing the result back in continues the sum, so the block size does not affect
        // it.
        crc = static_cast<std::uint16_t>((crc << 8) ^ crcTable[(crc >> 8) ^ bytes[i]]);
    }
    return crc;
}

LibraryEntry entryOf(const std::uint8_t* bytes, std::uint32_t index) {
    LibraryEntry entry;
    entry.index = index;
    entry.statusByte = bytes[0];
    entry.status = bytes[0] == ActiveStatus   ? EntryStatus::Active
                   : bytes[0] == UnusedStatus ? EntryStatus::Unused
                                              : EntryStatus::Deleted;
    std::size_t length = 0;
    // Blanks are dropped wherever they stand, so "README  TXT" becomes "README.TXT". At most 8 + 1
    // + 3 characters are stored, which leaves the last place in name for the NUL.
    for (std::size_t i = 1; i <= EntryNameSize + EntryExtensionSize; ++i) {
        const auto c = static_cast<char>(bytes[i] & 0x7F);
        if (i == EntryNameSize + 1) {
            // The dot, when the extension holds anything but blanks.
            bool blankExtension = true;
            for (std::size_t e = i; e <= EntryNameSize + EntryExtensionSize; ++e) {
                const auto x = bytes[e] & 0x7F;
                blankExtension = blankExtension && (x == ' ' || x == 0);
            }
            if (!blankExtension) {
                entry.name[length++] = '.';
            }
        }
        if (c != ' ' && c != '\0') {
            entry.name[length++] = c;
        }
    }
    entry.name[length] = '\0';
    entry.firstSector = word(bytes, 12);
    entry.sectorCount = word(bytes, 14);
    entry.crc = word(bytes, CrcOffset);
    entry.createdDate = word(bytes, 18);
    entry.changedDate = word(bytes, 20);
    entry.createdTime = word(bytes, 22);
    entry.changedTime = word(bytes, 24);
    entry.padCount = bytes[26];
    return entry;
}

bool isLibraryStart(const std::uint8_t* start, std::size_t count) {
    // entryOf takes no count and reads up to byte 26, so the size is checked before it is called.
    if (count < EntrySize) {
        return false;
    }
    const LibraryEntry entry = entryOf(start, 0);
    // The name bytes as written, bit 7 cleared: eleven blanks, or "********DIR".
    char name[EntryNameSize + EntryExtensionSize + 1];
    for (std::size_t i = 0; i < EntryNameSize + EntryExtensionSize; ++i) {
        name[i] = static_cast<char>(start[1 + i] & 0x7F);
    }
    name[EntryNameSize + EntryExtensionSize] = '\0';
    // The comparison uses the padded bytes because entryOf has already dropped blanks from its
    // name. A name padded with NULs ends early here and matches neither form.
    const bool directoryName =
        std::strcmp(name, "           ") == 0 || std::strcmp(name, "********DIR") == 0;
    return entry.statusByte == ActiveStatus && directoryName && entry.firstSector == 0 &&
           entry.sectorCount >= 1;
}

bool readDirectory(LibraryReader& reader, common::RandomAccessInput& input,
                   LibraryDirectory& directory) {
    directory = LibraryDirectory{};
    const std::uint64_t size = input.size();
    std::uint8_t first[EntrySize];
    if (input.readAt(0, first, EntrySize) != EntrySize || !isLibraryStart(first, EntrySize)) {
        return false;
    }
    const LibraryEntry own = entryOf(first, 0);
    directory.sectors = own.sectorCount;
    directory.storedCrc = own.crc;
    const std::uint64_t length = std::uint64_t{own.sectorCount} * SectorSize;
    directory.cut = length > size;
    // A directory of 2 sectors is 256 bytes; in a file of 200 bytes it is cut and 200 / 32 gives 6
    // whole entries.
    directory.entryCount = static_cast<std::uint32_t>(std::min(length, size) / EntrySize);
    std::uint16_t crc = 0;
    // The sum is taken before the stored CRC is looked at, so a directory that cannot be read
    // gives NotReached even when its stored CRC is 0.
    if (directory.cut || !crcOfStretch(reader, input, 0, length, true, crc)) {
        directory.crc = common::ChecksumState::NotReached;
    } else if (directory.storedCrc == 0) {
        directory.crc = common::ChecksumState::Absent;
    } else {
        directory.crc =
            crc == directory.storedCrc ? common::ChecksumState::Ok : common::ChecksumState::Bad;
    }
    return true;
}

bool readEntry(common::RandomAccessInput& input, std::uint32_t index, LibraryEntry& entry) {
    std::uint8_t bytes[EntrySize];
    // The index is widened before multiplying so that a large one cannot wrap. On failure the
    // caller's entry is left unchanged.
    if (input.readAt(std::uint64_t{index} * EntrySize, bytes, EntrySize) != EntrySize) {
        return false;
    }
    entry = entryOf(bytes, index);
    return true;
}

MemberExtent memberExtent(const LibraryEntry& entry, std::uint64_t size) {
    MemberExtent extent;
    extent.offset = std::uint64_t{entry.firstSector} * SectorSize;
    const std::uint64_t whole = std::uint64_t{entry.sectorCount} * SectorSize;
    // A pad count of a whole sector or more cannot be right; the sectors are taken whole.
    const std::uint64_t pad =
        entry.sectorCount > 0 && entry.padCount < SectorSize ? entry.padCount : 0;
    extent.length = whole - pad;
    // Testing the offset first keeps size - offset from wrapping. First sector 4, 3 sectors and
    // pad 28 give offset 512 and length 356; in a file of 800 bytes, 288 are inside.
    extent.inside = extent.offset >= size ? 0 : std::min(extent.length, size - extent.offset);
    return extent;
}

common::ChecksumState testMemberCrc(LibraryReader& reader, common::RandomAccessInput& input,
                                    const LibraryEntry& entry) {
    const std::uint64_t size = input.size();
    const std::uint64_t offset = std::uint64_t{entry.firstSector} * SectorSize;
    // The sum runs over whole sectors, padding included, unlike the length from memberExtent.
    const std::uint64_t length = std::uint64_t{entry.sectorCount} * SectorSize;
    if (entry.crc == 0) {
        return common::ChecksumState::Absent;
    }
    std::uint16_t crc = 0;
    // Both terms come from 16-bit sector numbers, so their 64-bit sum cannot overflow.
    if (offset + length > size || !crcOfStretch(reader, input, offset, length, false, crc)) {
        return common::ChecksumState::NotReached;
    }
    return crc == entry.crc ? common::ChecksumState::Ok : common::ChecksumState::Bad;
}

}  // namespace lbr

/*
 * Lays out a library in one buffer. The directory is sized first and filled with unused entries,
 * then its own entry is written. Each member next appends its padded sectors and fills in its
 * entry by offset. The directory's CRC comes last because it covers all those entries.
 */
#include "tools/lbr/lbr_builder.h"

namespace lbrbuild {

namespace {

// Overwrites two bytes in place, low byte first; both must already exist.
void putWord(Bytes& out, std::size_t at, std::uint16_t word) {
    out[at] = static_cast<std::uint8_t>(word & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(word >> 8);
}

// Shorter names are padded with blanks and longer ones cut, so just `width` bytes change.
void putName(Bytes& out, std::size_t at, const std::string& name, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out[at + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : std::uint8_t{' '};
    }
}

// Rounds up: 0 bytes take no sector, 128 take one, 129 take two.
std::size_t sectorsOf(std::size_t size) {
    return (size + SectorSize - 1) / SectorSize;
}

}  // namespace

// Each byte enters at the high end and leaves by left shifts, with the cast dropping the bit
// shifted out. The single byte 0x01 gives 0x1021.
std::uint16_t crc16(const Bytes& bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) {
        crc = static_cast<std::uint16_t>(crc ^ (b << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

Bytes libraryFile(const std::vector<Member>& members, const LibraryOptions& options) {
    // The added 1 is the directory's own entry: three members fit in one sector, four need two.
    const std::size_t directorySectors =
        options.directorySectors.value_or(sectorsOf((members.size() + 1) * EntrySize));
    // A directory recorded as no sectors long still gets one, to hold its own entry.
    const std::size_t writtenSectors = directorySectors > 0 ? directorySectors : 1;
    Bytes file(writtenSectors * SectorSize, 0);
    for (std::size_t at = 0; at < file.size(); at += EntrySize) {
        file[at] = 0xFF;  // unused
        putName(file, at + 1, "", 11);
    }
    // The directory's own entry.
    file[0] = 0x00;
    putName(file, 1, options.starredName ? "********" : "", 8);
    putName(file, 9, options.starredName ? "DIR" : "", 3);
    putWord(file, 12, 0);
    // Records the length asked for, which may be 0 although one sector is written.
    putWord(file, 14, static_cast<std::uint16_t>(directorySectors));
    file[26] = options.directoryPadCount;

    for (std::size_t m = 0; m < members.size(); ++m) {
        const Member& member = members[m];
        // The file is whole sectors at this point, so the division is exact. A member that is not
        // placed gets the number where the next data would go.
        const std::size_t first = file.size() / SectorSize;
        Bytes sectors = member.data;
        const std::size_t count = sectorsOf(sectors.size());
        sectors.resize(count * SectorSize, member.padByte);
        if (member.placed) {
            file.insert(file.end(), sectors.begin(), sectors.end());
        }
        const std::size_t at = (m + 1) * EntrySize;
        // With directorySectors set to 1, the fourth member would start at byte 128 and is left
        // out.
        if (at + EntrySize > writtenSectors * SectorSize) {
            continue;  // no room in the directory: the data alone is written
        }
        file[at] = member.status;
        putName(file, at + 1, member.name, 8);
        putName(file, at + 9, member.extension, 3);
        putWord(file, at + 12, member.firstSector.value_or(static_cast<std::uint16_t>(first)));
        putWord(file, at + 14, member.sectorCount.value_or(static_cast<std::uint16_t>(count)));
        // The CRC covers the padding too, so padByte affects it.
        putWord(file, at + 16, member.crc.value_or(crc16(sectors)));
        putWord(file, at + 18, member.createdDate);
        putWord(file, at + 20, member.changedDate);
        putWord(file, at + 22, member.createdTime);
        putWord(file, at + 24, member.changedTime);
        // Six bytes of data in one sector give a pad count of 122.
        file[at + 26] = member.padCount.value_or(
            static_cast<std::uint8_t>(count * SectorSize - member.data.size()));
    }
    // The directory's CRC, over its sectors with its own CRC field read as zero.
    const Bytes directory(file.begin(),
                          file.begin() + static_cast<std::ptrdiff_t>(writtenSectors * SectorSize));
    // Bytes 16 and 17 are still zero from the buffer's creation, as the CRC needs.
    putWord(file, 16, options.directoryCrc.value_or(crc16(directory)));
    return file;
}

}  // namespace lbrbuild

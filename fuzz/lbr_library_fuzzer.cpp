// The bytes are one library, read as cpmx reads one: the directory's own entry and its CRC,
// then every entry of the directory, each active member's extent and CRC, and then the walk
// of its members. What the reader gives is checked against the bytes: entries only inside the
// directory and the file, names of 7-bit characters with no blank, extents whose bytes inside
// the file lie inside it; the walk gives every deleted and active entry once, in order, each
// member's bytes readable to their end and no further.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/lbr/library.h"
#include "formats/lbr/library_walk.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (lbr::isLibraryStart(data, size)) {
        check(size >= lbr::EntrySize && data[0] == 0 && data[12] == 0 && data[13] == 0 &&
              (data[14] | data[15]) != 0);
    }
    common::MemoryInput input(data, size);
    static lbr::LibraryReader reader;
    lbr::LibraryDirectory directory;
    if (lbr::readDirectory(reader, input, directory)) {
        check(directory.sectors >= 1);
        check(std::uint64_t{directory.entryCount} * lbr::EntrySize <= size);
        check(directory.entryCount <= std::uint32_t{directory.sectors} * lbr::EntriesPerSector);
        check(directory.cut == (std::uint64_t{directory.sectors} * lbr::SectorSize > size));
        std::uint32_t given = 0;  // entries the walk is to give
        for (std::uint32_t index = 1; index < directory.entryCount; ++index) {
            lbr::LibraryEntry entry;
            check(lbr::readEntry(input, index, entry));
            const std::size_t length = std::strlen(entry.name.data());
            check(length < lbr::MemberNameSize);
            for (std::size_t i = 0; i < length; ++i) {
                const auto c = static_cast<unsigned char>(entry.name[i]);
                check(c < 0x80 && c != ' ');
            }
            given += entry.status != lbr::EntryStatus::Unused ? 1 : 0;
            if (entry.status != lbr::EntryStatus::Active) {
                continue;
            }
            const lbr::MemberExtent extent = lbr::memberExtent(entry, size);
            check(extent.inside <= extent.length);
            check(extent.inside == 0 || extent.offset + extent.inside <= size);
            check(extent.length <= std::uint64_t{entry.sectorCount} * lbr::SectorSize);
            const common::ChecksumState crc = lbr::testMemberCrc(reader, input, entry);
            check(crc != common::ChecksumState::Absent || entry.crc == 0);
        }
        lbr::LibraryWalk walk;
        check(lbr::startWalk(walk, reader, input));
        common::WalkedMember member;
        std::uint32_t previous = 0;
        while (lbr::nextMember(walk, reader, input, member)) {
            check(given-- > 0 && walk.entry.index > previous);
            previous = walk.entry.index;
            check(std::strcmp(member.name.data(), walk.entry.name.data()) == 0);
            if (member.kind == common::MemberKind::Skipped) {
                check(member.bytes == nullptr && walk.entry.status == lbr::EntryStatus::Deleted);
                continue;
            }
            const std::uint64_t inside = member.bytes->size();
            check(inside <= member.length && member.cut == (inside < member.length));
            std::uint8_t last[2];
            check(inside == 0 || member.bytes->readAt(inside - 1, last, 2) == 1);
            check(member.bytes->readAt(inside, last, 2) == 0);
        }
        check(given == 0);
    }
    return 0;
}

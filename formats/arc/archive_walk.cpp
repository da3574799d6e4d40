#include "formats/arc/archive_walk.h"

#include <algorithm>

#include "common/calendar.h"

namespace arc {

void startWalk(ArchiveWalk& walk) {
    walk.offset = 0;
    walk.passedOver = 0;
    walk.headerCut = false;
    walk.dataCut = false;
    walk.ended = false;
}

bool nextMember(ArchiveWalk& walk, common::RandomAccessInput& archive,
                common::WalkedMember& member) {
    const std::uint64_t size = archive.size();
    MemberHeader& header = walk.header;
    while (!walk.ended && walk.offset < size) {
        std::array<std::uint8_t, HeaderSize> bytes{};
        const std::size_t got = archive.readAt(walk.offset, bytes.data(), bytes.size());
        const HeaderRead read = readHeader(bytes.data(), got, header);
        if (read == HeaderRead::End) {
            break;
        }
        if (read == HeaderRead::Cut) {
            walk.headerCut = true;
            break;
        }
        // A header whose name field is not a name is damage as well. (A header read whole
        // holds its name field.)
        if (read != HeaderRead::Member || !plausibleName(bytes.data() + 2)) {
            const std::uint64_t next = findNextHeader(archive, walk.offset);
            walk.passedOver += next - walk.offset;
            walk.offset = next;
            continue;
        }
        member = common::WalkedMember{};
        static_assert(NameFieldSize <= common::MemberNameLimit);
        for (std::size_t k = 0; k < header.name.size(); ++k) {
            member.name[k] = static_cast<char>(header.name[k] & 0x7F);
        }
        const std::uint64_t dataOffset = walk.offset + header.headerSize;
        member.length = header.storedSize;
        walk.offset = dataOffset + header.storedSize;
        walk.dataCut = walk.offset > size;
        if (header.method >= FirstInformationMethod) {
            member.kind = common::MemberKind::Skipped;
            member.skip = common::SkipReason::InformationItem;
            return true;
        }
        member.kind = common::MemberKind::Method;
        member.method = header.method;
        // Date 0 is no date; a time that is no time is midnight.
        if (header.date != 0 && common::readDosDate(header.date, member.when)) {
            if (!common::readDosTime(header.time, member.when)) {
                member.when.hour = member.when.minute = member.when.second = 0;
            }
            member.dated = true;
        }
        const std::uint64_t inside = dataOffset < size ? size - dataOffset : 0;
        walk.memberBytes.place(archive, dataOffset, header.storedSize);
        member.cut = inside < header.storedSize;
        member.bytes = &walk.memberBytes;
        return true;
    }
    walk.ended = true;
    return false;
}

}  // namespace arc

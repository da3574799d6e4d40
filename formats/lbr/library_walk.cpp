#include "formats/lbr/library_walk.h"

#include <cstring>

#include "common/calendar.h"

namespace lbr {

namespace {

// The change date, else the creation date, with the time recorded beside it.
void readEntryDate(const LibraryEntry& entry, common::WalkedMember& member) {
    const bool changed = entry.changedDate != 0;
    if (!common::readCpmDate(changed ? entry.changedDate : entry.createdDate, member.when)) {
        return;
    }
    const std::uint16_t time = changed ? entry.changedTime : entry.createdTime;
    if (time == 0 || !common::readDosTime(time, member.when)) {
        member.when.hour = member.when.minute = member.when.second = 0;
    }
    member.dated = true;
}

}  // namespace

bool startWalk(LibraryWalk& walk, LibraryReader& reader, common::RandomAccessInput& library) {
    walk.nextIndex = 1;
    return readDirectory(reader, library, walk.directory);
}

bool nextMember(LibraryWalk& walk, LibraryReader& reader, common::RandomAccessInput& library,
                common::WalkedMember& member) {
    static_assert(MemberNameSize <= common::MemberNameLimit + 1);
    LibraryEntry& entry = walk.entry;
    while (walk.nextIndex < walk.directory.entryCount) {
        const std::uint32_t index = walk.nextIndex++;
        if (!readEntry(library, index, entry) || entry.status == EntryStatus::Unused) {
            continue;
        }
        member = common::WalkedMember{};
        std::memcpy(member.name.data(), entry.name.data(), entry.name.size());
        if (entry.status == EntryStatus::Deleted) {
            // Its sectors are free: it has no bytes.
            member.kind = common::MemberKind::Skipped;
            member.skip = common::SkipReason::Deleted;
            return true;
        }
        member.kind = common::MemberKind::Stored;
        readEntryDate(entry, member);
        const MemberExtent extent = memberExtent(entry, library.size());
        member.length = extent.length;
        member.cut = extent.inside < extent.length;
        walk.memberBytes.place(library, extent.offset, extent.inside);
        member.bytes = &walk.memberBytes;
        member.check = testMemberCrc(reader, library, entry);
        return true;
    }
    return false;
}

}  // namespace lbr

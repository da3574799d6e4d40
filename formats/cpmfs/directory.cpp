#include "formats/cpmfs/directory.h"

namespace cpmfs {

namespace {

constexpr std::uint8_t AttributeBit = 0x80;
constexpr std::uint8_t CharacterMask = 0x7F;
constexpr std::uint16_t NeverWrittenDay = 0xE5E5;

bool nameByteFits(std::uint8_t byte) {
    const std::uint8_t c = byte & CharacterMask;
    return c >= 0x20 && c < 0x7F;
}

bool nameFits(const std::uint8_t* bytes) {
    for (std::size_t i = 1; i <= NameBytes; ++i) {
        if (!nameByteFits(bytes[i])) {
            return false;
        }
    }
    return (bytes[1] & CharacterMask) != ' ';  // a name of blanks is no file
}

bool bcd(std::uint8_t byte, std::uint8_t limit, std::uint8_t& value) {
    if ((byte >> 4) > 9 || (byte & 0x0F) > 9) {
        return false;
    }
    value = static_cast<std::uint8_t>((byte >> 4) * 10 + (byte & 0x0F));
    return value < limit;
}

}  // namespace

EntryKind kindOf(const std::uint8_t* bytes, std::uint32_t index, bool passwordEntries) {
    const std::uint8_t status = bytes[0];
    if (status == FreeStatus) {
        return EntryKind::Free;
    }
    if (status == StampStatus) {
        return index % EntriesPerRecord == EntriesPerRecord - 1 ? EntryKind::Stamps
                                                                : EntryKind::Bad;
    }
    if (status == LabelStatus) {
        return nameByteFits(bytes[1]) ? EntryKind::Label : EntryKind::Bad;
    }
    if (status > MaxUser || !nameFits(bytes)) {
        return EntryKind::Bad;
    }
    if (status >= PasswordBase && passwordEntries) {
        return EntryKind::Password;
    }
    if ((bytes[12] & CharacterMask) > MaxExtentLow || bytes[14] > MaxExtentHigh ||
        bytes[15] > FullRecordCount) {
        return EntryKind::Bad;
    }
    return EntryKind::File;
}

FileEntry fileEntryOf(const std::uint8_t* bytes, const DiskLayout& layout) {
    FileEntry entry;
    entry.user = bytes[0];
    for (std::size_t i = 0; i < NameBytes; ++i) {
        entry.name[i] = bytes[1 + i] & CharacterMask;
    }
    entry.attributes = static_cast<std::uint8_t>(((bytes[9] & AttributeBit) != 0 ? ReadOnly : 0) |
                                                 ((bytes[10] & AttributeBit) != 0 ? System : 0) |
                                                 ((bytes[11] & AttributeBit) != 0 ? Archived : 0));
    for (std::uint8_t i = 0; i < 4; ++i) {
        if ((bytes[1 + i] & AttributeBit) != 0) {
            entry.attributes =
                static_cast<std::uint8_t>(entry.attributes | (1u << (UserAttributeShift + i)));
        }
    }
    entry.extent = std::uint32_t{bytes[14]} * (MaxExtentLow + 1) + (bytes[12] & MaxExtentLow);
    entry.byteCount = bytes[13];
    entry.recordCount = bytes[15];
    const std::uint8_t* pointers = bytes + 16;
    for (std::uint32_t slot = 0; slot < layout.pointersPerEntry; ++slot) {
        entry.pointers[slot] =
            layout.widePointers
                ? static_cast<std::uint16_t>(pointers[2 * slot] | (pointers[2 * slot + 1] << 8))
                : pointers[slot];
    }
    return entry;
}

std::uint32_t entryStart(const FileEntry& entry, const DiskLayout& layout) {
    const std::uint32_t within = entry.extent & layout.extentMask;
    if (within == 0 || entry.recordCount == 0) {
        return entry.extent - within;
    }
    const std::uint32_t needed =
        (entry.recordCount + layout.recordsPerBlock - 1) / layout.recordsPerBlock;
    if (entry.pointers[needed - 1] == 0) {
        return entry.extent - within;
    }
    for (std::uint32_t slot = needed; slot < layout.pointersPerEntry; ++slot) {
        if (entry.pointers[slot] != 0) {
            return entry.extent - within;
        }
    }
    return entry.extent;  // one logical extent in this entry
}

std::uint32_t entryRecords(const FileEntry& entry, const DiskLayout& layout) {
    return (entry.extent - entryStart(entry, layout)) * FullRecordCount + entry.recordCount;
}

PointerCheck checkPointer(const FileEntry& entry, std::uint32_t slot, const DiskLayout& layout) {
    const std::uint16_t block = entry.pointers[slot];
    if (block == 0) {
        return PointerCheck::Ok;
    }
    if (block >= layout.blockCount) {
        return PointerCheck::OutOfRange;
    }
    if (block < layout.directoryBlocks) {
        return PointerCheck::Directory;
    }
    const std::uint32_t records = entryRecords(entry, layout);
    const std::uint32_t blocksNeeded =
        (records + layout.recordsPerBlock - 1) / layout.recordsPerBlock;
    return slot < blocksNeeded ? PointerCheck::Ok : PointerCheck::PastRecords;
}

void fileNameOf(const std::array<std::uint8_t, NameBytes>& name,
                std::array<char, FileNameSize>& text) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        if (name[i] != ' ') {
            text[next++] = static_cast<char>(name[i]);
        }
    }
    bool dot = false;
    for (std::size_t i = 8; i < NameBytes; ++i) {
        if (name[i] != ' ') {
            if (!dot) {
                text[next++] = '.';
                dot = true;
            }
            text[next++] = static_cast<char>(name[i]);
        }
    }
    text[next] = '\0';
}

Stamp stampOf(const std::uint8_t* bytes) {
    Stamp stamp;
    const auto day = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    if (day == 0 || day == NeverWrittenDay) {
        return stamp;
    }
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    if (!bcd(bytes[2], 24, hour) || !bcd(bytes[3], 60, minute)) {
        return stamp;
    }
    stamp.day = day;
    stamp.hour = hour;
    stamp.minute = minute;
    return stamp;
}

bool dateStamperRecordSound(const std::uint8_t* record) {
    static constexpr char Letters[] = "!!!TIME";
    std::uint8_t sum = 0;
    for (std::uint32_t i = 0; i < RecordSize - 1; ++i) {
        sum = static_cast<std::uint8_t>(sum + record[i]);
    }
    if (sum != record[RecordSize - 1]) {
        return false;
    }
    for (std::uint32_t slot = 0; slot + 1 < RecordSize / DateStamperSlot; ++slot) {
        if (record[slot * DateStamperSlot + DateStamperSlot - 1] !=
            static_cast<std::uint8_t>(Letters[slot])) {
            return false;
        }
    }
    return true;
}

Stamp dateStamperStampOf(const std::uint8_t* bytes) {
    Stamp stamp;
    std::uint8_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    if ((bytes[3] & 0x80) != 0 || !bcd(bytes[0], 100, year) || !bcd(bytes[1], 13, month) ||
        !bcd(bytes[2], 32, day) || !bcd(bytes[3], 24, hour) || !bcd(bytes[4], 60, minute) ||
        month == 0 || day == 0) {
        return stamp;
    }
    const int fullYear = year < 70 ? 2000 + year : 1900 + year;
    if (fullYear < 1978) {
        return stamp;
    }
    const auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    static constexpr int MonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int monthDays = MonthDays[month - 1] + (month == 2 && leap(fullYear) ? 1 : 0);
    if (day > monthDays) {
        return stamp;
    }
    int days = 0;
    for (int y = 1978; y < fullYear; ++y) {
        days += leap(y) ? 366 : 365;
    }
    for (int m = 1; m < month; ++m) {
        days += MonthDays[m - 1] + (m == 2 && leap(fullYear) ? 1 : 0);
    }
    stamp.day = static_cast<std::uint16_t>(days + day);  // 1 January 1978 is day 1
    stamp.hour = hour;
    stamp.minute = minute;
    return stamp;
}

DiskLabel labelOf(const std::uint8_t* bytes) {
    DiskLabel label;
    label.present = true;
    // The label's 11 bytes as one name, trailing blanks dropped.
    std::size_t length = 0;
    for (std::size_t i = 0; i < NameBytes; ++i) {
        auto c = static_cast<char>(bytes[1 + i] & CharacterMask);
        if (c < 0x20 || c == 0x7F) {
            c = ' ';
        }
        label.name[i] = c;
        if (c != ' ') {
            length = i + 1;
        }
    }
    label.name[length] = '\0';
    label.mode = bytes[12];
    label.created = stampOf(bytes + 24);
    label.updated = stampOf(bytes + 28);
    return label;
}

}  // namespace cpmfs

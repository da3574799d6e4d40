/*
 * Decodes the header in front of an archive member from bytes the caller already holds, and judges
 * whether bytes could be such a header at all. readHeader checks only the marker and the lengths,
 * so a Member result can still carry an unknown method or an odd name. The stricter tests build on
 * each other: plausibleHeader runs looksLikeArchive first, then readHeader. Nothing is kept
 * between calls.
 */
#include "cpmx/arc/archive.h"

namespace arc {

namespace {

// Lowest byte first, so the loop runs from the last byte down: 34 12 gives 0x12, then 0x1234.
// `count` is at most 4, or the upper bytes would be shifted out.
std::uint32_t readNumber(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    for (int k = count - 1; k >= 0; --k) {
        value = (value << 8) | bytes[k];
    }
    return value;
}

bool knownMethod(std::uint8_t method) {
    return method >= StoredOld && method <= Squashed;
}

}  // namespace

HeaderRead readHeader(const std::uint8_t* bytes, std::size_t available, MemberHeader& header) {
    if (available == 0 || bytes[0] != Marker) {
        return available == 0 ? HeaderRead::Cut : HeaderRead::NotAHeader;
    }
    if (available < 2) {
        return HeaderRead::Cut;
    }
    header = MemberHeader{};
    header.method = bytes[1];
    // Tested before the full length, because the end mark is complete with these two bytes.
    if (header.method == EndMethod) {
        return HeaderRead::End;
    }
    header.headerSize = header.method == StoredOld ? ShortHeaderSize : HeaderSize;
    if (available < header.headerSize) {
        return HeaderRead::Cut;
    }
    const std::uint8_t* const name = bytes + 2;
    for (std::size_t k = 0; k < NameFieldSize && name[k] != 0; ++k) {
        header.name[k] = static_cast<char>(name[k]);
    }
    const std::uint8_t* p = bytes + 2 + NameFieldSize;
    header.storedSize = readNumber(p, 4);
    header.date = static_cast<std::uint16_t>(readNumber(p + 4, 2));
    header.time = static_cast<std::uint16_t>(readNumber(p + 6, 2));
    header.crc = static_cast<std::uint16_t>(readNumber(p + 8, 2));
    // The old stored method has no original-size field, so reading one would run past its short
    // header.
    header.originalSize = header.method == StoredOld ? header.storedSize : readNumber(p + 10, 4);
    return HeaderRead::Member;
}

// The NUL must lie within the field; what follows it is not examined, and an empty name passes.
bool plausibleName(const std::uint8_t* nameField) {
    for (std::size_t k = 0; k < NameFieldSize; ++k) {
        if (nameField[k] == 0) {
            return true;
        }
        if (nameField[k] < 0x20) {
            return false;
        }
    }
    return false;
}

bool looksLikeArchive(const std::uint8_t* bytes, std::size_t available) {
    // The length test comes first, as plausibleName may read the whole field.
    return available >= 2 + NameFieldSize && bytes[0] == Marker && knownMethod(bytes[1]) &&
           plausibleName(bytes + 2);
}

bool plausibleHeader(const std::uint8_t* bytes, std::size_t available, std::uint64_t remaining) {
    MemberHeader header;
    if (!looksLikeArchive(bytes, available) ||
        readHeader(bytes, available, header) != HeaderRead::Member) {
        return false;
    }
    return header.storedSize <= remaining;
}

}  // namespace arc

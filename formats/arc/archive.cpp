/*
 * Decodes ARC member headers from memory or a file, and searches for the next believable one after
 * damage. readHeader does the decoding and accepts any method number. The plausibility tests are
 * stricter, because findNextHeader tries every marker byte it meets, and such a byte can also
 * occur inside member data.
 */
#include "formats/arc/archive.h"

#include <algorithm>

namespace arc {

namespace {

std::uint32_t readNumber(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    // Goes from the highest byte down: the bytes 34 12 give 0x12, then 0x1234.
    for (int k = count - 1; k >= 0; --k) {
        value = (value << 8) | bytes[k];
    }
    return value;
}

// Takes the whole range, 5 to 7 included, though Method has no names for those.
bool knownMethod(std::uint8_t method) {
    return method >= StoredOld && method <= Lzw13;
}

}  // namespace

HeaderRead readHeader(const std::uint8_t* bytes, std::size_t available, MemberHeader& header) {
    if (available == 0 || bytes[0] != Marker) {
        return available == 0 ? HeaderRead::Cut : HeaderRead::NotAHeader;
    }
    if (available < 2) {
        return HeaderRead::Cut;
    }
    // Clearing keeps the name NUL-terminated, since the loop below copies no NUL, and drops values
    // from an earlier member.
    header = MemberHeader{};
    header.method = bytes[1];
    // Tested before the size check, because an end marker needs only its two bytes.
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
    // The short header ends at byte 25, where this field would begin, so reading it for method 1
    // could pass `available`.
    header.originalSize = header.method == StoredOld ? header.storedSize : readNumber(p + 10, 4);
    return HeaderRead::Member;
}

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
    // The length test must come first: plausibleName may read all 13 bytes and has no bound of its
    // own.
    return available >= 2 + NameFieldSize && bytes[0] == Marker && knownMethod(bytes[1]) &&
           plausibleName(bytes + 2);
}

bool plausibleHeader(const std::uint8_t* bytes, std::size_t available, std::uint64_t remaining) {
    MemberHeader header;
    if (!looksLikeArchive(bytes, available) ||
        readHeader(bytes, available, header) != HeaderRead::Member) {
        return false;
    }
    // The first test keeps the subtraction from wrapping around.
    return header.headerSize <= remaining && header.storedSize <= remaining - header.headerSize;
}

HeaderRead readHeaderAt(common::RandomAccessInput& archive, std::uint64_t offset,
                        MemberHeader& header) {
    std::array<std::uint8_t, HeaderSize> bytes{};
    const std::size_t got = archive.readAt(offset, bytes.data(), bytes.size());
    return readHeader(bytes.data(), got, header);
}

std::uint64_t findNextHeader(common::RandomAccessInput& archive, std::uint64_t from) {
    const std::uint64_t fileSize = archive.size();
    // Blocks overlap by a header's length less one, so that a header that begins near the
    // end of one block is seen whole in the next.
    std::array<std::uint8_t, SearchBlockSize + HeaderSize> block{};
    std::uint64_t start = from + 1;
    while (start < fileSize) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), fileSize - start));
        const std::size_t got = archive.readAt(start, block.data(), wanted);
        if (got == 0) {
            break;
        }
        // In a full block the last candidate, at SearchBlockSize, still has 29 bytes from there
        // on. A short block is the last one read, so all its bytes are tried.
        const std::size_t candidates = got < block.size() ? got : SearchBlockSize + 1;
        for (std::size_t k = 0; k < candidates; ++k) {
            if (block[k] != Marker) {
                continue;
            }
            const std::uint64_t at = start + k;
            const std::size_t here = got - k;
            if (plausibleHeader(block.data() + k, here, fileSize - at)) {
                return at;
            }
        }
        if (got < block.size()) {
            break;
        }
        // Continues at the first offset not yet tried, which reads 28 bytes again.
        start += SearchBlockSize + 1;
    }
    return fileSize;
}

}  // namespace arc

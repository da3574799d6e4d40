#include "formats/apple/two_img.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace apple {

namespace {

std::uint32_t longAt(const std::uint8_t* bytes) {
    return bytes[0] | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

}  // namespace

bool isTwoImg(const std::uint8_t* start, std::size_t count) {
    return count >= 4 && std::memcmp(start, "2IMG", 4) == 0;
}

TwoImgHeader readTwoImg(common::RandomAccessInput& input) {
    TwoImgHeader header;
    std::array<std::uint8_t, TwoImgHeaderSize> bytes{};
    if (input.readAt(0, bytes.data(), bytes.size()) != bytes.size() ||
        !isTwoImg(bytes.data(), bytes.size())) {
        return header;
    }
    header.order = longAt(bytes.data() + 0x0C);
    const std::uint32_t flags = longAt(bytes.data() + 0x10);
    header.locked = (flags & 0x80000000u) != 0;
    header.blocks = longAt(bytes.data() + 0x14);
    header.dataOffset = longAt(bytes.data() + 0x18);
    const std::uint64_t length = longAt(bytes.data() + 0x1C);
    if (header.dataOffset >= input.size()) {
        return header;
    }
    header.dataLength = std::min(length, input.size() - header.dataOffset);
    header.valid = header.dataLength > 0;
    return header;
}

std::size_t OffsetInput::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) {
    if (offset >= length_) {
        return 0;
    }
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(room, length_ - offset));
    return input_.readAt(offset_ + offset, into, count);
}

}  // namespace apple

// Plain TeleDisk images: a header whose CRC agrees before any bytes, the comment, track and
// sector headers indexed, every sector read and decoded, and the disk detected and walked.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/teledisk/tele_disk.h"
#include "fuzz/container_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte gives the stepping byte (bit 7: a comment follows).
    std::vector<std::uint8_t> image = {'T', 'D', 0, 0, 0x15, 0, 0, data[0], 0, 1};
    const std::uint16_t crc = teledisk::teleDiskCrc(image.data(), image.size());
    image.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    image.push_back(static_cast<std::uint8_t>(crc >> 8));
    image.insert(image.end(), data + 1, data + size);
    common::MemoryInput input(image.data(), image.size());
    teledisk::indexTeleDisk(input, containerfuzz::sectorIndex);
    teledisk::TeleDiskDecoder decoder;
    containerfuzz::exercise(input, containerfuzz::sectorIndex, &decoder);
    return 0;
}

// TeleDisk images of either form: a header whose CRC agrees before any bytes, the compressed
// form expanded first, then the comment, track and sector headers indexed (each sector's
// data checked against its CRC), every sector read and decoded, and the disk detected and
// walked.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/teledisk/advanced_compression.h"
#include "formats/teledisk/tele_disk.h"
#include "fuzz/container_fuzz.h"

namespace {

// Bit 6 of the first byte, which the stepping byte leaves unused: the rest is compressed.
constexpr std::uint8_t CompressedChoice = 0x40;

teledisk::AdvancedState advancedState;
std::vector<std::uint8_t> expansion;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte gives the stepping byte (bit 7: a comment follows) and the form.
    const bool compressed = (data[0] & CompressedChoice) != 0;
    std::vector<std::uint8_t> image = {compressed ? std::uint8_t{'t'} : std::uint8_t{'T'},
                                       compressed ? std::uint8_t{'d'} : std::uint8_t{'D'},
                                       0,
                                       0,
                                       0x15,
                                       0,
                                       0,
                                       static_cast<std::uint8_t>(data[0] & ~CompressedChoice),
                                       0,
                                       1};
    const std::uint16_t crc = teledisk::teleDiskCrc(image.data(), image.size());
    image.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    image.push_back(static_cast<std::uint8_t>(crc >> 8));
    image.insert(image.end(), data + 1, data + size);
    common::MemoryInput file(image.data(), image.size());
    common::MemoryInput input = file;
    if (compressed) {
        teledisk::expandAdvanced(file, advancedState, expansion);
        input = common::MemoryInput(expansion.data(), expansion.size());
    }
    teledisk::indexTeleDisk(input, containerfuzz::sectorIndex);
    teledisk::TeleDiskDecoder decoder;
    containerfuzz::exercise(input, containerfuzz::sectorIndex, &decoder);
    return 0;
}

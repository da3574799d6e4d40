// ImageDisk images: the header, track and sector records indexed, every sector read, and the
// disk detected and walked, from any bytes after the signature.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/imd/image_disk.h"
#include "fuzz/container_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> image = {'I', 'M', 'D', ' '};
    image.insert(image.end(), data, data + size);
    common::MemoryInput input(image.data(), image.size());
    imd::indexImageDisk(input, containerfuzz::sectorIndex);
    containerfuzz::exercise(input, containerfuzz::sectorIndex);
    return 0;
}

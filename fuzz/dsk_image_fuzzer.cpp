// DSK and Extended DSK images: the first byte chooses the form, the rest follows its
// signature; the track blocks indexed, every sector read, and the disk detected and walked.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/dsk/cpc_disk.h"
#include "fuzz/container_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const char* signature = (data[0] & 1) != 0 ? "EXTENDED" : "MV - CPC";
    std::vector<std::uint8_t> image(signature, signature + std::strlen(signature));
    image.insert(image.end(), data + 1, data + size);
    common::MemoryInput input(image.data(), image.size());
    dsk::indexDsk(input, containerfuzz::sectorIndex);
    containerfuzz::exercise(input, containerfuzz::sectorIndex);
    return 0;
}

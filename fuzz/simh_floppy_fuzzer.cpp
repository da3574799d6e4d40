// The Altair simulator's framed floppy: any bytes cut to whole frames, indexed, every sector
// read, and the disk detected and walked.

#include <cstddef>
#include <cstdint>

#include "formats/emulator/simh_floppy.h"
#include "fuzz/container_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    common::MemoryInput input(data, size - size % emulator::FrameSize);
    emulator::indexSimhFloppy(input, containerfuzz::sectorIndex);
    containerfuzz::exercise(input, containerfuzz::sectorIndex);
    return 0;
}

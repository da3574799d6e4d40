#pragma once

// The Altair simulator's floppy images: a plain run of 137-byte sectors, 32 to a track,
// tracks in order, with no header. Each sector is the frame the original controller saw:
// a sync byte, two bytes of its own, the 128 bytes CP/M uses at offsets 3-130, then a stop
// byte, a checksum and unused bytes. Only the 128 data bytes are read; the frame's other bytes
// are not checked, since a blank or reformatted image holds 0xE5 or 0 there. The simulator
// lets CP/M use up to 254 tracks, and the file grows as it is written, so an image may end at
// any sector; the sectors past its end read as never written.
//
// A MYZ80 hard-disk image is a 256-byte header of no meaning found, then an 8 MB linear
// volume: isMyz80 knows it by its size alone, and cpmx reads it as a raw image of the table's
// myz80 format, found by its directory.

#include <cstdint>

#include "common/byte_stream.h"
#include "formats/sector_image/sector_index.h"

namespace emulator {

constexpr std::uint32_t FrameSize = 137;
constexpr std::uint32_t FrameDataOffset = 3;
constexpr std::uint32_t FrameDataSize = 128;
constexpr std::uint32_t FramesPerTrack = 32;
constexpr std::uint32_t MaxFloppyTracks = 254;
constexpr std::uint64_t MaxFloppyBytes =
    std::uint64_t{FrameSize} * FramesPerTrack * MaxFloppyTracks;

constexpr std::uint32_t Myz80HeaderSize = 256;
constexpr std::uint64_t Myz80Size = Myz80HeaderSize + 8 * 1024 * 1024;

// Whether an input of `size` bytes can be a framed floppy image: whole frames, no more than
// 254 tracks of them.
bool mayBeSimhFloppy(std::uint64_t size);

// Indexes the frames of a framed floppy image: sector s of track t is numbered s.
void indexSimhFloppy(common::RandomAccessInput& input, sectorimage::SectorIndex& index);

bool isMyz80(std::uint64_t size);

}  // namespace emulator

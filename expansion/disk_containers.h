#pragma once

// The containers a disk's sectors come in, known by their signatures (or, for the Altair
// simulator's framed floppy, by a size of whole frames): ImageDisk, DSK and Extended DSK and
// both forms of TeleDisk, whose tracks are indexed for the file system to read sector by
// sector; Apple's 2IMG, a
// header before a disk of the table's Apple formats; and the framed floppy, indexed like the
// first two. Each says in words what it holds, for the row of an image that is no CP/M disk.
// TeleDisk's compressed form is expanded into memory first, and that expansion is then the
// input its index and sectors are read from.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_stream.h"
#include "formats/apple/two_img.h"
#include "formats/sector_image/indexed_sectors.h"
#include "formats/sector_image/sector_index.h"
#include "formats/teledisk/advanced_compression.h"
#include "formats/teledisk/tele_disk.h"

namespace expansion {

enum class ContainerKind : std::uint8_t {
    None,
    ImageDisk,
    Dsk,
    ExtendedDsk,
    TwoImg,
    SimhFloppy,
    TeleDisk,
    TeleDiskCompressed,  // read from its expansion
};

// The container part of a disk's space in a workspace.
struct ContainerSpace {
    sectorimage::SectorIndex index;
    apple::TwoImgHeader twoImg;
    teledisk::TeleDiskDecoder teleDiskDecoder;
    // The compressed TeleDisk image's decoder (no start values: only an image of that form
    // touches it), and its expansion with the input over it, given up once the disk is read.
    teledisk::AdvancedState advanced;
    std::vector<std::uint8_t> expandedImage;
    common::MemoryInput expandedInput{nullptr, 0};
    ContainerKind kind = ContainerKind::None;
    sectorimage::SectorDecoder* decoder = nullptr;  // for sectors stored encoded
    std::string damage;  // what its reader found wrong with it; empty: nothing
};

// Recognises `input`, whose first `count` bytes are `start`, as a container of signature and
// reads its headers into `space`. The framed floppy, which has none, is left to
// openSimhFloppy.
ContainerKind openContainer(ContainerSpace& space, common::RandomAccessInput& input,
                            const std::uint8_t* start, std::size_t count);

// Indexes `input` as a framed floppy, when its size allows one.
bool openSimhFloppy(ContainerSpace& space, common::RandomAccessInput& input);

// The input the container's index and sectors are read from: `input` itself, or the
// expansion of a compressed TeleDisk image.
common::RandomAccessInput& containerInput(ContainerSpace& space, common::RandomAccessInput& input);

// Gives up what the container kept in memory for reading its disk; its index stays.
void releaseContainer(ContainerSpace& space);

// Whether the container's sectors are indexed (and read through the index).
bool indexedContainer(ContainerKind kind);

// The short name of the container, for JSON: "imd", "dsk", "edsk", "2mg", "simh", "td0".
const char* containerName(ContainerKind kind);

// What the container holds, in words: "an ImageDisk image of 40 x 1 tracks of 9 sectors of
// 512 bytes".
std::string containerHolding(const ContainerSpace& space);

}  // namespace expansion

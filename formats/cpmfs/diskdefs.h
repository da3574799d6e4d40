#pragma once

// Disk definitions in the common plain-text form, so that a user who has a file of them can
// name their formats:
//
//   diskdef NAME
//     seclen 512        bytes per sector
//     tracks 40         logical tracks (both sides of a cylinder count as two)
//     sectrk 9          sectors per track
//     blocksize 1024
//     maxdir 64         directory entries
//     skew 2            or: skewtab 0,2,4,...  (physical sector of each logical one, from 0)
//     boottrk 2         reserved tracks (or bootsec N, a whole number of tracks' sectors)
//     offset 0          bytes before the first track in an image
//     dirblks 2         directory blocks, when more than the entries fill
//     os 2.2            2.2, 3, p2dos or zsys
//   end
//
// '#' starts a comment to the end of its line. Keywords of other readers are passed over;
// a number that is no number, a value out of range or a definition without its end is an
// error with its line.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/cpmfs/disk_format.h"

namespace cpmfs {

struct DiskdefsError {
    std::uint32_t line = 0;  // 1-based; 0: no error
    char message[96] = {};
};

// The definitions in `text`; false and `error` at the first error.
bool readDiskdefs(const char* text, std::size_t size, std::vector<DiskFormat>& formats,
                  DiskdefsError& error);

}  // namespace cpmfs

#pragma once

// The sizes of the blocks in which the decoders read and write are chosen here, so that one
// switch of the build changes them all.
//
// The shipped programs use the sizes given first: large enough that the C library is called
// once per block of many kilobytes. The tiny-block build (the CMake option TINY_BLOCKS) gives
// every reader and writer a block of a few dozen bytes instead, each a different prime, so
// that no two sizes share a factor with each other or with a unit of any format (128-byte
// records and sectors, the 2048-byte window, 8 codes of a width): small inputs then cross
// every refill, every give-back of read-ahead and every end of input at a block's edge
// thousands of times. Nothing but speed may differ between the two builds.

#include <cstddef>

#ifndef CPM_TINY_BLOCKS
#define CPM_TINY_BLOCKS 0
#endif

namespace common {

constexpr bool TinyBlocks = CPM_TINY_BLOCKS != 0;

// `shipped` in the programs, `tiny` in the tiny-block build.
constexpr std::size_t blockSize(std::size_t shipped, std::size_t tiny) {
    return TinyBlocks ? tiny : shipped;
}

}  // namespace common

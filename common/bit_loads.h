#pragma once

// The bit registers of the decoders: 64 bits taken from the input block (common/input_block.h)
// eight bytes at a time while the block holds eight more, one byte at a time near its end.
//
// Most significant bit first (vimbled codes, the LZH code): the next bit is bit 63, and `held`
// bits from there on are read and not yet used. Least significant bit first (squeezed codes,
// ARC's LZW): the next bit is bit 0, and `held` bits from there up. Either way every bit past
// the held ones is 0, or the very bit that the next byte of the input puts there when it is
// taken, so that taking that byte again at its place changes nothing: eight bytes are loaded
// at once, the whole ones that fit are counted as taken, and the bits of the next one that
// fall inside the register are its own.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/input_block.h"

namespace common {

// The eight bytes at `bytes` as one number, the first byte most significant.
inline std::uint64_t loadBigEndian(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap64(word);
    }
    return word;
}

// The four bytes at `bytes` as one number, the first byte most significant. WebAssembly has no
// byte swap, and the one a compiler builds for it out of shifts takes as many steps as four
// byte loads; elsewhere a load and a swap.
inline std::uint32_t loadBigEndian32(const std::uint8_t* bytes) {
#if defined(__wasm__)
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
#else
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap32(word);
    }
    return word;
#endif
}

// The eight bytes at `bytes` as one number, the first byte least significant.
inline std::uint64_t loadLittleEndian(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

// Stores `word` at `bytes`, its least significant byte first: eight bytes written.
inline void storeLittleEndian(std::uint8_t* bytes, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    std::memcpy(bytes, &word, sizeof word);
}

// After eight bytes have been put behind `held` bits (0 to 63): the whole bytes that fit,
// (63 - held) / 8 of them, are counted as taken, and `held` becomes 56 to 63.
inline std::size_t takeWholeBytes(unsigned& held) {
    const unsigned taken = (63u - held) >> 3;
    held += 8 * taken;
    return taken;
}

// Eight bytes at `bytes` into a most-significant-first register holding `held` bits (0 to
// 63); gives the whole bytes taken, so that the register then holds 56 to 63 bits.
inline std::size_t loadMsbFirst(std::uint64_t& bits, unsigned& held, const std::uint8_t* bytes) {
    bits |= loadBigEndian(bytes) >> held;
    return takeWholeBytes(held);
}

// The same for a least-significant-first register.
inline std::size_t loadLsbFirst(std::uint64_t& bits, unsigned& held, const std::uint8_t* bytes) {
    bits |= loadLittleEndian(bytes) << held;
    return takeWholeBytes(held);
}

// Near the end of a block: whole bytes one at a time into a most-significant-first register,
// reading the next block when this one is used up, until it holds 56 to 63 bits, so that the
// next load of eight bytes still shifts by less than 64, or the input ends; then the register
// keeps what it has.
template <std::size_t BlockSize>
[[gnu::noinline]] void refillMsbFirst(InputBlock<BlockSize>& block, std::uint64_t& bits,
                                      unsigned& held) {
    while (held <= 55) {
        if (block.next == block.end && !refillInputBlock(block)) {
            return;
        }
        bits |= std::uint64_t{block.bytes[block.next++]} << (56 - held);
        held += 8;
    }
}

// The same for a least-significant-first register.
template <std::size_t BlockSize>
[[gnu::noinline]] void refillLsbFirst(InputBlock<BlockSize>& block, std::uint64_t& bits,
                                      unsigned& held) {
    while (held <= 55) {
        if (block.next == block.end && !refillInputBlock(block)) {
            return;
        }
        bits |= std::uint64_t{block.bytes[block.next++]} << held;
        held += 8;
    }
}

}  // namespace common

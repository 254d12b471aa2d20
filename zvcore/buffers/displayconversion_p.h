#pragma once

// The grey tables of the display conversion: one per colour bit depth, built on first use
// under a lock and kept unchanged for the life of the process, so that a table pointer is
// read without the lock.

#include <cstdint>

namespace zv {

// The table of 2^bits bytes mapping 0 ... 2^bits - 1 linearly onto 0 ... 255 (rounded half
// up); null when bits > 16.
const std::uint8_t* GetDisplayLut(unsigned int bits);

// 256 opaque grey words: entry i holds the bytes i, i, i, 255 in memory.
const std::uint32_t* Mono8ToRGB32Table();

// How many times the table for `bits` has been built: at most once per process.
int DisplayLutBuildCount(unsigned int bits);

} // namespace zv

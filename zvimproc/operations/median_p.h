#pragma once

// The median filter's scratch: how an image is cut into column stripes, the per-thread
// histogram sets the stripes are filtered with, and the buffer handle that holds both.

#include "zvcore/buffers/imagebuf.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zv::improc {

// Columns x0 .. x1 of every row; column histograms for span columns from `first` on.
struct MedianStripe {
    int firstRow = 0;
    int lastRow = 0;
    int x0 = 0;
    int x1 = 0;
    int levels = 0;
    int channels = 0;
    int span = 0;
    int first = 0;
};

// Counter bytes for a window of side 2r + 1: 1, 2 or 4.
int MedianCounterBytes(int radius);

// The stripes of an image `width` wide for the radius, `threads` threads, `channels` channels
// of `bits` bits, counters of `counterBytes` and a level-2 cache of `cacheBytes` (0: 512 KiB).
// Rows and levels are left for the caller.
std::vector<MedianStripe> MedianStripes(int width, int radius, int threads, int channels, int bits,
                                        int counterBytes, std::uint64_t cacheBytes);

// Above this depth a column keeps a coarse histogram of the high bits beside the counts of
// every value, so that a median costs a few hundred counters instead of 2^depth.
constexpr int kMedianCumulativeBits = 12;

// Histograms of one thread, big enough for the widest stripe; every use clears them.
struct MedianSet {
    std::unique_ptr<unsigned char[]> columns; // span x channels x column counters
    std::unique_ptr<unsigned char[]> window;  // channels x window counters
    std::unique_ptr<int[]> fresh;             // coarse/fine: column up to which a fine run counts
};

struct MedianRecord {
    SxImageInfo info;
    int radius = 0;
    int stripeCount = 0;
    std::vector<MedianStripe> stripes;
    std::vector<MedianSet> sets;
};

struct MedianHandle {
    std::uint64_t counterBytes = 0;
    MedianRecord* record = nullptr;
};

// MedianAllocBuffer with the thread count and cache size given.
unsigned int MedianAllocBufferFor(const SxImageInfo& info, int radius, void** buffer, int threads,
                                  std::uint64_t cacheBytes);

} // namespace zv::improc

#pragma once

// What one thread of a cross kernel computes for its pixel: the entropies of the cross
// histogram before and after the pixel's change, their difference (the gain) and the PIED
// key. Compiled by nvcc for the device and by the host compiler for the host executor, so
// that both run one body. The sums add their terms in ascending bin order and finish as the
// processor kernels do, which makes the host executor's gains the processor's to the bit.

#include "hm_api/engine/kernels/histogramkeyhash_inline.h"
#include "hm_plugin_CUDA/crosskernelparams.h"
#include "zvimproc/histograms/scaledpowersum_inline.h"

#include <cstddef>
#include <cstdint>
#include <math.h>

#if defined(__CUDACC__)
#define CROSS_FN __host__ __device__ inline
#else
#define CROSS_FN inline
#endif

namespace hm::plugins::cross {

// Counters behind each histogram's bins: unused in memory, the key's values in a plain
// kernel's own copy.
constexpr int kExtraCounters = 4;

// The kernel instances that exist: 2 and 256 to 8,192 levels with their own counters,
// 16,384 to 65,536 reading them from memory; always 2^bits levels.
CROSS_FN constexpr bool KernelBuilt(int levels, int bits)
{
    return (bits == 1 || (bits >= 8 && bits <= 16)) && levels == (1 << bits);
}

template <int LEVELS> constexpr bool kWide = LEVELS > (1 << kCrossWideDepth);

// Read-only loads; on the device through the read-only data cache.
template <class T> CROSS_FN T Load(const T* p)
{
#if defined(__CUDA_ARCH__)
    return __ldg(p);
#else
    return *p;
#endif
}

// Sample (x, y) of a plane of 1- or 2-byte samples with rows of `stride` bytes.
CROSS_FN unsigned Sample(const void* plane, int bytes, int stride, int x, int y)
{
    const std::size_t at = std::size_t(y) * std::size_t(stride);
    if (bytes == 1)
        return Load(static_cast<const std::uint8_t*>(plane) + at + std::size_t(x));
    return Load(static_cast<const std::uint16_t*>(plane) + (at + 2 * std::size_t(x)) / 2);
}

// Entropy of `levels` counts h(i) of n samples; no samples give 0. Shannon for alpha 1,
// Renyi for every other order (alpha 0 too: the power table reads 0 for empty bins), from the
// power table; a sum beyond a double's range is taken again scaled by its largest count, as
// the processor's kernels do.
template <class Counts>
CROSS_FN double Entropy(const crossKernelParams& p, const Counts& h, int levels, std::int32_t n)
{
    if (n < 1)
        return 0.0;
    if (p.alpha == 1.0) {
        const double lgTotal = Load(p.logTable + n);
        double s = 0.0;
        for (int i = 0; i < levels; ++i) {
            const std::uint32_t c = h(i);
            s += double(c) * (Load(p.logTable + c) - lgTotal);
        }
        const double reciprocal = 1.0 / double(n);
        return -(reciprocal * s);
    }
    double x = 0.0;
    for (int i = 0; i < levels; ++i)
        x += Load(p.powTable + h(i));
    const double e = ::log(x) / p.lnLogBase;
    const double fromTable = (e - p.alpha * Load(p.logTable + n)) * (1.0 / (1.0 - p.alpha));
    if (isfinite(fromTable))
        return fromTable;
    zv::ScaledPowerSum sum{p.alpha};
    for (int i = 0; i < levels; ++i)
        sum.add(h(i));
    return sum.entropy(n, p.lnLogBase);
}

// A thread's own copy of the counters.
struct OwnCounts {
    const std::uint32_t* h;
    CROSS_FN std::uint32_t operator()(int i) const { return h[i]; }
};

// Row plus column as they lie in memory, with up to four bins moved by a few counts.
struct LineCounts {
    const std::uint32_t* row;
    const std::uint32_t* col;
    int moved = 0;
    unsigned bin[4] = {};
    std::uint32_t delta[4] = {}; // added modulo 2^32: a count off is 0xFFFFFFFF
    CROSS_FN void move(unsigned b, int d)
    {
        bin[moved] = b;
        delta[moved] = std::uint32_t(d);
        ++moved;
    }
    CROSS_FN std::uint32_t operator()(int i) const
    {
        std::uint32_t c = Load(row + i) + Load(col + i);
        for (int k = 0; k < moved; ++k)
            if (bin[k] == unsigned(i))
                c += delta[k];
        return c;
    }
};

// What fixes a pixel's gain besides its histogram: the values, the greens of an image in
// ascending order (swapped greens give the same histograms).
struct PixelValues {
    unsigned v[4] = {};
    int count = 0;
};

CROSS_FN constexpr bool IsGreen(CrossKernelFamily f)
{
    return f == CrossKernelFamily::PIG_G1G2 || f == CrossKernelFamily::PDG_G1G2;
}
CROSS_FN constexpr bool IsPair(CrossKernelFamily f)
{
    return f == CrossKernelFamily::PDG || f == CrossKernelFamily::PDG_G1G2;
}

// The samples of (x, y): v (PIG), v, w (PDG), g1, g2 (greens), g1, g2, g1', g2' (greens of
// a pair).
template <CrossKernelFamily F>
CROSS_FN PixelValues ValuesAt(const crossKernelParams& p, int x, int y)
{
    PixelValues s;
    const int b = p.bytesPerChannel;
    s.v[s.count++] = Sample(p.in11, b, p.stride1, x, y);
    if (IsGreen(F))
        s.v[s.count++] = Sample(p.in12, b, p.stride1, x, y);
    if (IsPair(F)) {
        s.v[s.count++] = Sample(p.in21, b, p.stride2, x, y);
        if (IsGreen(F))
            s.v[s.count++] = Sample(p.in22, b, p.stride2, x, y);
    }
    return s;
}

// The key's value words: greens of each image as (smaller, larger).
CROSS_FN int KeyValues(bool green, const PixelValues& s, std::uint32_t* to)
{
    for (int k = 0; k < s.count; ++k)
        to[k] = s.v[k];
    if (green)
        for (int k = 0; k + 1 < s.count; k += 2)
            if (to[k] > to[k + 1]) {
                const std::uint32_t t = to[k];
                to[k] = to[k + 1];
                to[k + 1] = t;
            }
    return s.count;
}

CROSS_FN std::int64_t KeyOf(const std::uint32_t* words, int count)
{
    return std::int64_t(keyhash::Hash(words, std::size_t(count) * sizeof(std::uint32_t)));
}

// Weight of bin i in a line hash: odd and spread over all 64 bits.
CROSS_FN std::uint64_t BinWeight(unsigned i)
{
    std::uint64_t z = std::uint64_t(i) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (z ^ (z >> 31)) | 1u;
}

// Sum of count x weight over the bins, modulo 2^64. Linear in the counts: the hash of a cross
// is its row's plus its column's less the weights of the samples taken out, so two pixels get
// one hash exactly when their crosses hold the same counts, wherever they lie.
CROSS_FN std::int64_t LineHash(const std::uint32_t* counts, int levels)
{
    std::uint64_t h = 0;
    for (int i = 0; i < levels; ++i)
        if (counts[i] != 0)
            h += std::uint64_t(counts[i]) * BinWeight(unsigned(i));
    return std::int64_t(h);
}

CROSS_FN void WriteGain(const crossKernelParams& p, int x, int y, double g)
{
    char* row = reinterpret_cast<char*>(p.output) + std::size_t(y) * std::size_t(p.outStride);
    reinterpret_cast<double*>(row)[x] = g;
}

// The cross histogram h = row + column holds the pixel twice, N samples. Before: h less the
// pixel's samples once (A); after: A less them once more (PIG) or with the second image's
// samples in their place (PDG). The gain is E(after) - E(before).
//
// Plain kernels (up to 8,192 levels) work on `own`, LEVELS + kExtraCounters counters of
// their own; the wide ones read row and column from memory and take `own` as null.
template <CrossKernelFamily F, int LEVELS>
CROSS_FN void CrossPixel(const crossKernelParams& p, int x, int y, std::uint32_t* own)
{
    if (x >= p.cols || y >= p.rows)
        return;
    if (Load(p.mask + std::size_t(y) * std::size_t(p.maskStride) + std::size_t(x)) == 0)
        return;
    const PixelValues s = ValuesAt<F>(p, x, y);
    // A sample beyond the histogram never indexes memory: the pixel is left out.
    for (int k = 0; k < s.count; ++k)
        if (s.v[k] >= unsigned(LEVELS))
            return;
    constexpr bool green = IsGreen(F);
    constexpr bool pair = IsPair(F);
    const int removed = green ? 2 : 1; // samples of image 1 at the pixel
    const unsigned* v = s.v;           // image 1: v[0] (v[1] the second green)
    const unsigned* w = s.v + removed; // image 2 (pairs)

    const std::uint32_t* row = p.rowHist + std::size_t(y) * std::size_t(LEVELS + kExtraCounters);
    const std::uint32_t* col = p.colHist + std::size_t(x) * std::size_t(LEVELS + kExtraCounters);
    std::int64_t total = 0;
    double before = 0.0;
    double after = 0.0;
    std::int64_t key = 0;
    if constexpr (!kWide<LEVELS>) {
        for (int i = 0; i < LEVELS; ++i) {
            own[i] = Load(row + i) + Load(col + i);
            total += own[i];
        }
        const std::int32_t n = std::int32_t(total) - removed;
        for (int k = 0; k < removed; ++k)
            --own[v[k]];
        if (p.keys)
            key = KeyOf(own, LEVELS + KeyValues(green, s, own + LEVELS));
        before = Entropy(p, OwnCounts{own}, LEVELS, n);
        for (int k = 0; k < removed; ++k)
            --own[v[k]];
        if (pair)
            for (int k = 0; k < removed; ++k)
                ++own[w[k]];
        after = Entropy(p, OwnCounts{own}, LEVELS, pair ? n : n - removed);
    } else {
        for (int i = 0; i < LEVELS; ++i)
            total += std::int64_t(Load(row + i)) + std::int64_t(Load(col + i));
        const std::int32_t n = std::int32_t(total) - removed;
        LineCounts a{row, col};
        for (int k = 0; k < removed; ++k)
            a.move(v[k], -1);
        if (p.keys) {
            // The hash of the cross with the pixel's samples once, from the line hashes.
            std::uint64_t h = p.colHashes ? std::uint64_t(Load(p.colHashes + x)) : 0;
            h += p.rowHashes ? std::uint64_t(Load(p.rowHashes + y)) : 0;
            for (int k = 0; k < removed; ++k)
                h -= BinWeight(v[k]);
            std::uint32_t words[2 + 4];
            words[0] = std::uint32_t(h);
            words[1] = std::uint32_t(h >> 32);
            key = KeyOf(words, 2 + KeyValues(green, s, words + 2));
        }
        before = Entropy(p, a, LEVELS, n);
        LineCounts b{row, col};
        for (int k = 0; k < removed; ++k)
            b.move(v[k], -2);
        if (pair)
            for (int k = 0; k < removed; ++k)
                b.move(w[k], 1);
        after = Entropy(p, b, LEVELS, pair ? n : n - removed);
    }
    double g = -before;
    g = after + g;
    WriteGain(p, x, y, g);
    if (p.keys)
        p.keys[std::size_t(y) * std::size_t(p.cols) + std::size_t(x)] = key;
}

// Host side: calls visit(KernelTag<family, LEVELS>()) for a built kernel and answers true;
// false, without a call, for any other family, level count or depth. The one place that
// lists the instances.
template <CrossKernelFamily F, int LEVELS> struct KernelTag {
    static constexpr CrossKernelFamily family = F;
    static constexpr int levels = LEVELS;
};

template <CrossKernelFamily F, class Visit> bool WithLevels(int levels, Visit& visit)
{
    switch (levels) {
    case 2:
        visit(KernelTag<F, 2>());
        return true;
    case 256:
        visit(KernelTag<F, 256>());
        return true;
    case 512:
        visit(KernelTag<F, 512>());
        return true;
    case 1024:
        visit(KernelTag<F, 1024>());
        return true;
    case 2048:
        visit(KernelTag<F, 2048>());
        return true;
    case 4096:
        visit(KernelTag<F, 4096>());
        return true;
    case 8192:
        visit(KernelTag<F, 8192>());
        return true;
    case 16384:
        visit(KernelTag<F, 16384>());
        return true;
    case 32768:
        visit(KernelTag<F, 32768>());
        return true;
    case 65536:
        visit(KernelTag<F, 65536>());
        return true;
    default:
        return false;
    }
}

template <class Visit>
bool WithCrossKernel(CrossKernelFamily family, int levels, int bits, Visit&& visit)
{
    if (!KernelBuilt(levels, bits))
        return false;
    switch (family) {
    case CrossKernelFamily::PIG:
        return WithLevels<CrossKernelFamily::PIG>(levels, visit);
    case CrossKernelFamily::PIG_G1G2:
        return WithLevels<CrossKernelFamily::PIG_G1G2>(levels, visit);
    case CrossKernelFamily::PDG:
        return WithLevels<CrossKernelFamily::PDG>(levels, visit);
    case CrossKernelFamily::PDG_G1G2:
        return WithLevels<CrossKernelFamily::PDG_G1G2>(levels, visit);
    }
    return false;
}

} // namespace hm::plugins::cross

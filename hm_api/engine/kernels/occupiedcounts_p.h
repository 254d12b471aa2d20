#pragma once

// Counters of one histogram plane that know which of their bins are occupied, so that the
// kernels of the neighbourhood calculators visit only those bins, in ascending order. Room
// behind the levels holds the centre values that a combination key appends to the counters.

#include <cstdint>
#include <new>
#include <vector>

namespace hm::detail {

class OccupiedCounts
{
public:
    // `levels` zeroed counters and `extra` words behind them. False, leaving nothing, when the
    // memory cannot be had.
    bool init(int levels, int extra)
    {
        try {
            counts_.assign(std::size_t(levels) + std::size_t(extra), 0u);
            bits_.assign((std::size_t(levels) + 63) / 64, 0u);
        } catch (const std::bad_alloc&) {
            release();
            return false;
        }
        levels_ = levels;
        return true;
    }
    void release()
    {
        std::vector<std::uint32_t>().swap(counts_);
        std::vector<std::uint64_t>().swap(bits_);
        levels_ = 0;
    }
    // Zeroes the occupied bins only.
    void clear()
    {
        for (std::size_t w = 0; w < bits_.size(); ++w) {
            for (std::uint64_t b = bits_[w]; b != 0; b &= b - 1)
                counts_[w * 64 + std::size_t(__builtin_ctzll(b))] = 0;
            bits_[w] = 0;
        }
    }

    // Counters a[i] + b[i] of bins occupied in aBits or bBits (as many words as this has);
    // the bins occupied before are emptied first.
    void setSum(const std::uint32_t* a, const std::uint64_t* aBits, const std::uint32_t* b,
                const std::uint64_t* bBits)
    {
        clear();
        for (std::size_t w = 0; w < bits_.size(); ++w) {
            const std::uint64_t u = aBits[w] | bBits[w];
            for (std::uint64_t m = u; m != 0; m &= m - 1) {
                const std::size_t i = w * 64 + std::size_t(__builtin_ctzll(m));
                counts_[i] = a[i] + b[i];
            }
            bits_[w] = u;
        }
    }

    void add(unsigned v)
    {
        if (counts_[v]++ == 0)
            bits_[v >> 6] |= std::uint64_t(1) << (v & 63);
    }
    void remove(unsigned v)
    {
        if (--counts_[v] == 0)
            bits_[v >> 6] &= ~(std::uint64_t(1) << (v & 63));
    }

    int levels() const { return levels_; }
    std::uint32_t* counts() { return counts_.data(); }
    const std::uint32_t* counts() const { return counts_.data(); }
    // Bin i is occupied when bit i % 64 of word i / 64 is set.
    const std::uint64_t* occupied() const { return bits_.data(); }
    int words() const { return int(bits_.size()); }

private:
    std::vector<std::uint32_t> counts_;
    std::vector<std::uint64_t> bits_;
    int levels_ = 0;
};

// What the paired kernels read of a histogram: its occupied bins, word by word, and the
// count of a bin. The bins of occupied counters:
struct CountsBins {
    const OccupiedCounts& h;
    int words() const { return h.words(); }
    std::uint64_t word(int w) const { return h.occupied()[w]; }
    std::uint32_t count(unsigned i) const { return h.counts()[i]; }
};

// The sum of two planes of counters with their bitmaps, read without forming it, plus one
// count at bin `extra` (none when extra lies beyond the bins).
struct SummedBins {
    const std::uint32_t* a;
    const std::uint64_t* aBits;
    const std::uint32_t* b;
    const std::uint64_t* bBits;
    int wordCount;
    unsigned extra;

    int words() const { return wordCount; }
    std::uint64_t word(int w) const
    {
        const std::uint64_t e =
            unsigned(w) == (extra >> 6) ? std::uint64_t(1) << (extra & 63) : std::uint64_t(0);
        return aBits[w] | bBits[w] | e;
    }
    std::uint32_t count(unsigned i) const { return a[i] + b[i] + std::uint32_t(i == extra); }
};

} // namespace hm::detail

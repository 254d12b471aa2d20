#pragma once

// Counters of one histogram plane that know which of their bins are occupied, so that the
// kernels of the neighbourhood calculators visit only those bins, in ascending order. Room
// behind the levels holds the centre values that a combination key appends to the counters.
//
// One bit per bin marks the occupied ones. Over 65,536 bins even scanning those 1,024 words
// costs more than the few dozen occupied ones, so the summarised form keeps a second level,
// one bit per non-empty word; up to 4,096 bins the words are few enough to scan, and the
// second level would cost more in every add and remove than it saves.

#include <cstdint>
#include <new>
#include <vector>

namespace hm::detail {

// Calls visit(i) for every bin i marked in `bits`, word w of a bitmap, ascending.
template <class Visit> inline void VisitWordBits(unsigned w, std::uint64_t bits, Visit&& visit)
{
    for (; bits != 0; bits &= bits - 1)
        visit(w * 64u + unsigned(__builtin_ctzll(bits)));
}

// Calls visit(i) for every bin i marked in word(w), w < words, ascending.
template <class Word, class Visit> inline void VisitBits(int words, Word&& word, Visit&& visit)
{
    for (int w = 0; w < words; ++w)
        VisitWordBits(unsigned(w), word(w), visit);
}

// Calls visitWord(w) for every word w marked in a summary of summaryWords words (bit w % 64
// of summary(w / 64) set for every word w that may be non-zero), ascending.
template <class Summary, class VisitWord>
inline void VisitMarkedWords(int summaryWords, Summary&& summary, VisitWord&& visitWord)
{
    for (int s = 0; s < summaryWords; ++s)
        for (std::uint64_t t = summary(s); t != 0; t &= t - 1)
            visitWord(unsigned(s) * 64u + unsigned(__builtin_ctzll(t)));
}

// VisitBits reading only the words that the summary marks.
template <class Summary, class Word, class Visit>
inline void VisitSummarisedBits(int summaryWords, Summary&& summary, Word&& word, Visit&& visit)
{
    VisitMarkedWords(summaryWords, summary,
                     [&](unsigned w) { VisitWordBits(w, word(int(w)), visit); });
}

// The words of a bitmap over `levels` bins, and of its summary.
constexpr int BitWords(int levels) { return (levels + 63) / 64; }
constexpr int SummaryWords(int levels) { return (BitWords(levels) + 63) / 64; }

// Counters with their bitmap of occupied bins, and with kSummarised its second level, as the
// kernels read them; summary is null without one.
struct OccupiedView {
    const std::uint32_t* counts;
    const std::uint64_t* bits;
    const std::uint64_t* summary;
    int levels;

    template <class Visit> void forEachBin(Visit&& visit) const
    {
        const auto word = [this](int w) { return bits[w]; };
        if (summary)
            VisitSummarisedBits(
                SummaryWords(levels), [this](int s) { return summary[s]; }, word, visit);
        else
            VisitBits(BitWords(levels), word, visit);
    }
};

template <bool kSummarised> class OccupiedCountsOf
{
public:
    static constexpr bool kHasSummary = kSummarised;

    // `levels` zeroed counters and `extra` words behind them. False, leaving nothing, when the
    // memory cannot be had.
    bool init(int levels, int extra)
    {
        try {
            counts_.assign(std::size_t(levels) + std::size_t(extra), 0u);
            bits_.assign(std::size_t(BitWords(levels)), 0u);
            summary_.assign(kSummarised ? std::size_t(SummaryWords(levels)) : 0u, 0u);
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
        std::vector<std::uint64_t>().swap(summary_);
        levels_ = 0;
    }
    // Zeroes the occupied bins only.
    void clear()
    {
        forEachOccupied([this](unsigned i) {
            counts_[i] = 0;
            bits_[i >> 6] = 0;
        });
        for (std::uint64_t& s : summary_)
            s = 0;
    }

    // Counters a[i] + b[i] of the bins occupied in a or b (each over this one's levels); the
    // bins occupied before are emptied first.
    void setSum(const OccupiedView& a, const OccupiedView& b)
    {
        clear();
        const auto sumWord = [&](unsigned w) {
            const std::uint64_t u = a.bits[w] | b.bits[w];
            for (std::uint64_t m = u; m != 0; m &= m - 1) {
                const std::size_t i = std::size_t(w) * 64 + std::size_t(__builtin_ctzll(m));
                counts_[i] = a.counts[i] + b.counts[i];
            }
            bits_[w] = u;
            if constexpr (kSummarised)
                if (u != 0)
                    summary_[w >> 6] |= std::uint64_t(1) << (w & 63);
        };
        if (a.summary && b.summary) {
            VisitMarkedWords(
                SummaryWords(levels_), [&](int s) { return a.summary[s] | b.summary[s]; }, sumWord);
        } else {
            for (int w = 0; w < words(); ++w)
                sumWord(unsigned(w));
        }
    }

    void add(unsigned v)
    {
        const std::uint32_t c = counts_[v]++;
        if constexpr (kSummarised) {
            if (c == 0)
                summary_[v >> 12] |= std::uint64_t(1) << ((v >> 6) & 63);
        }
        bits_[v >> 6] |= std::uint64_t(c == 0) << (v & 63);
    }
    void remove(unsigned v)
    {
        const std::uint32_t c = --counts_[v];
        std::uint64_t& word = bits_[v >> 6];
        word &= ~(std::uint64_t(c == 0) << (v & 63));
        if constexpr (kSummarised)
            if (word == 0)
                summary_[v >> 12] &= ~(std::uint64_t(1) << ((v >> 6) & 63));
    }

    // Calls visit(i) for every occupied bin i, ascending.
    template <class Visit> void forEachOccupied(Visit&& visit) const { view().forEachBin(visit); }

    int levels() const { return levels_; }
    std::uint32_t* counts() { return counts_.data(); }
    const std::uint32_t* counts() const { return counts_.data(); }
    // Bin i is occupied when bit i % 64 of word i / 64 is set.
    const std::uint64_t* occupied() const { return bits_.data(); }
    int words() const { return int(bits_.size()); }
    OccupiedView view() const
    {
        return {counts_.data(), bits_.data(), kSummarised ? summary_.data() : nullptr, levels_};
    }

private:
    std::vector<std::uint32_t> counts_;
    std::vector<std::uint64_t> bits_;
    std::vector<std::uint64_t> summary_;
    int levels_ = 0;
};

using OccupiedCounts = OccupiedCountsOf<false>;
using SummarisedCounts = OccupiedCountsOf<true>;

// Whether counters over `levels` bins should keep the second level.
constexpr bool WantsSummary(int levels) { return levels > 4096; }

// What the paired kernels read of a histogram: its occupied bins, ascending, and the count of
// a bin. The bins of occupied counters:
struct CountsBins {
    OccupiedView h;
    template <class Visit> void forEachBin(Visit&& visit) const { h.forEachBin(visit); }
    std::uint32_t count(unsigned i) const { return h.counts[i]; }
};

// The sum of two planes of counters, read without forming it, plus one count at bin `extra`
// (none when extra lies beyond the bins). Both have summaries or neither.
struct SummedBins {
    OccupiedView a;
    OccupiedView b;
    unsigned extra;

    template <class Visit> void forEachBin(Visit&& visit) const
    {
        const auto word = [this](int w) {
            const std::uint64_t e =
                unsigned(w) == (extra >> 6) ? std::uint64_t(1) << (extra & 63) : std::uint64_t(0);
            return a.bits[w] | b.bits[w] | e;
        };
        if (a.summary && b.summary) {
            const auto summary = [this](int s) {
                const std::uint64_t e = unsigned(s) == (extra >> 12)
                                            ? std::uint64_t(1) << ((extra >> 6) & 63)
                                            : std::uint64_t(0);
                return a.summary[s] | b.summary[s] | e;
            };
            VisitSummarisedBits(SummaryWords(a.levels), summary, word, visit);
        } else {
            VisitBits(BitWords(a.levels), word, visit);
        }
    }
    std::uint32_t count(unsigned i) const
    {
        return a.counts[i] + b.counts[i] + std::uint32_t(i == extra);
    }
};

} // namespace hm::detail

/*
 * Shared machinery for the processor calculators. The constructor registers the four PIG/PDG
 * entropy types, and initPrecalculation picks the Shannon or Renyi kernel. The occupied-bin and
 * paired entropy routines then compare entropyKernel against shannonKernel to choose the same
 * formula without calling through the pointer. Each gain helper runs entropyPair once for the
 * neighbourhood before and after a change. Each returns the kernel after the change minus the
 * kernel before it, and any temporary additions to the counters are undone before it returns. The
 * file also holds the OpenMP thread queries, sample-range checks and cancellation polling that
 * derived calculators share.
 */
#include "hm_api/engine/cpucalculatorhistogram.h"
#include "hm_api/engine/cpucalculatorhistogram_p.h"
#include "hm_api/engine/occupiedcounts_p.h"
#include "hm_api/engine/windowwalk_p.h"

#include "zvcore/core/cancellationtoken.h"

#include <omp.h>

#include <array>
#include <cmath>

namespace hm {

CPUCalculatorHistogram::CPUCalculatorHistogram()
{
    supportedTypes.insert(ePIG_RGB);
    supportedTypes.insert(ePIG_Gray);
    supportedTypes.insert(ePDG_RGB);
    supportedTypes.insert(ePDG_Gray);
}

CPUCalculatorHistogram::~CPUCalculatorHistogram() = default;

bool CPUCalculatorHistogram::acceptsImageFormat(const zv::SxImageInfo& info) const
{
    return (info.channels == 1 || info.channels == 3 || info.channels == 4) &&
           info.packing == zv::ePlanar;
}

bool CPUCalculatorHistogram::initPrecalculation()
{
    if (!CalculatorHistogram::initPrecalculation())
        return false;
    // There is no default case: a formula other than these two reaches the final return false and
    // leaves entropyKernel unchanged.
    switch (params.formula) {
    case eShannon:
        entropyKernel = &CPUCalculatorHistogram::shannonKernel;
        return true;
    case eRenyi:
        entropyKernel = &CPUCalculatorHistogram::renyiKernel;
        return true;
    }
    return false;
}

bool CPUCalculatorHistogram::wholeImageRect(const zv::SxImageInfo& input, QRect& rect) const
{
    rect = QRect(0, 0, input.width, input.height);
    return true;
}

double CPUCalculatorHistogram::shannonKernel(const CPUCalculatorHistogram& calc,
                                             const std::uint32_t* counts, int levels, qint32 total)
{
    // Guards the division by total and the lg[total] read; an empty neighbourhood has entropy 0.
    if (total <= 0)
        return 0.0;
    const double* lg = calc.logTable.get();
    const double lgTotal = lg[total];
    // Accumulates c·(lg c − lg total) per bin. If the tables held base-2 logs, counts {2,2} with
    // total 4 give s = 2·(1−2)·2 = −4, and the result is −(−4/4) = 1.
    double s = 0.0;
    for (int i = 0; i < levels; ++i) {
        const qint32 c = qint32(counts[i]);
        s += double(c) * (lg[c] - lgTotal);
    }
    const double reciprocal = 1.0 / double(total);
    return -(reciprocal * s);
}

double CPUCalculatorHistogram::renyiKernel(const CPUCalculatorHistogram& calc,
                                           const std::uint32_t* counts, int levels, qint32 total)
{
    // powTable and logTable are indexed by bin counts and by total, so both must cover every value
    // up to the largest window total.
    const double* pw = calc.powTable.get();
    double x = 0.0;
    for (int i = 0; i < levels; ++i)
        x += pw[qint32(counts[i])];
    // The natural log is divided by lnLogBase to move the sum into the configured base before the
    // alpha terms are applied.
    x = std::log(x) / calc.lnLogBase;
    return (x - calc.alpha * calc.logTable[total]) * (1.0 / (1.0 - calc.alpha));
}

void CPUCalculatorHistogram::addSubtractPlane(int p, zv::CxImageHistogram& a,
                                              const zv::CxImageHistogram& b,
                                              const zv::CxImageHistogram& c)
{
    // Unsigned arithmetic wraps, so plus[j] − minus[j] may wrap below zero; the final count is
    // still right whenever the true result is non-negative. The loop runs over a.levels, so b and
    // c must have at least as many levels.
    std::uint32_t* target = a.data[p];
    const std::uint32_t* plus = b.data[p];
    const std::uint32_t* minus = c.data[p];
    for (int j = 0; j < a.levels; ++j)
        target[j] += plus[j] - minus[j];
}

void CPUCalculatorHistogram::sumPlanes(const zv::CxImageHistogram& a, int pa,
                                       const zv::CxImageHistogram& b, int pb,
                                       zv::CxImageHistogram& c, int pc)
{
    const std::uint32_t* x = a.data[pa];
    const std::uint32_t* y = b.data[pb];
    std::uint32_t* target = c.data[pc];
    // The loop length comes from a alone; b and c are assumed to be as long.
    for (int j = 0; j < a.levels; ++j)
        target[j] = x[j] + y[j];
}

void CPUCalculatorHistogram::sumPlanesLessOne(const zv::CxImageHistogram& a,
                                              const zv::CxImageHistogram& b, int p, int v,
                                              zv::CxImageHistogram& c)
{
    sumPlanes(a, p, b, p, c, p);
    // Takes back one sample of value v, as when the centre pixel is left out of the pair sum.
    c.data[p][v] -= 1;
}

double CPUCalculatorHistogram::occupiedEntropy(const std::uint32_t* counts,
                                               const std::uint64_t* occupied, int words,
                                               qint32 total) const
{
    // The same expressions as the kernels, term for term.
    if (entropyKernel == &CPUCalculatorHistogram::shannonKernel) {
        // Runs the same Shannon expression as the kernel, but visits only bins whose occupied bit
        // is set. Bins left out would add c = 0 terms, so occupied must include every non-zero
        // counter.
        if (total <= 0)
            return 0.0;
        const double* lg = logTable.get();
        const double lgTotal = lg[total];
        double s = 0.0;
        for (int w = 0; w < words; ++w)
            for (std::uint64_t b = occupied[w]; b != 0; b &= b - 1) {
                const qint32 c = qint32(counts[w * 64 + __builtin_ctzll(b)]);
                s += double(c) * (lg[c] - lgTotal);
            }
        const double reciprocal = 1.0 / double(total);
        return -(reciprocal * s);
    }
    // Any kernel other than shannonKernel is treated as Renyi here.
    const double* pw = powTable.get();
    double x = 0.0;
    for (int w = 0; w < words; ++w)
        for (std::uint64_t b = occupied[w]; b != 0; b &= b - 1)
            x += pw[qint32(counts[w * 64 + __builtin_ctzll(b)])];
    x = std::log(x) / lnLogBase;
    return (x - alpha * logTable[total]) * (1.0 / (1.0 - alpha));
}

double CPUCalculatorHistogram::occupiedEntropy(const detail::OccupiedCounts& h, qint32 total) const
{
    return occupiedEntropy(h.counts(), h.occupied(), h.words(), total);
}

namespace {

// A bin's count less one for every listed value it equals.
template <std::size_t N>
inline qint32 CountLess(std::uint32_t c, unsigned bin, const std::array<unsigned, N>& values)
{
    // For example, with c = 3, bin 5 and values {5, 5}, the result is 1: each listed copy of the
    // bin takes one count away.
    qint32 n = qint32(c);
    for (const unsigned v : values)
        n -= qint32(bin == v);
    return n;
}

} // namespace

template <class Bins, std::size_t NA, std::size_t NB>
std::pair<double, double>
CPUCalculatorHistogram::entropyPair(const Bins& bins, const std::array<unsigned, NA>& lessA,
                                    qint32 totalA, const std::array<unsigned, NB>& lessB,
                                    qint32 totalB) const
{
    // Two independent chains advance together; each adds its terms in the plain kernel's
    // order and form.
    const int words = bins.words();
    if (entropyKernel == &CPUCalculatorHistogram::shannonKernel) {
        const double* lg = logTable.get();
        // A non-positive total reads 0.0 instead of lg[total], so no negative index is read;
        // finish returns 0 for that chain anyway.
        const double lgA = totalA > 0 ? lg[totalA] : 0.0;
        const double lgB = totalB > 0 ? lg[totalB] : 0.0;
        double sA = 0.0;
        double sB = 0.0;
        for (int w = 0; w < words; ++w)
            for (std::uint64_t m = bins.word(w); m != 0; m &= m - 1) {
                const unsigned i = unsigned(w * 64 + __builtin_ctzll(m));
                const std::uint32_t c = bins.count(i);
                const qint32 a = CountLess(c, i, lessA);
                const qint32 b = CountLess(c, i, lessB);
                // A bin whose adjusted count is zero adds 0·(lg 0 − lgA).
                sA += double(a) * (lg[a] - lgA);
                sB += double(b) * (lg[b] - lgB);
            }
        const auto finish = [](double sum, qint32 total) {
            if (total <= 0)
                return 0.0;
            const double reciprocal = 1.0 / double(total);
            return -(reciprocal * sum);
        };
        return {finish(sA, totalA), finish(sB, totalB)};
    }
    const double* pw = powTable.get();
    double xA = 0.0;
    double xB = 0.0;
    for (int w = 0; w < words; ++w)
        for (std::uint64_t m = bins.word(w); m != 0; m &= m - 1) {
            const unsigned i = unsigned(w * 64 + __builtin_ctzll(m));
            const std::uint32_t c = bins.count(i);
            xA += pw[CountLess(c, i, lessA)];
            xB += pw[CountLess(c, i, lessB)];
        }
    // Unlike the Shannon finish, there is no total guard here: logTable[total] is read as given.
    const auto finish = [this](double x, qint32 total) {
        x = std::log(x) / lnLogBase;
        return (x - alpha * logTable[total]) * (1.0 / (1.0 - alpha));
    };
    return {finish(xA, totalA), finish(xB, totalB)};
}

// The cross reads its row and column counters summed in place.
template std::pair<double, double>
CPUCalculatorHistogram::entropyPair(const detail::SummedBins&, const std::array<unsigned, 1>&,
                                    qint32, const std::array<unsigned, 2>&, qint32) const;
template std::pair<double, double>
CPUCalculatorHistogram::entropyPair(const detail::SummedBins&, const std::array<unsigned, 2>&,
                                    qint32, const std::array<unsigned, 2>&, qint32) const;

double CPUCalculatorHistogram::removalGain(detail::OccupiedCounts& h, qint32 n, unsigned v) const
{
    // Before: h unchanged with n samples. After: h less one v with n − 1. For example, with base-2
    // tables, h = {v:1, w:1} and n = 2 give after 0 and before 1, so the gain is −1.
    const auto k = entropyPair(detail::CountsBins{h}, std::array<unsigned, 0>{}, n,
                               std::array<unsigned, 1>{v}, n - 1);
    double g = -k.first;
    g = k.second + g;
    return g;
}

// A replaced value may not be in h yet: it is added for the pass, so that its bin is
// visited, and taken off again in both histograms' counts.
double CPUCalculatorHistogram::replacementGain(detail::OccupiedCounts& h, qint32 n, unsigned a,
                                               unsigned b) const
{
    // After add(b), subtracting b gives the original h (before), and subtracting a gives h − a + b
    // (after); both keep n samples.
    h.add(b);
    const auto k = entropyPair(detail::CountsBins{h}, std::array<unsigned, 1>{b}, n,
                               std::array<unsigned, 1>{a}, n);
    // h must come back exactly as it was, because the walk keeps updating the same counters after
    // each gain.
    h.remove(b);
    double g = -k.first;
    g = k.second + g;
    return g;
}

double CPUCalculatorHistogram::greenRemovalGain(detail::OccupiedCounts& h, qint32 n, unsigned g1,
                                                unsigned g3) const
{
    // Both green values leave a counter that holds the two green planes together, so the total
    // drops by two.
    const auto k = entropyPair(detail::CountsBins{h}, std::array<unsigned, 0>{}, n,
                               std::array<unsigned, 2>{g1, g3}, n - 2);
    double g = -k.first;
    g = k.second + g;
    return g;
}

double CPUCalculatorHistogram::greenReplacementGain(detail::OccupiedCounts& h, qint32 n,
                                                    unsigned a1, unsigned a3, unsigned b1,
                                                    unsigned b3) const
{
    h.add(b1);
    h.add(b3);
    const auto k = entropyPair(detail::CountsBins{h}, std::array<unsigned, 2>{b1, b3}, n,
                               std::array<unsigned, 2>{a1, a3}, n);
    // The counts are removed in reverse order of addition, restoring h before the result is used.
    h.remove(b3);
    h.remove(b1);
    double g = -k.first;
    g = k.second + g;
    return g;
}

double CPUCalculatorHistogram::occupiedGain(detail::GainKind kind, detail::OccupiedCounts& h,
                                            qint32 n, const detail::Centre& c) const
{
    const unsigned* v = c.values;
    // Centre values are laid out per kind: the removed value, or the old value then the new one,
    // with green kinds carrying two of each. An unknown kind gives 0.0.
    switch (kind) {
    case detail::GainKind::Removal:
        return removalGain(h, n, v[0]);
    case detail::GainKind::Replacement:
        return replacementGain(h, n, v[0], v[1]);
    case detail::GainKind::GreenRemoval:
        return greenRemovalGain(h, n, v[0], v[1]);
    case detail::GainKind::GreenReplacement:
        return greenReplacementGain(h, n, v[0], v[1], v[2], v[3]);
    }
    return 0.0;
}

// The OpenMP team size that a later parallel region may use. Callers size per-thread storage with
// it.
int CPUCalculatorHistogram::maxThreads() { return omp_get_max_threads(); }

// Index of the calling thread in its team; 0 outside a parallel region.
int CPUCalculatorHistogram::threadNumber() { return omp_get_thread_num(); }

int CPUCalculatorHistogram::sampleBytes(int image) const
{
    // Returns 0 when there is no input or the index is outside the list.
    if (!input || image < 0 || image >= input->images().size())
        return 0;
    return zv::DataTypeSampleSize(input->images().at(image).dataType);
}

bool CPUCalculatorHistogram::samplesBelow(int images, qint64 levels) const
{
    // A count beyond the loaded images fails; a count of zero or less passes without reading
    // anything.
    if (!input || images > input->images().size())
        return false;
    for (int i = 0; i < images; ++i) {
        const zv::SxImageBuf& img = input->images().at(i);
        const bool below = withSampleSize(sampleBytes(i), [&img, levels](auto tag) {
            using T = decltype(tag);
            // If the type cannot hold levels, no sample can reach it. For example, 8-bit samples
            // with levels 256 give 1<<8 = 256 ≤ 256, so no scan is needed. 16-bit samples with
            // levels 4096 are scanned.
            if ((qint64(1) << (8 * sizeof(T))) <= levels)
                return true;
            for (int c = 0; c < img.channels; ++c)
                for (int y = 0; y < img.height; ++y)
                    for (int x = 0; x < img.width; ++x)
                        if (qint64(sampleAt<T>(img, c, x, y)) >= levels)
                            return false;
            return true;
        });
        if (!below)
            return false;
    }
    return true;
}

// Without a token the calculation never cancels.
bool CPUCalculatorHistogram::cancelRequested() const { return token && token->isCancelled(); }

namespace detail {

// Subclasses that read straightforward use it to choose between the plain and the fast gain paths.
void UseStraightforwardPath(CPUCalculatorHistogram& calc, bool on) { calc.straightforward = on; }

} // namespace detail

} // namespace hm

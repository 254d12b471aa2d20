#pragma once

// Private to hm_api's histogram calculators, their tests and benchmarks.
//
// The Shannon and Renyi kernels and the gains built on them, free functions over the tables
// of one calculation. Every form of a kernel (all bins, occupied bins, two histograms in one
// pass) adds the same terms in ascending bin order and ends in the one finish of its formula,
// so a value is the same bits whichever form computed it; the library is built without fused
// multiply-adds for the same reason. Gains follow one convention: the kernel of the
// neighbourhood after the change plus the negated kernel before it.

#include "hm_api/engine/kernels/occupiedcounts_p.h"
#include "hm_api/engine/params/entropytypes.h"

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace hm::detail {

// ---- tables ------------------------------------------------------------------------------

// One value per count from 0 to size - 1, computed for `key` (a logarithm's base, a power's
// order). Entry 0 is 0 in every table: an empty bin adds nothing.
struct CountTable {
    std::unique_ptr<double[]> values;
    qint64 size = 0;
    double key = 0.0;
};

// Brings the table to every count from 0 to n: kept when it was computed for this key and is
// long enough, grown keeping the entries computed, rebuilt for another key. False, with the
// table as it was, when n is negative or the table cannot be allocated.
// values[i] = log_base(i):
bool GrowLogarithms(CountTable& table, qint64 n, double base);
// values[i] = i^alpha (0^alpha read as 0, also for alpha 0):
bool GrowPowers(CountTable& table, qint64 n, double alpha);

// The Shannon terms c (log c - log n) of every count c from 0 to n for totals n up to the
// largest: every total up to kDenseTermTotal, others as they are asked for. rows[n] starts
// row n, null for a total without one. Computed with the kernel's own operations, so that
// adding a row's entry gives the bits of computing the term.
struct TermTable {
    std::vector<std::unique_ptr<double[]>> blocks;
    std::vector<const double*> rows;
    qint64 largest = -1;
    double base = 0.0;
};

constexpr qint64 kDenseTermTotal = 1024;
// Totals beyond which a calculation keeps no term rows at all (the row index alone would
// take a megabyte per 131,072 totals).
constexpr qint64 kMaxTermTotal = qint64(1) << 17;

// The rows of every total up to min(largest, kDenseTermTotal) from the logarithm table `logs`,
// which must reach largest; kept, with rows added since, when they were built for the same
// base and largest total. False, with no rows, when largest exceeds kMaxTermTotal or the
// memory is not there.
bool BuildTerms(TermTable& table, const CountTable& logs, qint64 largest);
// Adds the row of total n (0 <= n <= the table's largest) from the same logarithms; true when
// it is there. A failure leaves the table as it was: the kernels then compute the terms.
bool AddTermRow(TermTable& table, const CountTable& logs, qint64 n);

// What the kernels of one calculation read, set once from its parameters and tables.
struct EntropyTables {
    EntropyFormula formula = eShannon;
    // log_base of every count and total the calculation meets.
    const double* logs = nullptr;
    // Shannon term rows by total, termRows of them (null, or a null row: the kernels compute
    // the terms from the logarithms).
    const double* const* terms = nullptr;
    qint64 termRows = 0;
    // Their powers of order alpha; Renyi only. A sum of them beyond a double's range is taken
    // again with the terms scaled by its largest count (zv::ScaledPowerSum), as is every sum
    // when there is no table.
    const double* powers = nullptr;
    double alpha = 1.0;
    // ln(base).
    double lnLogBase = 0.0;
    // Counters per histogram plane.
    int levels = 0;
};

// ---- kernels -----------------------------------------------------------------------------

// Entropy of the t.levels counters describing `total` samples. Shannon gives 0 for no
// samples without reading a table.
double Entropy(const EntropyTables& t, const std::uint32_t* counts, qint32 total);

// The same over the bins marked in `occupied` (bin i is bit i % 64 of word i / 64). Unmarked
// bins must be empty; marked ones may be. An empty bin adds exactly zero to either sum, so
// the value is Entropy's to the bit.
double OccupiedEntropy(const EntropyTables& t, const std::uint32_t* counts,
                       const std::uint64_t* occupied, int words, qint32 total);
inline double OccupiedEntropy(const EntropyTables& t, const OccupiedCounts& h, qint32 total)
{
    return OccupiedEntropy(t, h.counts(), h.occupied(), h.words(), total);
}

// ---- gains -------------------------------------------------------------------------------

// The four gains: PIG and PDG of one channel, and of the two green planes 1 and 3 taken
// together.
enum class GainKind { Removal, Replacement, GreenRemoval, GreenReplacement };

inline bool IsGreen(GainKind kind)
{
    return kind == GainKind::GreenRemoval || kind == GainKind::GreenReplacement;
}
inline bool IsPair(GainKind kind)
{
    return kind == GainKind::Replacement || kind == GainKind::GreenReplacement;
}

// The samples a gain changes: v; a, b (a replaced by b); g1, g3; a1, a3, b1, b3. The counters
// are of n samples (2 n for the greens together): removals leave n - 1 or n - 2.

// Over all t.levels counters h, `before` being their entropy; h is restored.
double Gain(const EntropyTables& t, GainKind kind, std::uint32_t* h, qint32 n,
            const unsigned* values, double before);

// Over occupied counters (OccupiedCounts, SummarisedCounts), one pass over their bins for
// both kernels; h is left as it was.
template <class Counts>
double OccupiedGain(const EntropyTables& t, GainKind kind, Counts& h, qint32 n,
                    const unsigned* values);

// The gain between two histograms that differ from the bins b by a few counts: A is b less one
// count per value in lessA (totalA samples), B likewise; the kernel of B plus the negated
// kernel of A. One pass over b's occupied bins. Bins: CountsBins or SummedBins (the latter for
// one and two values of A, two of B).
template <class Bins, std::size_t NA, std::size_t NB>
double PairGain(const EntropyTables& t, const Bins& b, const std::array<unsigned, NA>& lessA,
                qint32 totalA, const std::array<unsigned, NB>& lessB, qint32 totalB);

} // namespace hm::detail

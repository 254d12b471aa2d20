#include "hm_api/engine/kernels/entropykernels_p.h"

#include "zvimproc/histograms/scaledpowersum_inline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace hm::detail {

// ---- tables ------------------------------------------------------------------------------

namespace {

// No object may be larger than the largest pointer difference; bigger tables are refused
// before they reach the allocator.
constexpr qint64 kMaxEntries = qint64(std::numeric_limits<std::ptrdiff_t>::max() / sizeof(double));

// Entries of a table indexed by every count from 0 to n; 0 when there is no such table.
qint64 TableSize(qint64 n) { return n >= 0 && n < kMaxEntries ? n + 1 : 0; }

// A table of `size` doubles keeping the first `keep` entries of `old`; null when the
// memory is not there.
std::unique_ptr<double[]> GrownTable(const std::unique_ptr<double[]>& old, qint64 keep, qint64 size)
{
    if (size <= 0 || size > kMaxEntries)
        return nullptr;
    std::unique_ptr<double[]> table(new (std::nothrow) double[std::size_t(size)]);
    if (table && keep > 0)
        std::memcpy(table.get(), old.get(), std::size_t(keep) * sizeof(double));
    return table;
}

// Fills values[first, last) for the key.
using Fill = void (*)(double* values, qint64 first, qint64 last, double key);

void FillLogarithms(double* values, qint64 first, qint64 last, double base)
{
    const double r = 1.0 / std::log(base);
    for (qint64 i = first; i < last; ++i)
        values[i] = std::log(double(i)) * r;
}

void FillPowers(double* values, qint64 first, qint64 last, double alpha)
{
    for (qint64 i = first; i < last; ++i)
        values[i] = std::pow(double(i), alpha);
}

bool Grow(CountTable& table, qint64 n, double key, Fill fill)
{
    const qint64 size = TableSize(n);
    if (size == 0)
        return false;
    const bool same = table.values && table.key == key;
    if (same && table.size >= size)
        return true;
    std::unique_ptr<double[]> grown = GrownTable(table.values, same ? table.size : 0, size);
    if (!grown)
        return false;
    const qint64 first = same ? table.size : 1;
    grown[0] = 0.0;
    fill(grown.get(), first, size, key);
    table.values = std::move(grown);
    table.size = size;
    table.key = key;
    return true;
}

} // namespace

bool GrowLogarithms(CountTable& table, qint64 n, double base)
{
    return Grow(table, n, base, &FillLogarithms);
}

bool GrowPowers(CountTable& table, qint64 n, double alpha)
{
    return Grow(table, n, alpha, &FillPowers);
}

namespace {

// The row of total n into `to`, as ShannonSum adds its terms.
void FillTermRow(double* to, const double* lg, qint64 n)
{
    const double lgTotal = n > 0 ? lg[n] : 0.0;
    for (qint64 c = 0; c <= n; ++c)
        to[c] = double(c) * (lg[c] - lgTotal);
}

} // namespace

bool BuildTerms(TermTable& table, const CountTable& logs, qint64 largest)
{
    if (!table.rows.empty() && table.largest == largest && table.base == logs.key)
        return true;
    table = TermTable();
    if (!logs.values || largest < 0 || largest > kMaxTermTotal || logs.size <= largest)
        return false;
    const qint64 dense = std::min(largest, kDenseTermTotal);
    const std::size_t entries = std::size_t(dense + 1) * std::size_t(dense + 2) / 2;
    try {
        table.rows.assign(std::size_t(largest) + 1, nullptr);
        table.blocks.emplace_back(new double[entries]);
    } catch (const std::bad_alloc&) {
        table = TermTable();
        return false;
    }
    double* row = table.blocks.front().get();
    for (qint64 n = 0; n <= dense; ++n) {
        FillTermRow(row, logs.values.get(), n);
        table.rows[std::size_t(n)] = row;
        row += n + 1;
    }
    table.largest = largest;
    table.base = logs.key;
    return true;
}

bool AddTermRow(TermTable& table, const CountTable& logs, qint64 n)
{
    if (n < 0 || n > table.largest || table.base != logs.key || logs.size <= n)
        return false;
    if (table.rows[std::size_t(n)])
        return true;
    try {
        table.blocks.reserve(table.blocks.size() + 1);
        std::unique_ptr<double[]> row(new double[std::size_t(n) + 1]);
        FillTermRow(row.get(), logs.values.get(), n);
        table.rows[std::size_t(n)] = row.get();
        table.blocks.push_back(std::move(row));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// ---- kernels -----------------------------------------------------------------------------

namespace {

// The running sum of one formula over the counts of a histogram of `total` samples, and the
// finish that makes it the entropy. kZeroWithoutSamples: no samples give 0 before any term.
struct ShannonSum {
    static constexpr bool kZeroWithoutSamples = true;
    const double* lg;
    double lgTotal;
    double s = 0.0;

    ShannonSum(const EntropyTables& t, qint32 total)
        : lg(t.logs), lgTotal(total > 0 ? t.logs[total] : 0.0)
    {}
    void add(qint32 c) { s += double(c) * (lg[c] - lgTotal); }
    double finish(qint32 total) const
    {
        if (total <= 0)
            return 0.0;
        const double reciprocal = 1.0 / double(total);
        return -(reciprocal * s);
    }
};

// The term row of a total (no samples read as 0); null when there is none.
inline const double* TermRow(const EntropyTables& t, qint32 total)
{
    const qint64 n = total > 0 ? total : 0;
    return t.terms && n < t.termRows ? t.terms[n] : nullptr;
}

// ShannonSum reading its terms from the rows of a TermTable.
struct ShannonTermSum : ShannonSum {
    const double* term;

    ShannonTermSum(const EntropyTables& t, qint32 total)
        : ShannonSum(t, total), term(TermRow(t, total))
    {}
    void add(qint32 c) { s += term[c]; }
};

struct RenyiSum {
    static constexpr bool kZeroWithoutSamples = false;
    const EntropyTables& t;
    const double* pw;
    double x = 0.0;

    RenyiSum(const EntropyTables& tables, qint32 /*total*/) : t(tables), pw(tables.powers) {}
    void add(qint32 c) { x += pw[c]; }
    double finish(qint32 total) const
    {
        const double e = std::log(x) / t.lnLogBase;
        return (e - t.alpha * t.logs[total]) * (1.0 / (1.0 - t.alpha));
    }
};

// RenyiSum without the power table, for sums of powers beyond a double's range.
struct RenyiScaledSum {
    static constexpr bool kZeroWithoutSamples = false;
    double lnLogBase;
    zv::ScaledPowerSum sum;

    RenyiScaledSum(const EntropyTables& t, qint32 /*total*/) : lnLogBase(t.lnLogBase), sum{t.alpha}
    {}
    void add(qint32 c) { sum.add(c); }
    double finish(qint32 total) const { return sum.entropy(total, lnLogBase); }
};

template <class Sum> struct Formula {
    using Type = Sum;
};

// Keeps each value that is finite, takes the other's where it is not.
inline void FiniteOr(double& value, double other)
{
    if (!std::isfinite(value))
        value = other;
}
template <std::size_t N>
void FiniteOr(std::array<double, N>& values, const std::array<double, N>& others)
{
    for (std::size_t i = 0; i < N; ++i)
        FiniteOr(values[i], others[i]);
}
inline bool AllFinite(double value) { return std::isfinite(value); }
template <std::size_t N> bool AllFinite(const std::array<double, N>& values)
{
    for (const double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// body(Formula<Sum>()) with the running sum of the tables' formula: the one place that picks.
// Shannon reads its terms from rows when there is one for each of the totals summed.
template <class Body, class... Totals>
auto WithFormula(const EntropyTables& t, Body&& body, Totals... totals)
{
    switch (t.formula) {
    case eRenyi: {
        if (!t.powers)
            return body(Formula<RenyiScaledSum>());
        // A sum of powers beyond a double's range (high orders) is taken again scaled by its
        // largest count; every sum the table holds keeps the table's bits, whichever form
        // computed it.
        auto values = body(Formula<RenyiSum>());
        if (!AllFinite(values))
            FiniteOr(values, body(Formula<RenyiScaledSum>()));
        return values;
    }
    case eShannon:
        break;
    }
    if ((TermRow(t, totals) && ...))
        return body(Formula<ShannonTermSum>());
    return body(Formula<ShannonSum>());
}

// Calls visit(count) for every occupied bin, ascending.
template <class Visit>
void ForEachOccupied(const std::uint32_t* counts, const std::uint64_t* occupied, int words,
                     Visit&& visit)
{
    for (int w = 0; w < words; ++w)
        for (std::uint64_t b = occupied[w]; b != 0; b &= b - 1)
            visit(qint32(counts[w * 64 + __builtin_ctzll(b)]));
}

// A bin's count less one for every listed value it equals.
template <std::size_t N>
inline qint32 CountLess(std::uint32_t c, unsigned bin, const std::array<unsigned, N>& values)
{
    qint32 n = qint32(c);
    for (const unsigned v : values)
        n -= qint32(bin == v);
    return n;
}

} // namespace

double Entropy(const EntropyTables& t, const std::uint32_t* counts, qint32 total)
{
    return WithFormula(
        t,
        [&](auto formula) {
            using Sum = typename decltype(formula)::Type;
            if (Sum::kZeroWithoutSamples && total <= 0)
                return 0.0;
            Sum sum(t, total);
            for (int i = 0; i < t.levels; ++i)
                sum.add(qint32(counts[i]));
            return sum.finish(total);
        },
        total);
}

double OccupiedEntropy(const EntropyTables& t, const std::uint32_t* counts,
                       const std::uint64_t* occupied, int words, qint32 total)
{
    return WithFormula(
        t,
        [&](auto formula) {
            using Sum = typename decltype(formula)::Type;
            if (Sum::kZeroWithoutSamples && total <= 0)
                return 0.0;
            Sum sum(t, total);
            ForEachOccupied(counts, occupied, words, [&sum](qint32 c) { sum.add(c); });
            return sum.finish(total);
        },
        total);
}

// ---- gains -------------------------------------------------------------------------------

double Gain(const EntropyTables& t, GainKind kind, std::uint32_t* h, qint32 n,
            const unsigned* values, double before)
{
    const unsigned* v = values;
    double g = -before;
    switch (kind) {
    case GainKind::Removal:
        h[v[0]] -= 1;
        g = Entropy(t, h, n - 1) + g;
        h[v[0]] += 1;
        break;
    case GainKind::Replacement:
        h[v[0]] -= 1;
        h[v[1]] += 1;
        g = Entropy(t, h, n) + g;
        h[v[0]] += 1;
        h[v[1]] -= 1;
        break;
    case GainKind::GreenRemoval:
        h[v[0]] -= 1;
        h[v[1]] -= 1;
        g = Entropy(t, h, n - 2) + g;
        h[v[1]] += 1;
        h[v[0]] += 1;
        break;
    case GainKind::GreenReplacement:
        h[v[0]] -= 1;
        h[v[1]] -= 1;
        h[v[2]] += 1;
        h[v[3]] += 1;
        g = Entropy(t, h, n) + g;
        h[v[3]] -= 1;
        h[v[2]] -= 1;
        h[v[1]] += 1;
        h[v[0]] += 1;
        break;
    }
    return g;
}

template <class Bins, std::size_t NA, std::size_t NB>
double PairGain(const EntropyTables& t, const Bins& bins, const std::array<unsigned, NA>& lessA,
                qint32 totalA, const std::array<unsigned, NB>& lessB, qint32 totalB)
{
    // Two independent sums advance together, each adding its terms as the plain kernel does.
    const auto pair = WithFormula(
        t,
        [&](auto formula) {
            using Sum = typename decltype(formula)::Type;
            Sum a(t, totalA);
            Sum b(t, totalB);
            bins.forEachBin([&](unsigned i) {
                const std::uint32_t c = bins.count(i);
                a.add(CountLess(c, i, lessA));
                b.add(CountLess(c, i, lessB));
            });
            return std::array<double, 2>{a.finish(totalA), b.finish(totalB)};
        },
        totalA, totalB);
    double g = -pair[0];
    g = pair[1] + g;
    return g;
}

// The cross reads its row and column counters summed in place.
template double PairGain(const EntropyTables&, const SummedBins&, const std::array<unsigned, 1>&,
                         qint32, const std::array<unsigned, 2>&, qint32);
template double PairGain(const EntropyTables&, const SummedBins&, const std::array<unsigned, 2>&,
                         qint32, const std::array<unsigned, 2>&, qint32);

// A value that replaces another may not be in h yet: it is added for the pass, so that its
// bin is visited, and taken off again in both histograms' counts.
template <class Counts>
double OccupiedGain(const EntropyTables& t, GainKind kind, Counts& h, qint32 n,
                    const unsigned* values)
{
    const unsigned* v = values;
    const CountsBins bins{h.view()};
    double g = 0.0;
    switch (kind) {
    case GainKind::Removal:
        g = PairGain(t, bins, std::array<unsigned, 0>{}, n, std::array<unsigned, 1>{v[0]}, n - 1);
        break;
    case GainKind::Replacement:
        h.add(v[1]);
        g = PairGain(t, bins, std::array<unsigned, 1>{v[1]}, n, std::array<unsigned, 1>{v[0]}, n);
        h.remove(v[1]);
        break;
    case GainKind::GreenRemoval:
        g = PairGain(t, bins, std::array<unsigned, 0>{}, n, std::array<unsigned, 2>{v[0], v[1]},
                     n - 2);
        break;
    case GainKind::GreenReplacement:
        h.add(v[2]);
        h.add(v[3]);
        g = PairGain(t, bins, std::array<unsigned, 2>{v[2], v[3]}, n,
                     std::array<unsigned, 2>{v[0], v[1]}, n);
        h.remove(v[3]);
        h.remove(v[2]);
        break;
    }
    return g;
}

template double OccupiedGain(const EntropyTables&, GainKind, OccupiedCounts&, qint32,
                             const unsigned*);
template double OccupiedGain(const EntropyTables&, GainKind, SummarisedCounts&, qint32,
                             const unsigned*);

} // namespace hm::detail

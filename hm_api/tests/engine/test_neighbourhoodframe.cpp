// What the neighbourhood calculators share: the combination key, the kernels over occupied
// bins, the occupied counters, the distinct-gain lists and the bands of rows.

#include "hm_api/engine/calculators/cpuwholeimagecalculator.h"
#include "hm_api/engine/kernels/distinctgains_p.h"
#include "hm_api/engine/kernels/entropykernels_p.h"
#include "hm_api/engine/kernels/histogramkeyhash.h"
#include "hm_api/engine/kernels/occupiedcounts_p.h"

#include "exactdouble.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <array>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

namespace {

using quiltest::Bits;

TEST(HistogramKeyHash, PublishedVectors)
{
    const std::vector<unsigned char> zeros(96, 0);
    // Fixed expected hashes pin the exact output of the function for three inputs, the last a
    // 96-byte run of zeros.
    EXPECT_EQ(hm::HistogramKeyHash("abc", 3), 0x9B34D43425E9E3D4ull);
    EXPECT_EQ(hm::HistogramKeyHash("", 0), 0x879A89EED890D955ull);
    EXPECT_EQ(hm::HistogramKeyHash(zeros.data(), zeros.size()), 0x986BD35355CD67D0ull);
}

TEST(HistogramKeyHash, EveryByteAndTheLengthCount)
{
    // Trailing zeros are padding inside the last block, so only the length tells them apart.
    std::vector<unsigned char> bytes(200, 0);
    // Dropping the last zero byte must change the hash.
    const std::uint64_t full = hm::HistogramKeyHash(bytes.data(), bytes.size());
    EXPECT_NE(full, hm::HistogramKeyHash(bytes.data(), 199));
    // Setting a single byte must change the hash: the first byte, the last one, and the two either
    // side of offset 96.
    for (std::size_t i : {std::size_t(0), std::size_t(95), std::size_t(96), std::size_t(199)}) {
        bytes[i] = 1;
        EXPECT_NE(hm::HistogramKeyHash(bytes.data(), bytes.size()), full) << i;
        bytes[i] = 0;
    }
}

// The kernels over the tables of a processor calculator, and its bands of rows.
class FrameProbe : public hm::CPUWholeImageCalculator
{
public:
    // Must run before any kernel call: tables copies pointers into the probe's own log and power
    // tables, so they stay valid only while the probe lives. n bounds the totals the tables cover.
    // For Shannon, alpha is set to 1 and no power table is built.
    void prepare(hm::EntropyFormula formula, double alpha, qint64 n)
    {
        ASSERT_TRUE(precalcLogarithms(n, 2.0));
        if (formula == hm::eRenyi) {
            ASSERT_TRUE(precalcPowers(n, alpha));
            this->alpha = alpha;
        } else {
            this->alpha = 1.0;
        }
        tables.formula = formula;
        tables.logs = logTable.values.get();
        tables.powers = powTable.values.get();
        tables.alpha = this->alpha;
        tables.lnLogBase = lnLogBase;
    }
    // Runs the kernel over every bin, with levels set to the size of c.
    double full(const std::vector<std::uint32_t>& c, qint32 total) const
    {
        hm::detail::EntropyTables t = tables;
        t.levels = int(c.size());
        return hm::detail::Entropy(t, c.data(), total);
    }
    // Runs the kernel over only the bins marked in occupied, using the same tables as full.
    double occupiedEntropy(const std::uint32_t* counts, const std::uint64_t* occupied, int words,
                           qint32 total) const
    {
        return hm::detail::OccupiedEntropy(tables, counts, occupied, words, total);
    }
    // These wrappers pack their values into a four-slot array; the slots a kind does not use hold
    // zero.
    template <class Counts> double removalGain(Counts& h, qint32 n, unsigned v) const
    {
        return gain(hm::detail::GainKind::Removal, h, n, {v});
    }
    template <class Counts>
    double replacementGain(Counts& h, qint32 n, unsigned a, unsigned b) const
    {
        return gain(hm::detail::GainKind::Replacement, h, n, {a, b});
    }
    template <class Counts>
    double greenRemovalGain(Counts& h, qint32 n, unsigned g1, unsigned g3) const
    {
        return gain(hm::detail::GainKind::GreenRemoval, h, n, {g1, g3});
    }
    template <class Counts>
    double greenReplacementGain(Counts& h, qint32 n, unsigned a1, unsigned a3, unsigned b1,
                                unsigned b3) const
    {
        return gain(hm::detail::GainKind::GreenReplacement, h, n, {a1, a3, b1, b3});
    }
    using CPUCalculatorHistogram::countersPerThread;
    using CPUCalculatorHistogram::forEachBand;

private:
    template <class Counts>
    double gain(hm::detail::GainKind kind, Counts& h, qint32 n,
                const std::array<unsigned, 4>& values) const
    {
        return hm::detail::OccupiedGain(tables, kind, h, n, values.data());
    }
};

// Skipping empty bins must not change one bit of either kernel, also when marked bins are
// empty and when every bin is.
TEST(OccupiedEntropy, SameBitsAsTheKernelOverEveryBin)
{
    struct Case {
        hm::EntropyFormula formula;
        double alpha;
    };
    // Shannon and four alphas, among them 0 and 3.7, all against one table of 5000 totals.
    const Case cases[] = {{hm::eShannon, 1.0},
                          {hm::eRenyi, 0.5},
                          {hm::eRenyi, 2.0},
                          {hm::eRenyi, 0.0},
                          {hm::eRenyi, 3.7}};
    std::mt19937 random(7);
    for (const Case& k : cases) {
        FrameProbe probe;
        probe.prepare(k.formula, k.alpha, 5000);
        // The levels 63, 64 and 65 sit around the edge of one 64-bit word, and 1 is a single bin.
        for (int levels : {1, 63, 64, 65, 256, 4096}) {
            for (int round = 0; round < 20; ++round) {
                std::vector<std::uint32_t> counts(std::size_t(levels), 0);
                std::vector<std::uint64_t> bits(std::size_t((levels + 63) / 64), 0);
                qint32 total = 0;
                // Round 0 leaves the histogram empty. total stays below 4000 before each addition,
                // so it never passes 4029 and always fits the 5000-total tables.
                const int filled = round == 0 ? 0 : int(random() % 40);
                for (int i = 0; i < filled && total < 4000; ++i) {
                    const unsigned v = unsigned(random() % unsigned(levels));
                    const unsigned c = 1 + unsigned(random() % 30);
                    counts[v] += c;
                    total += qint32(c);
                    bits[v / 64] |= std::uint64_t(1) << (v % 64);
                }
                // Marked but empty.
                const unsigned e = unsigned(random() % unsigned(levels));
                // A bin is only marked here when it is still empty, so the occupied kernel must
                // skip a marked bin whose count is zero.
                if (counts[e] == 0)
                    bits[e / 64] |= std::uint64_t(1) << (e % 64);
                const double expected = probe.full(counts, total);
                const double got =
                    probe.occupiedEntropy(counts.data(), bits.data(), int(bits.size()), total);
                EXPECT_EQ(Bits(got), Bits(expected))
                    << k.formula << " alpha " << k.alpha << " levels " << levels << ": " << got
                    << " vs " << expected;
            }
        }
    }
}

// The counters with and without the second level of occupied words.
template <class Counts> class OccupiedCountsTest : public ::testing::Test
{
};
using CounterForms = ::testing::Types<hm::detail::OccupiedCounts, hm::detail::SummarisedCounts>;
// Every test of the suite runs once for each of the two counter types.
TYPED_TEST_SUITE(OccupiedCountsTest, CounterForms);

// The gains over occupied counters against the plain kernels over every bin, with the
// changes made in the same order; the counters come back unchanged. 9,000 levels give the
// summarised counters three summary words.
TYPED_TEST(OccupiedCountsTest, GainsHaveThePlainFormulasBits)
{
    std::mt19937 random(11);
    for (hm::EntropyFormula formula : {hm::eShannon, hm::eRenyi}) {
        FrameProbe probe;
        probe.prepare(formula, 2.5, 3000);
        for (const int levels : {300, 9000})
            for (int round = 0; round < 50; ++round) {
                // The second argument of init is used as 4 here and as 0 below.
                TypeParam h;
                ASSERT_TRUE(h.init(levels, 4));
                std::vector<std::uint32_t> plain(std::size_t(levels), 0);
                std::vector<unsigned> values;
                // The loop bound is redrawn on each pass but is never below 2, so at least two
                // values are added; i3's modulo by size - 1 needs that. Values are multiples of 13
                // * (levels / 300), reduced modulo levels. For 300 levels these are 0 to 247; for
                // 9000 levels they are multiples of 390 up to 7410.
                for (int i = 0; i < 2 + int(random() % 60); ++i) {
                    const unsigned v =
                        unsigned(random() % 20) * 13 * unsigned(levels / 300) % unsigned(levels);
                    h.add(v);
                    ++plain[v];
                    values.push_back(v);
                }
                const qint32 n = qint32(values.size());
                // Two samples of the histogram, as the two greens of a pixel are.
                const std::size_t i1 = random() % values.size();
                // i3 is always a different index from i1, so a and a3 are two samples of the
                // histogram, possibly of the same value.
                const std::size_t i3 = (i1 + 1 + random() % (values.size() - 1)) % values.size();
                const unsigned a = values[i1];
                const unsigned a3 = values[i3];
                const unsigned b = unsigned(random() % unsigned(levels));
                const unsigned b3 = unsigned(random() % unsigned(levels));
                // deltas holds (bin, change) pairs. A change of -1 wraps in the unsigned addition,
                // which lowers the count by one.
                auto changed = [&](std::vector<int> deltas, qint32 total) {
                    std::vector<std::uint32_t> c = plain;
                    for (std::size_t i = 0; i < deltas.size(); i += 2)
                        c[std::size_t(deltas[i])] += std::uint32_t(deltas[i + 1]);
                    return probe.full(c, total);
                };
                const double before = probe.full(plain, n);
                // The expected sums are written as after + -before so the rounding follows the
                // same steps as the kernel. Totals are n - 1 for one removal, n - 2 for two, and n
                // for replacements.
                EXPECT_EQ(Bits(probe.removalGain(h, n, a)),
                          Bits(changed({int(a), -1}, n - 1) + -before));
                EXPECT_EQ(Bits(probe.replacementGain(h, n, a, b)),
                          Bits(changed({int(a), -1, int(b), 1}, n) + -before));
                EXPECT_EQ(Bits(probe.greenRemovalGain(h, n, a, a3)),
                          Bits(changed({int(a), -1, int(a3), -1}, n - 2) + -before));
                EXPECT_EQ(
                    Bits(probe.greenReplacementGain(h, n, a, a3, b, b3)),
                    Bits(changed({int(a), -1, int(a3), -1, int(b), 1, int(b3), 1}, n) + -before));
                // The gain calls must leave the counts and every occupied bit exactly as they
                // were.
                for (int i = 0; i < levels; ++i)
                    ASSERT_EQ(h.counts()[i], plain[std::size_t(i)]);
                for (int w = 0; w < h.words(); ++w)
                    for (int i = 0; i < 64 && w * 64 + i < levels; ++i)
                        ASSERT_EQ((h.occupied()[w] >> i) & 1u,
                                  plain[std::size_t(w * 64 + i)] ? 1u : 0u);
            }
    }
}

// The occupied bins, ascending, as a list.
template <class Counts> std::vector<unsigned> Visited(const Counts& h)
{
    // Collects the bins in the order forEachOccupied visits them.
    std::vector<unsigned> bins;
    h.forEachOccupied([&bins](unsigned i) { bins.push_back(i); });
    return bins;
}

TYPED_TEST(OccupiedCountsTest, BitsFollowTheCounters)
{
    TypeParam h;
    ASSERT_TRUE(h.init(130, 4));
    // 130 levels take three words: 64, 64 and 2 bins.
    EXPECT_EQ(h.words(), 3);
    h.add(0);
    h.add(129);
    h.add(129);
    h.add(64);
    h.remove(64);
    // Bin 64 was added and removed, so word 1 is empty again. Bin 129 is bit 1 of word 2, giving
    // the value 2.
    EXPECT_EQ(h.occupied()[0], 1u);
    EXPECT_EQ(h.occupied()[1], 0u);
    EXPECT_EQ(h.occupied()[2], 2u);
    EXPECT_EQ(h.counts()[129], 2u);
    EXPECT_EQ(Visited(h), (std::vector<unsigned>{0, 129}));
    h.counts()[130] = 77; // an extra word is no bin
    std::vector<std::uint32_t> a(130, 0), b(130, 0);
    std::vector<std::uint64_t> aBits(3, 0), bBits(3, 0);
    a[3] = 2;
    aBits[0] = 8;
    b[3] = 1;
    b[100] = 4;
    bBits[0] = 8;
    bBits[1] = std::uint64_t(1) << 36;
    // The sum of a (bin 3 = 2) and b (bin 3 = 1, bin 100 = 4) replaces the earlier contents. Bin
    // 100 is bit 36 of word 1.
    h.setSum({a.data(), aBits.data(), nullptr, 130}, {b.data(), bBits.data(), nullptr, 130});
    EXPECT_EQ(h.counts()[0], 0u); // emptied first
    EXPECT_EQ(h.counts()[3], 3u);
    EXPECT_EQ(h.counts()[100], 4u);
    EXPECT_EQ(h.occupied()[0], 8u);
    EXPECT_EQ(h.occupied()[1], std::uint64_t(1) << 36);
    EXPECT_EQ(Visited(h), (std::vector<unsigned>{3, 100}));
    // clear empties bins 0 to 129 and their bits, and leaves the value beyond the last bin alone.
    h.clear();
    for (int i = 0; i < 130; ++i)
        EXPECT_EQ(h.counts()[i], 0u) << i;
    EXPECT_EQ(h.counts()[130], 77u);
    for (int w = 0; w < h.words(); ++w)
        EXPECT_EQ(h.occupied()[w], 0u);
    EXPECT_TRUE(Visited(h).empty());
}

// Over 65,536 levels a word that empties leaves the summary, and a sum of two summarised
// histograms visits the bins of both: random adds, removes and sums against plain counts.
TYPED_TEST(OccupiedCountsTest, VisitsExactlyTheOccupiedBinsAfterAddsRemovesAndSums)
{
    const int levels = 65536;
    std::mt19937 random(5);
    TypeParam a;
    TypeParam b;
    TypeParam sum;
    ASSERT_TRUE(a.init(levels, 0) && b.init(levels, 0) && sum.init(levels, 0));
    std::vector<std::uint32_t> plainA(levels, 0);
    std::vector<std::uint32_t> plainB(levels, 0);
    std::vector<unsigned> inA;
    const auto occupiedOf = [](const std::vector<std::uint32_t>& c) {
        std::vector<unsigned> bins;
        for (std::size_t i = 0; i < c.size(); ++i)
            if (c[i])
                bins.push_back(unsigned(i));
        return bins;
    };
    for (int round = 0; round < 2000; ++round) {
        // Values clustered in a few words, so that words fill and empty again.
        const unsigned v =
            unsigned(random() % 8) * 4099u + unsigned(random() % 3) * 64u + unsigned(random() % 2);
        // A removal always takes a value still present in a, so no count goes below zero.
        if (!inA.empty() && random() % 2) {
            const std::size_t i = random() % inA.size();
            a.remove(inA[i]);
            --plainA[inA[i]];
            inA.erase(inA.begin() + std::ptrdiff_t(i));
        } else {
            a.add(v);
            ++plainA[v];
            inA.push_back(v);
        }
        // b receives a random bin on every third round, so the sums mix clustered and scattered
        // bins.
        if (round % 3 == 0) {
            const unsigned w = unsigned(random() % unsigned(levels));
            b.add(w);
            ++plainB[w];
        }
        // Every 50 rounds the visited bins of a, and of a fresh sum of a and b, must equal the
        // non-zero bins of the plain counts. Each visited count of the sum must also match.
        if (round % 50 == 0) {
            ASSERT_EQ(Visited(a), occupiedOf(plainA)) << round;
            sum.setSum(a.view(), b.view());
            std::vector<std::uint32_t> plainSum(levels, 0);
            for (int i = 0; i < levels; ++i)
                plainSum[std::size_t(i)] = plainA[std::size_t(i)] + plainB[std::size_t(i)];
            ASSERT_EQ(Visited(sum), occupiedOf(plainSum)) << round;
            for (const unsigned i : Visited(sum))
                ASSERT_EQ(sum.counts()[i], plainSum[i]) << round << " bin " << i;
        }
    }
}

// Term rows hold c (log c - log n) as the kernel computes it: every total up to 1024, others
// when asked for, none for another base. Kernels reading rows give the bits of computing the
// terms, also when only one of their two totals has a row.
TEST(TermTable, RowsHoldTheKernelsTermsAndGiveItsBits)
{
    hm::detail::CountTable logs;
    ASSERT_TRUE(hm::detail::GrowLogarithms(logs, 3000, 2.0));
    hm::detail::TermTable terms;
    ASSERT_TRUE(hm::detail::BuildTerms(terms, logs, 3000));
    // One row slot for each total from 0 to 3000. Rows up to 1024 are built; 1025 is not.
    ASSERT_EQ(terms.rows.size(), 3001u);
    EXPECT_NE(terms.rows[1024], nullptr);
    EXPECT_EQ(terms.rows[1025], nullptr);
    EXPECT_TRUE(hm::detail::AddTermRow(terms, logs, 2500));
    // A total beyond the logarithms the table was built from is refused.
    EXPECT_FALSE(hm::detail::AddTermRow(terms, logs, 3001));
    const double* lg = logs.values.get();
    for (const qint64 n : {qint64(0), qint64(1), qint64(700), qint64(1024), qint64(2500)}) {
        // A row for total 0 uses 0.0 in place of the log of the total.
        const double lgTotal = n > 0 ? lg[n] : 0.0;
        for (qint64 c = 0; c <= n; ++c) {
            const double term = double(c) * (lg[c] - lgTotal);
            ASSERT_EQ(Bits(terms.rows[std::size_t(n)][c]), Bits(term)) << n << " " << c;
        }
    }

    // Kept for the same base and largest total, with the added row; rebuilt for another base.
    const double* kept = terms.rows[2500];
    ASSERT_TRUE(hm::detail::BuildTerms(terms, logs, 3000));
    EXPECT_EQ(terms.rows[2500], kept);
    hm::detail::CountTable other;
    ASSERT_TRUE(hm::detail::GrowLogarithms(other, 3000, 10.0));
    // A table built for base 2 refuses a row computed from base-10 logarithms. Rebuilding from
    // them drops the added row and fills the rows in the new base.
    EXPECT_FALSE(hm::detail::AddTermRow(terms, other, 2000));
    ASSERT_TRUE(hm::detail::BuildTerms(terms, other, 3000));
    EXPECT_EQ(terms.rows[2500], nullptr);
    EXPECT_EQ(Bits(terms.rows[3][2]), Bits(2.0 * (other.values[2] - other.values[3])));
    // A total above kMaxTermTotal makes the build fail and leaves no rows.
    EXPECT_FALSE(hm::detail::BuildTerms(terms, other, hm::detail::kMaxTermTotal + 1));
    EXPECT_TRUE(terms.rows.empty());

    // 2,500 samples over 300 levels; removal reads totals 2500 and 2499.
    ASSERT_TRUE(hm::detail::BuildTerms(terms, logs, 3000));
    std::mt19937 random(3);
    hm::detail::OccupiedCounts h;
    ASSERT_TRUE(h.init(300, 4));
    // Values are multiples of 7 below 280, so the four changed values 7 to 28 may fall on occupied
    // bins.
    for (int i = 0; i < 2500; ++i)
        h.add(unsigned(random() % 40) * 7);
    hm::detail::EntropyTables computed;
    computed.formula = hm::eShannon;
    computed.logs = lg;
    computed.levels = 300;
    hm::detail::EntropyTables tabled = computed;
    tabled.terms = terms.rows.data();
    tabled.termRows = qint64(terms.rows.size());
    const unsigned values[4] = {7, 14, 21, 28};
    using hm::detail::GainKind;
    // The same tables are used with and without the term rows, for all four kinds of gain, and
    // both must give the same bits.
    const auto same = [&](const char* what) {
        for (const GainKind kind : {GainKind::Removal, GainKind::Replacement,
                                    GainKind::GreenRemoval, GainKind::GreenReplacement})
            EXPECT_EQ(Bits(hm::detail::OccupiedGain(tabled, kind, h, 2500, values)),
                      Bits(hm::detail::OccupiedGain(computed, kind, h, 2500, values)))
                << what << " kind " << int(kind);
    };
    same("row 2500 only");
    // The comparison is repeated once the rows for totals 2499 and 2498 are also present.
    ASSERT_TRUE(hm::detail::AddTermRow(terms, logs, 2499));
    ASSERT_TRUE(hm::detail::AddTermRow(terms, logs, 2498));
    same("rows 2498 to 2500");
}

TEST(DistinctGains, OneEntryPerKeySummedInKeyOrder)
{
    // Keys of two bytes. absSum reports through empty whether any entry exists; before start it
    // does not.
    hm::detail::DistinctGains<std::array<unsigned char, 2>> gains;
    bool empty = false;
    EXPECT_EQ(gains.absSum(&empty), 0.0);
    EXPECT_TRUE(empty);

    // Three lists; the first argument of add picks the list. A key added to several lists counts
    // once.
    gains.start(3);
    // Values whose sum depends on the order: in key order 1e16 - 1e16 cancels before 1.0
    // would be lost.
    gains.add(2, {9, 0}, 1.0);
    gains.add(0, {1, 0}, 1e16);
    gains.add(1, {1, 0}, 1e16);
    gains.add(1, {2, 5}, -1.0);
    gains.add(0, {2, 5}, -1.0);
    const double sum = gains.absSum(&empty);
    EXPECT_FALSE(empty);
    // In key order: {1, 0} gives 1e16, {2, 5} gives |-1|, and {9, 0} gives 1, so the sum is (1e16
    // + 1.0) + 1.0.
    EXPECT_EQ(sum, (1e16 + 1.0) + 1.0);
    EXPECT_EQ(gains.absSum(), sum); // merged lists stay
}

TEST(DistinctGains, CompactionKeepsEveryKey)
{
    hm::detail::DistinctGains<std::uint64_t> gains;
    gains.start(1);
    double expected = 0.0;
    // 100,000 keys, each added twice with the same gain. The expected sum 0 + 1 + ... + 99,999 is
    // an integer a double holds exactly, so exact equality applies.
    for (std::uint64_t k = 0; k < 200000; ++k) {
        gains.add(0, k % 100000, double(k % 100000));
        if (k < 100000)
            expected += double(k);
    }
    EXPECT_EQ(gains.absSum(), expected);
}

TEST(ForEachBand, EveryRowOnceWhateverTheThreads)
{
    for (int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        for (int rows : {0, 1, 5, 100}) {
            std::vector<int> seen(std::size_t(rows), 0);
            std::mutex lock;
            // One scratch entry per thread. Each band receives the entry of the thread that runs
            // it, and own.thread indexes scratch.
            auto scratch = FrameProbe::countersPerThread(0);
            EXPECT_TRUE(FrameProbe::forEachBand(rows, scratch, [&](auto& own, int first, int last) {
                const int thread = own.thread;
                EXPECT_GE(thread, 0);
                EXPECT_LT(thread, threads);
                EXPECT_EQ(&own, &scratch[std::size_t(thread)]);
                // The mutex guards seen, because bands run on several threads.
                std::lock_guard<std::mutex> guard(lock);
                for (int y = first; y < last; ++y)
                    ++seen[std::size_t(y)];
                return true;
            }));
            EXPECT_EQ(seen, std::vector<int>(std::size_t(rows), 1)) << threads << " " << rows;
        }
        auto scratch = FrameProbe::countersPerThread(0);
        // The test expects 50 rows to form more than one band at every thread count tested, and a
        // false from any band to make forEachBand return false.
        EXPECT_FALSE(
            FrameProbe::forEachBand(50, scratch, [](auto&, int first, int) { return first != 0; }));
    }
    // Restores a thread count for the tests that follow, since omp_set_num_threads changes it for
    // the whole process.
    omp_set_num_threads(omp_get_num_procs());
}

} // namespace

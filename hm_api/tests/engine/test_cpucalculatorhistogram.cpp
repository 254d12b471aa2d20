/*
 * Tests the histogram entropy kernels and the plane arithmetic used by the processor calculators,
 * then the whole-image calculator's format checks and identity. KernelProbe exposes the protected
 * table builders of the calculator base and packs the resulting logarithm and power tables,
 * together with alpha and the logarithm base, into the record that the kernel Entropy function
 * reads. Each kernel test therefore builds tables for its total first, then evaluates counters
 * against them. Reference values come from ShannonOf and RenyiOf, which compute entropy directly
 * from probabilities. The plane tests fill CxImageHistogram objects through Fill and read single
 * planes back through Plane.
 */
#include "hm_api/engine/calculators/cpuwholeimagecalculator.h"
#include "hm_api/engine/kernels/entropykernels_p.h"
#include "hm_api/engine/kernels/histogramplanes_p.h"

#include "imageinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Reaches the tables of the processor base and reads them with the kernels.
class KernelProbe : public hm::CPUWholeImageCalculator
{
public:
    using CalculatorHistogram::precalcLogarithms;
    using CalculatorHistogram::precalcPowers;

    // The kernel reads the log table, so each test first builds it for a total at least as large
    // as any it passes here.
    double shannon(const std::vector<std::uint32_t>& counts, qint32 total) const
    {
        return hm::detail::Entropy(record(hm::eShannon, counts), counts.data(), total);
    }
    double renyi(const std::vector<std::uint32_t>& counts, qint32 total) const
    {
        // Same as shannon, except that the record names the Renyi formula, so the power table from
        // precalcPowers is used as well.
        return hm::detail::Entropy(record(hm::eRenyi, counts), counts.data(), total);
    }
    // Without the power table: every sum scaled by its largest count, as the sums beyond a
    // double's range are.
    double renyiScaled(const std::vector<std::uint32_t>& counts, qint32 total) const
    {
        hm::detail::EntropyTables t = record(hm::eRenyi, counts);
        // A null powers pointer selects the scaled sums, so both Renyi paths run on the same
        // counters and tables.
        t.powers = nullptr;
        return hm::detail::Entropy(t, counts.data(), total);
    }

private:
    // The kernels' record of these tables for as many counters as `counts` holds.
    hm::detail::EntropyTables record(hm::EntropyFormula formula,
                                     const std::vector<std::uint32_t>& counts) const
    {
        hm::detail::EntropyTables t;
        t.formula = formula;
        // The pointers borrow the probe's own tables, so a record is only usable while the probe
        // lives.
        t.logs = logTable.values.get();
        t.powers = powTable.values.get();
        t.alpha = alpha;
        t.lnLogBase = lnLogBase;
        // Levels is the number of counters passed, so zero-padded levels are read too; they add
        // nothing, as the unused-levels case checks.
        t.levels = int(counts.size());
        return t;
    }
};

// Entropies straight from the probabilities, for comparison.
double ShannonOf(const std::vector<double>& p, double base)
{
    // Works in natural logarithms and divides once by ln(base) at the end; zero probabilities are
    // skipped, since std::log(0) is minus infinity.
    double h = 0.0;
    for (double q : p)
        if (q > 0)
            h -= q * std::log(q);
    return h / std::log(base);
}

double RenyiOf(const std::vector<double>& p, double alpha, double base)
{
    double s = 0.0;
    for (double q : p)
        if (q > 0)
            s += std::pow(q, alpha);
    // With alpha 0 each nonzero p contributes 1, so the sum counts the occupied levels.
    return std::log(s) / std::log(base) / (1.0 - alpha);
}

TEST(CPUCalculatorHistogram, ShannonKernelMatchesWorkedValues)
{
    KernelProbe calc;
    ASSERT_TRUE(calc.precalcLogarithms(16, 2.0));
    // Two counts of 2 out of 4 give p = 0.5 twice, so -2 · 0.5 · log2(0.5) = 1 bit exactly.
    EXPECT_DOUBLE_EQ(calc.shannon({2, 2}, 4), 1.0);
    const double removed = calc.shannon({1, 2}, 3);
    // For {1, 2} of 3: -(1/3)log2(1/3) - (2/3)log2(2/3) = log2 3 - 2/3 ≈ 1.585 - 0.667 = 0.918.
    EXPECT_NEAR(removed, std::log2(3.0) - 2.0 / 3.0, 1e-15);
    EXPECT_NEAR(removed, 0.918296, 1e-6);
    // The gain of removing one sample of the first value: the negated kernel first.
    double g = -calc.shannon({2, 2}, 4);
    g += calc.shannon({1, 2}, 3);
    // Entropy after the removal minus entropy before: 0.918296 - 1 = -0.081704, so this gain is
    // negative.
    EXPECT_NEAR(g, -0.081704, 1e-6);
    EXPECT_NEAR(g, std::log2(3.0) - 2.0 / 3.0 - 1.0, 1e-15);
    // Unused levels add nothing.
    EXPECT_EQ(calc.shannon({0, 2, 0, 2, 0}, 4), calc.shannon({2, 2}, 4));
    EXPECT_EQ(calc.shannon({0, 0, 0}, 4), 0.0);
    EXPECT_NEAR(calc.shannon({1, 3, 0, 4}, 8), ShannonOf({1 / 8.0, 3 / 8.0, 4 / 8.0}, 2.0), 1e-15);
}

TEST(CPUCalculatorHistogram, ShannonOfNoSamplesReadsNoTable)
{
    KernelProbe calc; // no tables at all
    // With a total of 0 or below, the kernel returns 0 without reading a table, so a probe with no
    // tables is enough; -3 checks that negative totals take the same path.
    EXPECT_EQ(calc.shannon({}, 0), 0.0);
    EXPECT_EQ(calc.shannon({0, 0}, 0), 0.0);
    EXPECT_EQ(calc.shannon({0, 0}, -3), 0.0);
}

TEST(CPUCalculatorHistogram, RenyiKernelMatchesTheDefinition)
{
    struct Case {
        std::vector<std::uint32_t> counts;
        qint32 total;
        double alpha;
        double base;
    };
    // The orders cover 0, near 0, between 0 and 1, and above 1; base 0.5 makes the logarithm
    // negative. No case uses order 1, where the definition divides by zero.
    const Case cases[] = {
        {{2, 2}, 4, 2.0, 2.0},         {{1, 3}, 4, 0.5, M_E},    {{5, 0, 2, 1}, 8, 3.0, 10.0},
        {{1, 1, 1, 7}, 10, 0.25, 2.0}, {{3, 0, 1}, 4, 0.0, 2.0}, {{4, 1, 0, 6}, 11, 1e-4, 2.0},
        {{0, 9, 2, 9}, 20, 40.0, 0.5},
    };
    for (const Case& c : cases) {
        KernelProbe calc;
        ASSERT_TRUE(calc.precalcLogarithms(c.total, c.base));
        ASSERT_TRUE(calc.precalcPowers(c.total, c.alpha));
        std::vector<double> p;
        for (std::uint32_t n : c.counts)
            p.push_back(double(n) / c.total);
        const double expected = RenyiOf(p, c.alpha, c.base);
        EXPECT_NEAR(calc.renyi(c.counts, c.total), expected, 1e-13)
            << "alpha " << c.alpha << " base " << c.base;
        // The powers scaled by the largest count give the same entropy.
        EXPECT_NEAR(calc.renyiScaled(c.counts, c.total), expected, 1e-13)
            << "scaled, alpha " << c.alpha << " base " << c.base;
    }
    KernelProbe calc;
    ASSERT_TRUE(calc.precalcLogarithms(4, 2.0));
    ASSERT_TRUE(calc.precalcPowers(4, 2.0));
    // {2, 2} at order 2: the sum of p^2 is 0.25 + 0.25 = 0.5, log2(0.5) = -1, and dividing by 1 -
    // 2 gives 1.
    EXPECT_DOUBLE_EQ(calc.renyi({2, 2}, 4), 1.0);
    // Order 0 counts the occupied levels.
    ASSERT_TRUE(calc.precalcPowers(4, 0.0));
    // {3, 0, 1} has two occupied levels: log2(2) / (1 - 0) = 1.
    EXPECT_DOUBLE_EQ(calc.renyi({3, 0, 1}, 4), 1.0);
}

TEST(CPUCalculatorHistogram, EmptyPlaneIsInfiniteUnderRenyiAndZeroUnderShannon)
{
    KernelProbe calc;
    ASSERT_TRUE(calc.precalcLogarithms(4, 2.0));
    ASSERT_TRUE(calc.precalcPowers(4, 2.0));
    const double inf = std::numeric_limits<double>::infinity();
    // With no counts the power sum is 0 and its log is minus infinity; dividing by 1 - alpha = -1
    // gives plus infinity whatever the total, 0 or 3.
    EXPECT_EQ(calc.renyi({0, 0, 0}, 0), inf);
    EXPECT_EQ(calc.renyi({0, 0, 0}, 3), inf);
    EXPECT_EQ(calc.renyiScaled({0, 0, 0}, 0), inf);
    EXPECT_EQ(calc.renyiScaled({0, 0, 0}, 3), inf);
    EXPECT_EQ(calc.shannon({0, 0, 0}, 3), 0.0);
    ASSERT_TRUE(calc.precalcPowers(4, 0.5));
    // At order 0.5 the divisor 1 - alpha is +0.5, so the same empty sum gives minus infinity on
    // both paths.
    EXPECT_EQ(calc.renyi({0, 0, 0}, 3), -inf);
    EXPECT_EQ(calc.renyiScaled({0, 0, 0}, 3), -inf);
}

TEST(CPUCalculatorHistogram, RenyiKernelOfOrdersWhosePowersOverflow)
{
    // 3696^alpha overflows from about order 87 on. One count far above the others: the
    // entropy is alpha / (alpha - 1) log_base(n / m), the others adding (c / m)^alpha, here
    // below 1e-250, to the sum of 1 that the largest count gives.
    struct Case {
        std::vector<std::uint32_t> counts;
        qint32 total;
        std::uint32_t largest;
        double alpha;
        double base;
    };
    const Case cases[] = {
        {{1, 3696, 0, 2}, 3699, 3696, 100.0, 2.0},
        {{7, 0, 3696, 9}, 3712, 3696, 1e9, M_E},
        {{3696, 5}, 3701, 3696, 999999999.0, 10.0},
    };
    for (const Case& c : cases) {
        KernelProbe calc;
        ASSERT_TRUE(calc.precalcLogarithms(c.total, c.base));
        ASSERT_TRUE(calc.precalcPowers(c.total, c.alpha));
        // For {1, 3696, 0, 2} of 3699 at order 100, the sum is about (3696/3699)^100, so the
        // result is 100/99 · log2(3699/3696) ≈ 0.00118.
        const double expected = c.alpha / (c.alpha - 1.0) *
                                std::log(double(c.total) / double(c.largest)) / std::log(c.base);
        EXPECT_NEAR(calc.renyi(c.counts, c.total), expected, 1e-14)
            << "alpha " << c.alpha << " base " << c.base;
    }
    // Two counts of 3000 and one of 1000, order 1e9: log2(7000 / 3000) - 1 / (1e9 - 1).
    KernelProbe calc;
    ASSERT_TRUE(calc.precalcLogarithms(7000, 2.0));
    ASSERT_TRUE(calc.precalcPowers(7000, 1e9));
    // The sum is 2(3/7)^alpha + (1/7)^alpha ≈ 2(3/7)^alpha, whose log2 is 1 + alpha·log2(3/7);
    // dividing by 1 - alpha gives both terms of the expectation.
    EXPECT_NEAR(calc.renyi({3000, 1000, 3000}, 7000),
                1e9 / (1e9 - 1.0) * std::log2(7000.0 / 3000.0) - 1.0 / (1e9 - 1.0), 1e-15);
}

std::vector<std::uint32_t> Plane(const zv::CxImageHistogram& h, int p, int n)
{
    return std::vector<std::uint32_t>(h.data[p], h.data[p] + n);
}

// planes x levels counters, zero but for the given plane.
void Fill(zv::CxImageHistogram& h, int planes, int plane, const std::vector<std::uint32_t>& values)
{
    h.init(planes, int(values.size()), 0);
    std::copy(values.begin(), values.end(), h.data[plane]);
}

TEST(CPUCalculatorHistogram, PlaneOperations)
{
    zv::CxImageHistogram a, b, c;
    Fill(a, 2, 1, {1, 5, 9});
    Fill(b, 2, 1, {0, 2, 1});
    Fill(c, 2, 1, {3, 1, 1});
    // Plane 1 of a gets b's counters added and c's subtracted: {1 + 0 - 3, 5 + 2 - 1, 9 + 1 - 1}.
    // The first wraps in unsigned 32-bit arithmetic to 0xFFFFFFFE, and plane 0 is left alone.
    hm::detail::AddSubtractPlane(1, a, b, c);
    EXPECT_EQ(Plane(a, 1, 3), (std::vector<std::uint32_t>{0xFFFFFFFEu, 6, 9}));
    EXPECT_EQ(Plane(a, 0, 3), (std::vector<std::uint32_t>{0, 0, 0}));

    // The levels of the first histogram bound the sum; other planes stay as they were.
    zv::CxImageHistogram small, target;
    Fill(small, 1, 0, {4, 1});
    Fill(target, 3, 2, {0, 0, 77});
    // Plane 0 of small plus plane 1 of b lands in plane 2 of target over small's two levels: {4 +
    // 0, 1 + 2} = {4, 3}. The third level keeps its 77.
    hm::detail::SumPlanes(small, 0, b, 1, target, 2);
    EXPECT_EQ(Plane(target, 2, 3), (std::vector<std::uint32_t>{4, 3, 77}));
    EXPECT_EQ(Plane(target, 0, 3), (std::vector<std::uint32_t>{0, 0, 0}));

    zv::CxImageHistogram out;
    Fill(out, 2, 1, {0, 0, 0});
    // Plane 1 of b and c adds up to {3, 3, 2}; the expected {3, 3, 1} has one less at level 2, the
    // fourth argument.
    hm::detail::SumPlanesLessOne(b, c, 1, 2, out);
    EXPECT_EQ(Plane(out, 1, 3), (std::vector<std::uint32_t>{3, 3, 1}));
}

TEST(CPUCalculatorHistogram, AcceptsOneThreeOrFourPlanarChannels)
{
    hm::CPUWholeImageCalculator calc;
    struct Case {
        int channels;
        zv::ExPixelPacking packing;
        bool accepted;
    };
    // Only planar images with 1, 3 or 4 channels pass. Two, five and zero channels are refused,
    // and so are pixel-packed images even with an accepted channel count.
    const Case cases[] = {{1, zv::ePlanar, true},  {3, zv::ePlanar, true},  {4, zv::ePlanar, true},
                          {2, zv::ePlanar, false}, {5, zv::ePlanar, false}, {0, zv::ePlanar, false},
                          {3, zv::ePixel, false},  {1, zv::ePixel, false}};
    for (const Case& c : cases) {
        // Neither type nor depth matters here.
        const zv::SxImageInfo info =
            quiltest::ImageInfo(4, 4, c.channels, zv::eUInt16, 13).packing(c.packing);
        EXPECT_EQ(calc.acceptsImageFormat(info), c.accepted)
            << c.channels << " channels, packing " << c.packing;
    }
}

TEST(CPUWholeImageCalculator, IdentityAndWholeImageRectangle)
{
    const QMetaObject& meta = hm::CPUWholeImageCalculator::staticMetaObject;
    // newInstance goes through the meta-object, so a null result means the class offers no
    // invokable constructor; the ASSERT stops the test there.
    std::unique_ptr<QObject> object(meta.newInstance());
    auto* calc = qobject_cast<hm::CPUWholeImageCalculator*>(object.get());
    ASSERT_NE(calc, nullptr);
    EXPECT_EQ(calc->name(), QStringLiteral("Whole Image Calculator"));
    EXPECT_EQ(calc->calculationType(), hm::eWholeImage);
    EXPECT_EQ(calc->computingDevice(), hm::eCPU);
    EXPECT_EQ(calc->probabilityType(), hm::eHistogram);
    EXPECT_EQ(calc->supportedEntropyTypes(),
              (QSet<hm::EntropyType>{hm::ePIG_RGB, hm::ePIG_Gray, hm::ePDG_Gray, hm::ePDG_RGB}));

    // The calculator reports itself uninitialized until control parameters are set, and it accepts
    // an "hw" entry.
    EXPECT_FALSE(calc->isInitialized());
    EXPECT_TRUE(calc->setControlParams({{QStringLiteral("hw"), 3}}));
    EXPECT_TRUE(calc->isInitialized());

    const zv::SxImageInfo info = quiltest::ImageInfo(7, 5);
    QRect rect(1, 2, 3, 4);
    // outputRect replaces the requested rectangle with the whole image, (0, 0, 7, 5), and reports
    // success.
    EXPECT_TRUE(calc->outputRect(info, rect));
    EXPECT_EQ(rect, QRect(0, 0, 7, 5));
}

} // namespace

// Renyi gains of orders whose sums of powers overflow a double (sum c^alpha beyond 1.8e308):
// finite, as the definition gives them, and the same bits on every path and thread count. Sums
// that stay in range keep the power tables' bits.

#include "hm_api/engine/calculators/cpucalculatorhistogram_p.h"
#include "hm_api/engine/calculators/cpucrosscalculator.h"
#include "hm_api/engine/calculators/cpuellipsecalculator.h"
#include "hm_api/engine/calculators/cpurectanglecalculator.h"
#include "hm_api/engine/calculators/cpuwholeimagecalculator.h"
#include "hm_api/tests/engine/hmtest.h"
#include "hm_api/tests/engine/windowcalctest.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using hmtest::Bits;
using hmtest::Data;
using hmtest::Result;

// 64 x 64 grey, 0 everywhere but a 20 x 20 square of values 1 to 199: 3696 zeros.
Data SquareImage()
{
    std::mt19937 random(50);
    Data d(64, 64, 1, 8, {std::vector<int>(64 * 64, 0)});
    for (int y = 20; y < 40; ++y)
        for (int x = 22; x < 42; ++x)
            d.images[0][std::size_t(y * 64 + x)] = 1 + int(random() % 199);
    return d;
}

std::vector<int> ValueCounts(const Data& d)
{
    std::vector<int> counts(256, 0);
    for (const int v : d.images[0])
        ++counts[std::size_t(v)];
    return counts;
}

Result WholeImagePig(const Data& d, double alpha)
{
    hm::CPUWholeImageCalculator calc;
    calc.setControlParams({});
    return hmtest::Run(calc, hmtest::Params(hm::ePIG_Gray, hm::eRenyi, 2.0, alpha, true, false), d);
}

TEST(RenyiOrders, OneDominantCountGivesTheWorkedWholeImageGains)
{
    // With 3696 zeros out of 4096 and no other value more than 20 times, (c / 3696)^alpha of
    // the others stays below 1e-226 from order 100 on: the entropy is
    // alpha / (alpha - 1) log2(n / m), m the count of zeros. Removing a zero takes n / m from
    // 4096 / 3696 to 4095 / 3695, a gain of alpha / (alpha - 1) log2((4095 x 3696) / (3695 x
    // 4096)), that is log2(1 + 400 / 15134720); removing any other value takes it to
    // 4095 / 3696: -alpha / (alpha - 1) log2(1 + 1 / 4095).
    const Data d = SquareImage();
    const std::vector<int> counts = ValueCounts(d);
    ASSERT_EQ(counts[0], 3696);
    int others = 0;
    for (int v = 1; v < 256; ++v) {
        ASSERT_LE(counts[std::size_t(v)], 20) << v;
        others += counts[std::size_t(v)] > 0;
    }
    ASSERT_GT(others, 100);
    for (const double alpha : {100.0, 300.0, 1e9}) {
        const Result r = WholeImagePig(d, alpha);
        ASSERT_TRUE(r.ok) << alpha;
        const double scale = alpha / (alpha - 1.0) / std::log(2.0);
        const double zero = scale * std::log1p(400.0 / 15134720.0);
        const double other = -scale * std::log1p(1.0 / 4095.0);
        int wrong = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const double expected = d.sample(0, 0, x, y) == 0 ? zero : other;
                const double g = r.gain(0, x, y);
                if (!(std::fabs(g - expected) <= 1e-9 * std::fabs(expected)) && ++wrong <= 3)
                    ADD_FAILURE() << "alpha " << alpha << " (" << x << ", " << y << "): " << g
                                  << ", expected " << expected;
            }
        EXPECT_EQ(wrong, 0) << alpha;
        const double pie = 3696.0 * zero - 400.0 * other;
        const double pied = zero - others * other;
        EXPECT_NEAR(r.out->PIE(0), pie, 1e-9 * pie) << alpha;
        EXPECT_NEAR(r.out->PIED(0), pied, 1e-9 * pied) << alpha;
    }
}

// The Renyi entropy in base 2 as the power tables give it: the powers of the counts summed in
// ascending value order, ln of the sum over ln 2 less alpha times log2(n) as the logarithm
// table holds it, times 1 / (1 - alpha).
double TableRenyi(const std::vector<int>& counts, int n, double alpha)
{
    double x = 0.0;
    for (const int c : counts)
        x += std::pow(double(c), alpha);
    const double lnBase = std::log(2.0);
    const double lgTotal = std::log(double(n)) * (1.0 / lnBase);
    return (std::log(x) / lnBase - alpha * lgTotal) * (1.0 / (1.0 - alpha));
}

// 64 x 64 grey of random values 0 to 255: no count above a few dozen.
Data SpreadImage()
{
    std::mt19937 random(100);
    Data d(64, 64, 1, 8, {std::vector<int>(64 * 64, 0)});
    for (int& v : d.images[0])
        v = int(random() % 256);
    return d;
}

TEST(RenyiOrders, OrdersWhosePowersStayInRangeKeepThePowerTablesBits)
{
    // 4096^50 is about 1e180: the tables hold every power, as they always did. At order 100
    // 4096^100 overflows, but the powers of the counts may still add up within range: 784^100
    // (1e289) for a mask of 28 x 28 pixels around the square, or those of an image whose
    // values spread over the whole range, none more than a few dozen times.
    struct Case {
        double alpha;
        int side; // of the selected block, centred on the square; 0 selects every pixel
        bool spread = false;
    };
    const Case cases[] = {{0.5, 0}, {2.0, 0}, {50.0, 0}, {100.0, 28}, {100.0, 0, true}};
    for (const Case& c : cases) {
        Data d = c.spread ? SpreadImage() : SquareImage();
        if (c.side > 0)
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) {
                    const bool in = y >= 30 - c.side / 2 && y < 30 + c.side / 2 &&
                                    x >= 32 - c.side / 2 && x < 32 + c.side / 2;
                    d.mask.push_back(in ? 1 : 0);
                }
        std::vector<int> counts(256, 0);
        int n = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (d.selected(x, y)) {
                    ++counts[std::size_t(d.sample(0, 0, x, y))];
                    ++n;
                }
        const std::string what =
            "alpha " + std::to_string(c.alpha) + ", " + std::to_string(n) + " pixels";
        if (c.spread) {
            ASSERT_LE(*std::max_element(counts.begin(), counts.end()), 60) << what;
        }
        const Result r = WholeImagePig(d, c.alpha);
        ASSERT_TRUE(r.ok) << what;
        const double before = TableRenyi(counts, n, c.alpha);
        std::vector<double> gains(256, 0.0);
        for (int v = 0; v < 256; ++v) {
            if (counts[std::size_t(v)] == 0)
                continue;
            std::vector<int> after = counts;
            --after[std::size_t(v)];
            double g = -before;
            g = TableRenyi(after, n - 1, c.alpha) + g;
            gains[std::size_t(v)] = g;
        }
        int wrong = 0;
        double pie = 0.0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const double expected =
                    d.selected(x, y) ? gains[std::size_t(d.sample(0, 0, x, y))] : 0.0;
                pie += std::fabs(expected);
                if (Bits(r.gain(0, x, y)) != Bits(expected) && ++wrong <= 3)
                    ADD_FAILURE() << what << " (" << x << ", " << y << "): " << r.gain(0, x, y)
                                  << ", expected " << expected;
            }
        EXPECT_EQ(wrong, 0) << what;
        double pied = 0.0;
        for (const double g : gains)
            pied += std::fabs(g);
        EXPECT_EQ(Bits(r.out->PIE(0)), Bits(pie)) << what;
        EXPECT_EQ(Bits(r.out->PIED(0)), Bits(pied)) << what;
    }
}

// A calculator of each kind with its control parameters, on the plain or the fast path.
struct Shape {
    const char* what;
    std::function<std::unique_ptr<hm::CPUCalculatorHistogram>()> make;
    bool plainPath;
};

std::vector<Shape> Shapes()
{
    return {
        {"rectangle 2 x 2",
         [] {
             auto calc = std::make_unique<hm::CPURectangleCalculator>();
             calc->setControlParams({{QStringLiteral("hw"), 2}, {QStringLiteral("hh"), 2}});
             return std::unique_ptr<hm::CPUCalculatorHistogram>(std::move(calc));
         },
         true},
        {"ellipse 3 2 0.7",
         [] {
             auto calc = std::make_unique<hm::CPUEllipseCalculator>();
             calc->setControlParams({{QStringLiteral("a"), 3},
                                     {QStringLiteral("b"), 2},
                                     {QStringLiteral("phi"), 0.7}});
             return std::unique_ptr<hm::CPUCalculatorHistogram>(std::move(calc));
         },
         true},
        {"cross",
         [] {
             auto calc = std::make_unique<hm::CPUCrossCalculator>();
             calc->setControlParams({});
             return std::unique_ptr<hm::CPUCalculatorHistogram>(std::move(calc));
         },
         true},
        {"whole image",
         [] {
             auto calc = std::make_unique<hm::CPUWholeImageCalculator>();
             calc->setControlParams({});
             return std::unique_ptr<hm::CPUCalculatorHistogram>(std::move(calc));
         },
         false},
    };
}

void ExpectFinite(const Result& r, const std::string& what)
{
    int wrong = 0;
    for (int p = 0; p < r.planes(); ++p) {
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                if (!std::isfinite(r.gain(p, x, y)) && ++wrong <= 3)
                    ADD_FAILURE() << what << " plane " << p << " (" << x << ", " << y
                                  << "): " << r.gain(p, x, y);
        EXPECT_TRUE(std::isfinite(r.out->PIE(p))) << what << " PIE " << p;
        EXPECT_TRUE(std::isfinite(r.out->PIED(p))) << what << " PIED " << p;
    }
    EXPECT_EQ(wrong, 0) << what;
}

TEST(RenyiOrders, HighOrdersAreFiniteAndTheSameBitsOnEveryPathAndThreadCount)
{
    // 16 x 12 images, about a quarter of the pixels masked out: the largest totals (25 in a
    // window, 27 in a cross, the selected pixels of the whole image, twice that for the greens
    // together) overflow at orders 300 and 1e9.
    std::uint32_t seed = 500;
    for (const Shape& shape : Shapes())
        for (const bool raw : {false, true})
            for (const bool pdg : {false, true})
                for (const double alpha : {300.0, 1e9}) {
                    const std::string what = std::string(shape.what) + (raw ? " raw" : " grey") +
                                             (pdg ? " PDG" : " PIG") + " alpha " +
                                             std::to_string(alpha);
                    const Data d =
                        hmtest::RandomData(seed++, 16, 12, raw ? 4 : 1, 8, pdg ? 2 : 1, 1,
                                           raw ? hm::eImageBayerRaw : hm::eImageRGBOrGray);
                    const hm::EntropyType type = raw ? (pdg ? hm::ePDG_RGB : hm::ePIG_RGB)
                                                     : (pdg ? hm::ePDG_Gray : hm::ePIG_Gray);
                    const hm::CalculationParams params =
                        hmtest::Params(type, hm::eRenyi, M_E, alpha, true, false);
                    hmtest::Threads one(1);
                    const Result first =
                        wintest::Calculate(*shape.make(), params, d, shape.plainPath);
                    ExpectFinite(first, what);
                    for (const int threads : {1, 4}) {
                        hmtest::Threads t(threads);
                        const Result fast = wintest::Calculate(*shape.make(), params, d, false);
                        hmtest::ExpectSameBits(first, fast, true,
                                               what + ", " + std::to_string(threads) + " threads");
                    }
                }
}

} // namespace

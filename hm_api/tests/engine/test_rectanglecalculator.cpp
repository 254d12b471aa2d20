/*
 * Tests the rectangle window calculator: which half width and half height values it accepts, the
 * output rectangle it derives, and the gains it computes. Gains are checked against hand-worked
 * entropies, a reference definition and bit-exact agreement between paths. The local helpers build
 * a calculator from half sizes, grey image data and calculation parameters, and pass them to the
 * shared `wintest::Calculate` driver. Most tests run twice, once with the driver's plain path and
 * once with its fast path, and expect the same numbers from both.
 */
#include "hm_api/engine/calculators/cpurectanglecalculator.h"
#include "hm_api/tests/engine/windowcalctest.h"

#include "imageinfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using wintest::Calculate;
using wintest::Data;
using wintest::Result;

QMap<QString, QVariant> Sizes(const QVariant& hw, const QVariant& hh)
{
    return {{QStringLiteral("hw"), hw}, {QStringLiteral("hh"), hh}};
}

// `EXPECT_TRUE` only records a failure, so a refused size still returns the calculator, and the
// test then fails later in the driver.
std::unique_ptr<hm::CPURectangleCalculator> Rectangle(int hw, int hh)
{
    auto calc = std::make_unique<hm::CPURectangleCalculator>();
    EXPECT_TRUE(calc->setControlParams(Sizes(hw, hh)));
    return calc;
}

Data Grey(int width, int height, std::vector<std::vector<int>> images, int bits = 8)
{
    Data d;
    d.width = width;
    d.height = height;
    d.bits = bits;
    d.images = std::move(images);
    return d;
}

// Only the type, formula, order and separation vary in these tests; the remaining `hmtest::Params`
// arguments stay fixed at `2.0` and `true`.
hm::CalculationParams Params(hm::EntropyType type, hm::EntropyFormula formula = hm::eShannon,
                             double alpha = 2.0, bool separated = false)
{
    return hmtest::Params(type, formula, 2.0, alpha, true, separated);
}

TEST(RectangleCalculator, Identity)
{
    hm::CPURectangleCalculator calc;
    EXPECT_EQ(calc.name(), QStringLiteral("Rectangle Calculator"));
    EXPECT_EQ(calc.calculationType(), hm::eRectangle);
    // A calculator without control parameters is not initialised, so `outputRect` refuses even a
    // valid image.
    EXPECT_FALSE(calc.isInitialized());
    QRect rect;
    const zv::SxImageInfo info = quiltest::ImageInfo(10, 10);
    EXPECT_FALSE(calc.outputRect(info, rect));
}

TEST(RectangleCalculator, ControlParameters)
{
    struct Case {
        QVariant hw;
        QVariant hh;
        bool ok;
        QRect rect; // of a 20 x 10 image
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Sizes are truncated toward zero, and the output is the image less `hw` and `hh` on every
    // side. For example, 3.9 and 1 on a 20 x 10 image give `QRect(3, 1, 20 - 6, 10 - 2)`.
    // 1073741823 is the largest half size whose side 2 h + 1 still fits 32 bits, and it yields a
    // negative width rather than a refusal.
    const Case cases[] = {
        {3.9, 1, true, QRect(3, 1, 14, 8)},
        {QStringLiteral("2"), QStringLiteral("0.7"), true, QRect(2, 0, 16, 10)},
        {-0.5, 0, true, QRect(0, 0, 20, 10)}, // truncated toward zero
        {1073741823, 0, true, QRect(1073741823, 0, 20 - 2147483646, 10)},
        // Refused: no number, negative, a side 2 h + 1 beyond 32 bits, not finite.
        {QStringLiteral("wide"), 1, false, QRect()},
        {1, QStringLiteral("high"), false, QRect()},
        {-1, 0, false, QRect()},
        {0, -2, false, QRect()},
        {1073741824, 0, false, QRect()},
        {0, 1e20, false, QRect()},
        {nan, 0, false, QRect()},
        {0, inf, false, QRect()},
        {-inf, 0, false, QRect()},
    };
    const zv::SxImageInfo info = quiltest::ImageInfo(20, 10);
    for (const Case& c : cases) {
        // Each case uses a fresh calculator, so `isInitialized` reflects only that case's
        // acceptance.
        hm::CPURectangleCalculator calc;
        const QString what = c.hw.toString() + QStringLiteral(" ") + c.hh.toString();
        EXPECT_EQ(calc.setControlParams(Sizes(c.hw, c.hh)), c.ok) << qPrintable(what);
        EXPECT_EQ(calc.isInitialized(), c.ok) << qPrintable(what);
        QRect rect;
        EXPECT_EQ(calc.outputRect(info, rect), c.ok) << qPrintable(what);
        if (c.ok) {
            EXPECT_EQ(rect, c.rect) << qPrintable(what);
        }
    }
}

TEST(RectangleCalculator, MissingKeyKeepsTheSizesAndABadValueUninitialises)
{
    hm::CPURectangleCalculator calc;
    ASSERT_TRUE(calc.setControlParams(Sizes(2, 1)));
    // A map lacking either key is refused, but the sizes set before stay in force, as the
    // rectangle below shows.
    EXPECT_FALSE(calc.setControlParams({{QStringLiteral("hw"), 5}}));
    EXPECT_FALSE(calc.setControlParams({{QStringLiteral("hh"), 5}}));
    EXPECT_TRUE(calc.isInitialized());
    const zv::SxImageInfo info = quiltest::ImageInfo(20, 10);
    QRect rect;
    ASSERT_TRUE(calc.outputRect(info, rect));
    EXPECT_EQ(rect, QRect(2, 1, 16, 8));

    // A refused size leaves the calculator uninitialised, and the driver says so.
    EXPECT_FALSE(calc.setControlParams(Sizes(-3, 1)));
    EXPECT_FALSE(calc.isInitialized());
    // The driver checks initialisation before touching the image and fails with a log message.
    const Result r = Calculate(calc, Params(hm::ePIG_Gray), Grey(5, 5, {std::vector<int>(25, 1)}));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.logged(QStringLiteral("Calculator instance was not initialized.")));
}

// Shannon entropies (base 2) of the hand-worked windows, from n log n sums:
// H = log2 N - sum(c log2 c) / N.
TEST(RectangleCalculator, HandWorkedThreeByThreeWindows)
{
    // Window at (1, 1): 0 x 4, 1 x 3, 2 x 2, centre 1. Window at (2, 1), one step right:
    // 0 x 4, 1 x 3, 2 x 1, 3 x 1, centre 0.
    const std::vector<int> first{0, 0, 2, 3, 1, 1, 0, 0, 2, 1, 0, 1};
    // The second image differs from the first only at the first window's centre, so the second
    // window's PDG gain is exactly 0.
    std::vector<int> second = first;
    second[5] = 5; // centre of the first window 1 -> 5
    const double l3 = std::log2(3.0);
    const double h432 = std::log2(9.0) - (8.0 + 3.0 * l3 + 2.0) / 9.0;
    const double h4311 = std::log2(9.0) - (8.0 + 3.0 * l3) / 9.0;
    // Gains are the entropy after removing the centre minus the entropy before. Removing the 1
    // from {4, 3, 2} leaves {4, 2, 2} over 8, whose entropy is 3 - 12 / 8 = 1.5.
    const double pig1 = 1.5 - h432;                // {4, 2, 2} over 8
    const double pig2 = (3.0 - 0.75 * l3) - h4311; // {3, 3, 1, 1} over 8
    // For PDG the gain is the window's entropy in the second image minus that in the first.
    // Swapping a 1 for a 5 turns {4, 3, 2} into {4, 2, 2, 1}, which changes the sum of c log2 c by
    // 2 - 3 log2 3.
    const double pdg1 = (3.0 * l3 - 2.0) / 9.0;    // {4, 2, 2, 1} over 9 minus {4, 3, 2}
    // At order 2 the entropy is -log2 of the sum of squared probabilities: 29 / 81 before and 24 /
    // 64 after.
    const double renyi1 = (6.0 - std::log2(24.0)) - (2.0 * std::log2(9.0) - std::log2(29.0));

    for (const bool plain : {true, false}) {
        const Data pigData = Grey(4, 3, {first});
        Result r = Calculate(*Rectangle(1, 1), Params(hm::ePIG_Gray), pigData, plain);
        ASSERT_TRUE(r.ok);
        // A 4 x 3 image with 3 x 3 windows leaves 2 x 1 output pixels, one for each worked window.
        ASSERT_EQ(r.width(), 2);
        ASSERT_EQ(r.height(), 1);
        EXPECT_NEAR(r.gain(0, 0, 0), pig1, 1e-14);
        EXPECT_NEAR(r.gain(0, 1, 0), pig2, 1e-14);
        // The two gains come from different removed values, so PIED, which sums over distinct
        // entries, equals PIE here.
        EXPECT_NEAR(r.out->PIE(0), std::fabs(pig1) + std::fabs(pig2), 1e-14);
        EXPECT_NEAR(r.out->PIED(0), std::fabs(pig1) + std::fabs(pig2), 1e-14);

        r = Calculate(*Rectangle(1, 1), Params(hm::ePIG_Gray, hm::eRenyi, 2.0), pigData, plain);
        ASSERT_TRUE(r.ok);
        EXPECT_NEAR(r.gain(0, 0, 0), renyi1, 1e-14);

        r = Calculate(*Rectangle(1, 1), Params(hm::ePDG_Gray), Grey(4, 3, {first, second}), plain);
        ASSERT_TRUE(r.ok);
        EXPECT_NEAR(r.gain(0, 0, 0), pdg1, 1e-14);
        EXPECT_EQ(r.gain(0, 1, 0), 0.0); // unchanged centre
        EXPECT_NEAR(r.out->PIED(0), std::fabs(pdg1), 1e-14);
    }
}

TEST(RectangleCalculator, HandWorkedGreensTogether)
{
    // 3 x 3 raw planes R, G1, B, G2; G1 is 1 at the centre, every other green 0: the summed
    // window {0: 17, 1: 1} loses its 1 and a 0, leaving 16 equal samples.
    Data d = Grey(3, 3, {std::vector<int>(36, 0)});
    d.channels = 4;
    d.type = hm::eImageBayerRaw;
    // Index 9 + 4 is the centre of the second plane, G1. The greens are counted together into
    // plane 1 of the three output planes.
    d.images[0][9 + 4] = 1;
    // Before removal the window holds 17 zeros and one 1 out of 18. Afterwards 16 equal samples
    // remain, with entropy 0, so the gain is minus the entropy before.
    const double expected = -(std::log2(18.0) - 17.0 * std::log2(17.0) / 18.0);
    for (const bool plain : {true, false}) {
        const Result r = Calculate(*Rectangle(1, 1), Params(hm::ePIG_RGB), d, plain);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.planes(), 3);
        EXPECT_NEAR(r.gain(1, 0, 0), expected, 1e-14);
        // The red plane is all zero, so its entropy is 0 before and after.
        EXPECT_EQ(r.gain(0, 0, 0), 0.0);
    }
}

TEST(RectangleCalculator, SwappedGreensShareADistinctEntry)
{
    // One-pixel windows: greens (1, 2) and (2, 1) give the summed counts {1, 1} and the same
    // key; removing both leaves nothing, so each gain is -1 bit.
    Data d = Grey(2, 1, {{0, 0, 1, 2, 0, 0, 2, 1}});
    d.channels = 4;
    d.type = hm::eImageBayerRaw;
    for (const bool plain : {true, false}) {
        const Result r = Calculate(*Rectangle(0, 0), Params(hm::ePIG_RGB), d, plain);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.gain(1, 0, 0), -1.0);
        EXPECT_EQ(r.gain(1, 1, 0), -1.0);
        // PIE sums both pixels' |gain|, giving 2. PIED counts their shared summed-count entry
        // once, giving 1.
        EXPECT_EQ(r.out->PIE(1), 2.0);
        EXPECT_EQ(r.out->PIED(1), 1.0);
    }
}

TEST(RectangleCalculator, OnePixelWindowsHaveNoShannonGain)
{
    const Data d = wintest::RandomData(3, 7, 5, 3, 8, 1, 1);
    for (const bool plain : {true, false}) {
        const Result r = Calculate(*Rectangle(0, 0), Params(hm::ePIG_RGB), d, plain);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.width(), 7);
        EXPECT_EQ(r.height(), 5);
        const std::vector<unsigned char> bytes = r.bytes();
        // A one-sample window has entropy 0, and so does the empty window left after removal, so
        // every gain is 0.
        EXPECT_EQ(bytes, std::vector<unsigned char>(bytes.size(), 0));
    }
}

TEST(RectangleCalculator, WindowWithOnlyTheCentreSelected)
{
    Data d = Grey(3, 3, {{1, 2, 3, 4, 5, 6, 7, 8, 9}});
    // Only the centre pixel is selected, so removing it leaves an empty window. The expected gains
    // are 0 for Shannon, +inf at order 2 and -inf at order 0.5.
    d.mask = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        hm::EntropyFormula formula;
        double alpha;
        double gain;
    };
    for (const Case& c :
         {Case{hm::eShannon, 1.0, 0.0}, Case{hm::eRenyi, 2.0, inf}, Case{hm::eRenyi, 0.5, -inf}})
        for (const bool plain : {true, false}) {
            const Result r =
                Calculate(*Rectangle(1, 1), Params(hm::ePIG_Gray, c.formula, c.alpha), d, plain);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.gain(0, 0, 0), c.gain) << c.alpha;
        }
}

TEST(RectangleCalculator, EmptyMaskGivesZerosAndAZeroDistinctSum)
{
    wintest::ExpectEmptyMaskGivesZeros([] { return Rectangle(1, 1); }, 5, 6, 5);
}

TEST(RectangleCalculator, ImageSmallerThanTheWindowVisitsNothing)
{
    // Half sizes 2 and 1 need a 5 x 3 window; a 4 x 9 image is too narrow and a 9 x 2 image too
    // short.
    wintest::ExpectSmallImagesVisitNothing<hm::CPURectangleCalculator>(
        Sizes(2, 1), Params(hm::ePDG_Gray), {{4, 9}, {9, 2}});
}

TEST(RectangleCalculator, GainsFollowTheirDefinition)
{
    // Image sizes and half sizes: an ordinary window, an image exactly one window wide (every
    // step a row step), one output row.
    struct Shape {
        int width;
        int height;
        int hw;
        int hh;
    };
    const std::vector<wintest::KindCase> kinds = wintest::KindCases(2);
    std::uint32_t seed = 100;
    // 5 = 2 x 2 + 1 gives an output one pixel wide, and a height of 3 with `hh` 1 gives one output
    // row.
    for (const Shape& s : {Shape{11, 9, 2, 1}, Shape{5, 7, 2, 1}, Shape{9, 3, 1, 1}}) {
        // A full block of '#' marks every offset of the (2 hh + 1) x (2 hw + 1) rectangle as part
        // of the reference window.
        std::vector<std::string> rows(std::size_t(2 * s.hh + 1),
                                      std::string(std::size_t(2 * s.hw + 1), '#'));
        const std::vector<QPoint> window = wintest::WindowOf(rows);
        for (const wintest::KindCase& k : kinds)
            for (const bool renyi : {false, true}) {
                // The seed advances for every run, so each kind and formula sees different random
                // data.
                const Data d = wintest::RandomData(seed++, s.width, s.height, k.channels, 8,
                                                   k.images, 1, k.imageType);
                const Result r =
                    Calculate(*Rectangle(s.hw, s.hh),
                              Params(k.type, renyi ? hm::eRenyi : hm::eShannon, 0.5), d);
                ASSERT_TRUE(r.ok);
                ASSERT_EQ(r.width(), s.width - 2 * s.hw);
                for (int y = 0; y < r.height(); ++y)
                    for (int x = 0; x < r.width(); ++x) {
                        // Output pixel (x, y) corresponds to the image pixel shifted by the half
                        // sizes, where the window is centred. Unselected centres are expected to
                        // give 0.
                        const int xi = x + s.hw;
                        const int yi = y + s.hh;
                        const double expected =
                            d.selected(xi, yi) ? wintest::ReferenceGain(d, window, k.kind, k.plane,
                                                                        xi, yi, renyi, 0.5)
                                               : 0.0;
                        EXPECT_NEAR(r.gain(k.plane, x, y), expected, 1e-12)
                            << s.width << " x " << s.height << " kind " << int(k.kind) << " at "
                            << x << ", " << y;
                    }
            }
    }
}

TEST(RectangleCalculator, FastPathGivesThePlainPathsBits)
{
    wintest::ExpectPathsAgree([] { return Rectangle(2, 1); }, 13, 11);
    // A window of one column.
    wintest::ExpectPathsAgree([] { return Rectangle(0, 2); }, 6, 9);
}

TEST(RectangleCalculator, SamplesAtOrAboveTheLevelsFailTheInitialisation)
{
    // 4-bit images in 8-bit samples: 16 lies beyond the 16 counters.
    Data pig = Grey(4, 4, {std::vector<int>(16, 15)}, 4);
    // With 4 bits there are 16 levels, 0 to 15, so the value 16 has no counter.
    pig.images[0][5] = 16;
    Data pdg = Grey(4, 4, {std::vector<int>(16, 15), std::vector<int>(16, 15)}, 4);
    // For PDG the out-of-range sample sits in the second image, so both images' samples are
    // checked.
    pdg.images[1][15] = 200;
    for (const bool plain : {true, false}) {
        for (const auto& [type, data] :
             {std::make_pair(hm::ePIG_Gray, pig), std::make_pair(hm::ePDG_Gray, pdg)}) {
            const Result r = Calculate(*Rectangle(1, 1), Params(type), data, plain);
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.logged(QStringLiteral("Initialization failed.")));
        }
        // Restoring that one sample to 15 makes the run succeed, tying the failure to the
        // out-of-range value alone.
        Data fine = pdg;
        fine.images[1][15] = 15;
        EXPECT_TRUE(Calculate(*Rectangle(1, 1), Params(hm::ePDG_Gray), fine, plain).ok);
    }
}

} // namespace

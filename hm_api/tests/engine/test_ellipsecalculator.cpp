/*
 * Tests the ellipse window calculator through the wintest helpers. The window is drawn by
 * zv::EllipseMaskMono from the axes a and b and the angle phi set through control parameters. The
 * tests check the name, the type and the output rectangle inset by the axes. They also check which
 * parameter sets are refused, hand-computed gains for a unit circle, and gains compared with
 * wintest::ReferenceGain over the mask's own window. Further tests show that the plain and fast
 * paths agree and that out-of-range samples fail initialisation.
 */
#include "hm_api/engine/calculators/cpuellipsecalculator.h"
#include "hm_api/tests/engine/windowcalctest.h"

#include "zvcore/buffers/memory.h"
#include "zvimproc/histograms/masks/ellipsemask.h"

#include "imageinfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using wintest::Calculate;
using wintest::Data;
using wintest::Result;

// phi defaults to 0; a map without the phi key is refused, as RefusedAxes shows.
QMap<QString, QVariant> Axes(const QVariant& a, const QVariant& b, const QVariant& phi = 0.0)
{
    return {{QStringLiteral("a"), a}, {QStringLiteral("b"), b}, {QStringLiteral("phi"), phi}};
}

// EXPECT rather than ASSERT, so a refused set still returns the calculator to the caller.
std::unique_ptr<hm::CPUEllipseCalculator> Ellipse(int a, int b, double phi)
{
    auto calc = std::make_unique<hm::CPUEllipseCalculator>();
    EXPECT_TRUE(calc->setControlParams(Axes(a, b, phi)));
    return calc;
}

hm::CalculationParams Params(hm::EntropyType type, hm::EntropyFormula formula = hm::eShannon,
                             double alpha = 2.0)
{
    // Distinct sums on and greens joined; the third argument is fixed at 2.0 and alpha only
    // matters for Renyi.
    return hmtest::Params(type, formula, 2.0, alpha, true, false);
}

QRect OutputRect(const hm::CPUEllipseCalculator& calc, int width, int height)
{
    const zv::SxImageInfo info = quiltest::ImageInfo(width, height);
    QRect rect;
    EXPECT_TRUE(calc.outputRect(info, rect));
    return rect;
}

Data Image(int width, int height, int channels, std::vector<std::vector<int>> images)
{
    Data d;
    d.width = width;
    d.height = height;
    d.channels = channels;
    d.images = std::move(images);
    return d;
}

// The window offsets of an ellipse as the mask function draws it.
std::vector<QPoint> EllipseWindow(int a, int b, double phi)
{
    zv::SxImageBuf mask;
    // Draws the ellipse mask and expects a status of 0; the mask buffer is freed below once it has
    // been turned into rows.
    EXPECT_EQ(zv::EllipseMaskMono(mask, a, b, phi, 0, 255), 0u);
    std::vector<std::string> rows;
    for (int y = 0; y < mask.height; ++y) {
        std::string row;
        for (int x = 0; x < mask.width; ++x)
            row += mask.data[y * mask.stride + x] ? '#' : '.';
        rows.push_back(row);
    }
    zv::FreeBuffer(mask);
    return wintest::WindowOf(rows);
}

TEST(EllipseCalculator, UnitCircleIsACrossOfFivePixels)
{
    hm::CPUEllipseCalculator calc;
    EXPECT_EQ(calc.name(), QStringLiteral("Ellipse Calculator"));
    EXPECT_EQ(calc.calculationType(), hm::eEllipse);
    ASSERT_TRUE(calc.setControlParams(Axes(1, 1, 0.3)));
    // The unit circle needs one pixel on each side, so a 10 x 8 image gives an 8 x 6 output at (1,
    // 1).
    EXPECT_EQ(OutputRect(calc, 10, 8), QRect(1, 1, 8, 6));
    // Drawn once: other axes later change nothing.
    EXPECT_TRUE(calc.setControlParams(Axes(3, 2)));
    EXPECT_TRUE(calc.setControlParams({}));
    EXPECT_EQ(OutputRect(calc, 10, 8), QRect(1, 1, 8, 6));

    // Cross {0: 2, 1: 2, 2: 1} around a centre 1: {2, 1, 1} remain.
    const Data d = Image(3, 3, 1, {{9, 0, 9, 1, 1, 2, 9, 0, 9}});
    // Removing the centre 1 leaves {0: 2, 1: 1, 2: 1} over 4, with entropy 1.5. Before removal,
    // {0: 2, 1: 2, 2: 1} over 5 has entropy log2 5 - 0.8.
    const double expected = 1.5 - (std::log2(5.0) - 0.8);
    for (const bool plain : {true, false}) {
        const Result r = Calculate(calc, Params(hm::ePIG_Gray), d, plain);
        ASSERT_TRUE(r.ok);
        EXPECT_NEAR(r.gain(0, 0, 0), expected, 1e-14);
        EXPECT_NEAR(r.out->PIED(0), std::fabs(expected), 1e-14);
    }
}

// Each refused map must leave the calculator uninitialised without blocking a later valid call.
TEST(EllipseCalculator, RefusedAxes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QMap<QString, QVariant> refused[] = {
        Axes(2, 3),                                           // b > a
        Axes(0, 0),                                           // a < 1
        Axes(-3, -3),                                         // negative
        Axes(3, -1),                                          // negative b
        Axes(1e20, 1),                                        // beyond 32 bits
        Axes(3, nan),                                         // not a number
        Axes(3, 2, nan),                                      // angle not a number
        Axes(QStringLiteral("x"), 1),                         // reads as 0
        {{QStringLiteral("a"), 3}, {QStringLiteral("b"), 2}}, // no angle
    };
    for (const auto& params : refused) {
        hm::CPUEllipseCalculator calc;
        EXPECT_FALSE(calc.setControlParams(params)) << params.size();
        EXPECT_FALSE(calc.isInitialized());
        // A later usable call still draws the ellipse.
        EXPECT_TRUE(calc.setControlParams(Axes(3, 2)));
        // At phi 0, axes 3 and 2 inset a 20 x 20 image by 3 columns and 2 rows on each side.
        EXPECT_EQ(OutputRect(calc, 20, 20), QRect(3, 2, 14, 16));
    }
    hm::CPUEllipseCalculator calc;
    // Axes (1, 2) are refused because b > a, so the run must fail and log that the instance was
    // not initialised.
    calc.setControlParams(Axes(1, 2));
    const Result r = Calculate(calc, Params(hm::ePIG_Gray), Image(5, 5, 1, {std::vector<int>(25)}));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.logged(QStringLiteral("Calculator instance was not initialized.")));
}

TEST(EllipseCalculator, SwappedGreensShareADistinctEntry)
{
    // Raw 4 x 3, unit circle: the windows of (1, 1) and (2, 1) both hold the greens
    // {0: 6, 1: 2, 2: 2}; their centres have the greens (1, 2) and (2, 1).
    std::vector<int> samples(48, 0);
    samples[12 + 5] = 1; // G1 at (1, 1)
    samples[36 + 5] = 2; // G2 at (1, 1)
    samples[12 + 6] = 2; // G1 at (2, 1)
    samples[36 + 6] = 1; // G2 at (2, 1)
    Data d = Image(4, 3, 4, {samples});
    d.type = hm::eImageBayerRaw;
    const double l6 = std::log2(6.0);
    // Removing the centre's two greens leaves {0: 6, 1: 1, 2: 1} over 8. Before removal, the
    // window holds {0: 6, 1: 2, 2: 2} over 10.
    const double g = (3.0 - 6.0 * l6 / 8.0) - (std::log2(10.0) - (6.0 * l6 + 4.0) / 10.0);
    for (const bool plain : {true, false}) {
        const Result r = Calculate(*Ellipse(1, 1, 0.0), Params(hm::ePIG_RGB), d, plain);
        ASSERT_TRUE(r.ok);
        // The 4 x 3 image gives a 2 x 1 output, so output (0, 0) and (1, 0) are pixels (1, 1) and
        // (2, 1).
        EXPECT_NEAR(r.gain(1, 0, 0), g, 1e-14);
        EXPECT_EQ(r.gain(1, 1, 0), r.gain(1, 0, 0));
        EXPECT_NEAR(r.out->PIE(1), 2.0 * std::fabs(g), 1e-14);
        EXPECT_NEAR(r.out->PIED(1), std::fabs(g), 1e-14);
    }
}

TEST(EllipseCalculator, WindowWithOnlyTheCentreSelected)
{
    Data d = Image(3, 3, 1, {{1, 2, 3, 4, 5, 6, 7, 8, 9}});
    // Only the centre of the circle is selected, so the window holds a single sample.
    d.mask = {1, 0, 1, 0, 1, 0, 1, 0, 1}; // the corners lie outside the circle
    const double inf = std::numeric_limits<double>::infinity();
    for (const bool plain : {true, false}) {
        Result r = Calculate(*Ellipse(1, 1, 0.0), Params(hm::ePIG_Gray), d, plain);
        ASSERT_TRUE(r.ok);
        // As in the cross test, Shannon gives 0 and Renyi at alpha 2 gives +inf once the lone
        // sample is removed.
        EXPECT_EQ(r.gain(0, 0, 0), 0.0);
        r = Calculate(*Ellipse(1, 1, 0.0), Params(hm::ePIG_Gray, hm::eRenyi, 2.0), d, plain);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.gain(0, 0, 0), inf);
    }
}

TEST(EllipseCalculator, EmptyMaskGivesZerosAndAZeroDistinctSum)
{
    wintest::ExpectEmptyMaskGivesZeros([] { return Ellipse(2, 1, 0.4); }, 8, 9, 7);
}

TEST(EllipseCalculator, ImageSmallerThanTheEllipseVisitsNothing)
{
    // a = 3, b = 2 at angle 0: 7 x 5.
    wintest::ExpectSmallImagesVisitNothing<hm::CPUEllipseCalculator>(
        Axes(3, 2), Params(hm::ePDG_Gray), {{6, 9}, {9, 4}});
}

TEST(EllipseCalculator, GainsFollowTheirDefinition)
{
    struct Shape {
        int a;
        int b;
        double phi;
    };
    // pi/64: the first and last columns hold two runs each, so a step down leaves and
    // enters the window at two points of those columns.
    const std::vector<QPoint> tilted = EllipseWindow(3, 2, M_PI / 64);
    int firstColumn = 0;
    // Sets bit y + 2 for each selected offset in column -3, the leftmost column of the a = 3
    // window.
    for (const QPoint& p : tilted)
        if (p.x() == -3)
            firstColumn |= 1 << (p.y() + 2);
    EXPECT_EQ(firstColumn, 2 | 8); // rows 1 and 3, not the centre row
    const std::vector<wintest::KindCase> kinds = wintest::KindCases(1);
    std::uint32_t seed = 300;
    // A tilt of pi/64, a narrow tilt of 9pi/64 and an untilted circle of radius 2.
    for (const Shape& s : {Shape{3, 2, M_PI / 64}, Shape{3, 1, 9 * M_PI / 64}, Shape{2, 2, 0.0}}) {
        const std::vector<QPoint> window = EllipseWindow(s.a, s.b, s.phi);
        for (const wintest::KindCase& k : kinds)
            for (const bool plain : {true, false}) {
                const Data d =
                    wintest::RandomData(seed++, 12, 10, k.channels, 8, k.images, 1, k.imageType);
                // The formula switches between Renyi and Shannon with the seed's parity.
                const bool renyi = seed % 2 == 0;
                auto calc = Ellipse(s.a, s.b, s.phi);
                const Result r = Calculate(
                    *calc, Params(k.type, renyi ? hm::eRenyi : hm::eShannon, 0.5), d, plain);
                ASSERT_TRUE(r.ok);
                const QRect rect = OutputRect(*calc, 12, 10);
                for (int y = 0; y < r.height(); ++y)
                    for (int x = 0; x < r.width(); ++x) {
                        // Output coordinates are offset by the rectangle's top-left corner to give
                        // image coordinates.
                        const int xi = x + rect.left();
                        const int yi = y + rect.top();
                        const double expected =
                            d.selected(xi, yi) ? wintest::ReferenceGain(d, window, k.kind, k.plane,
                                                                        xi, yi, renyi, 0.5)
                                               : 0.0;
                        EXPECT_NEAR(r.gain(k.plane, x, y), expected, 1e-12)
                            << s.a << " " << s.b << " kind " << int(k.kind) << " at " << x << ", "
                            << y;
                    }
            }
    }
}

TEST(EllipseCalculator, FastPathGivesThePlainPathsBits)
{
    // Two shapes on two image sizes must give the same bits on both paths.
    wintest::ExpectPathsAgree([] { return Ellipse(3, 2, M_PI / 64); }, 13, 11);
    wintest::ExpectPathsAgree([] { return Ellipse(2, 1, 0.7); }, 9, 12);
}

TEST(EllipseCalculator, SamplesAtOrAboveTheLevelsFailTheInitialisation)
{
    Data pig = Image(4, 4, 1, {std::vector<int>(16, 15)});
    pig.bits = 4;
    // At 4 bits the levels are 0 to 15, so 16 in the first image is out of range.
    pig.images[0][5] = 16;
    Data pdg = Image(4, 4, 1, {std::vector<int>(16, 15), std::vector<int>(16, 15)});
    pdg.bits = 4;
    // The out-of-range sample sits in the second image, which only PDG runs read.
    pdg.images[1][15] = 200;
    for (const bool plain : {true, false}) {
        for (const auto& [type, data] :
             {std::make_pair(hm::ePIG_Gray, pig), std::make_pair(hm::ePDG_Gray, pdg)}) {
            const Result r = Calculate(*Ellipse(1, 1, 0.0), Params(type), data, plain);
            EXPECT_FALSE(r.ok);
            EXPECT_TRUE(r.logged(QStringLiteral("Initialization failed.")));
        }
        Data fine = pdg;
        // With the sample back at 15, the same data passes initialisation.
        fine.images[1][15] = 15;
        EXPECT_TRUE(Calculate(*Ellipse(1, 1, 0.0), Params(hm::ePDG_Gray), fine, plain).ok);
    }
}

} // namespace

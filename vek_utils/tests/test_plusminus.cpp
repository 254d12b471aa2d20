/*
 * Tests for util::SplitToPlusMinus, which sends each positive source sample to plus and each
 * negative one to minus, with zero in the other image. Outputs start filled with a stale value, so
 * any sample the call skips shows up. The last argument chooses whether minus holds magnitudes or
 * keeps the sign. Cases cover padded interleaved rows and planar images. An unrecognised packing
 * is accepted but leaves both outputs zeroed, and mismatched or pixel-less images are refused with
 * both outputs as they were.
 */
#include "vek_utils/plusminus.h"

#include "zvcore/tests/imagebuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using zvtest::TestImage;

// Never written by the split, so a sample still equal to it was never touched.
constexpr double kStale = 99.0;

// One stale value per sample, width times height times channels, widened to size_t before
// multiplying.
std::vector<double> Stale(const TestImage& img)
{
    return std::vector<double>(
        std::size_t(img.buf.width) * img.buf.height * std::size_t(img.buf.channels), kStale);
}

// The samples 3 and -2, and outputs holding stale values.
struct TwoSamples {
    TwoSamples()
    {
        source.fill<double>({3, -2});
        restale();
    }
    // Refills both outputs with kStale before a split whose writes are checked.
    void restale()
    {
        plus.fill(Stale(plus));
        minus.fill(Stale(minus));
    }

    TestImage source{2, 1, 1, zv::eDouble};
    TestImage plus{2, 1, 1, zv::eDouble};
    TestImage minus{2, 1, 1, zv::eDouble};
};

TEST(SplitToPlusMinus, PositiveAndNegativeParts)
{
    TwoSamples t;
    // With true, minus receives the magnitude of -2.
    ASSERT_TRUE(util::SplitToPlusMinus(t.source.buf, t.plus.buf, t.minus.buf, true));
    EXPECT_EQ(t.plus.samples<double>(), (std::vector<double>{3, 0}));
    EXPECT_EQ(t.minus.samples<double>(), (std::vector<double>{0, 2}));

    // Restaled so the second result cannot be the first one left behind.
    t.restale();
    // With false the sign stays, so minus holds -2.
    ASSERT_TRUE(util::SplitToPlusMinus(t.source.buf, t.plus.buf, t.minus.buf, false));
    EXPECT_EQ(t.plus.samples<double>(), (std::vector<double>{3, 0}));
    EXPECT_EQ(t.minus.samples<double>(), (std::vector<double>{0, -2}));
}

TEST(SplitToPlusMinus, ZeroAndNotANumberGoNowhere)
{
    TestImage source(3, 1, 1, zv::eDouble);
    source.fill<double>({0.0, -0.0, std::numeric_limits<double>::quiet_NaN()});
    TestImage plus(3, 1, 1, zv::eDouble);
    TestImage minus(3, 1, 1, zv::eDouble);
    plus.fill(Stale(plus));
    minus.fill(Stale(minus));
    ASSERT_TRUE(util::SplitToPlusMinus(source.buf, plus.buf, minus.buf, true));
    // EXPECT_EQ treats -0.0 as equal to 0.0, so the sign of a zero output is not checked.
    for (double v : plus.samples<double>())
        EXPECT_EQ(v, 0.0);
    for (double v : minus.samples<double>())
        EXPECT_EQ(v, 0.0);
}

// Rows of three channels side by side, each image with its own row gap.
TEST(SplitToPlusMinus, InterleavedRowsKeepTheirPlaces)
{
    // 2 * 3 * 8 is the tight row of two pixels of three doubles. The extra 8, 24 and 0 bytes give
    // each image a different row gap, so the split must step through each image by its own stride.
    TestImage source(2, 3, 3, zv::eDouble, zv::ePixel, 2 * 3 * 8 + 8);
    source.fill<double>({1, -1, 2, -2, 3, -3, -4, 4, -5, 5, -6, 6, 7, 0, -7, 0, 8, -8});
    TestImage plus(2, 3, 3, zv::eDouble, zv::ePixel, 2 * 3 * 8 + 24);
    TestImage minus(2, 3, 3, zv::eDouble, zv::ePixel, 2 * 3 * 8);
    ASSERT_TRUE(util::SplitToPlusMinus(source.buf, plus.buf, minus.buf, true));
    EXPECT_EQ(plus.samples<double>(),
              (std::vector<double>{1, 0, 2, 0, 3, 0, 0, 4, 0, 5, 0, 6, 7, 0, 0, 0, 8, 0}));
    EXPECT_EQ(minus.samples<double>(),
              (std::vector<double>{0, 1, 0, 2, 0, 3, 4, 0, 5, 0, 6, 0, 0, 0, 7, 0, 0, 8}));
}

TEST(SplitToPlusMinus, PlanesOneAfterAnother)
{
    TestImage source(2, 2, 2, zv::eDouble, zv::ePlanar);
    source.fill<double>({1, -2, 3, -4, -5, 6, -7, 8});
    // Only plus gets the extra layout argument, so its spacing differs from source while the
    // values must land at the same sample positions.
    TestImage plus(2, 2, 2, zv::eDouble, zv::ePlanar, 40);
    TestImage minus(2, 2, 2, zv::eDouble, zv::ePlanar);
    ASSERT_TRUE(util::SplitToPlusMinus(source.buf, plus.buf, minus.buf, false));
    EXPECT_EQ(plus.samples<double>(), (std::vector<double>{1, 0, 3, 0, 0, 6, 0, 8}));
    EXPECT_EQ(minus.samples<double>(), (std::vector<double>{0, -2, 0, -4, -5, 0, -7, 0}));
}

TEST(SplitToPlusMinus, OtherPackingLeavesBothZeroed)
{
    TwoSamples t;
    // Packing value 2 is not split, yet the call still returns true.
    for (zv::SxImageBuf* img : {&t.source.buf, &t.plus.buf, &t.minus.buf})
        img->packing = zv::ExPixelPacking(2);
    EXPECT_TRUE(util::SplitToPlusMinus(t.source.buf, t.plus.buf, t.minus.buf, true));
    // The outputs go back to ePixel so samples() reads them as before. The zeros show that the
    // call cleared both.
    for (zv::SxImageBuf* img : {&t.plus.buf, &t.minus.buf})
        img->packing = zv::ePixel;
    EXPECT_EQ(t.plus.samples<double>(), (std::vector<double>{0, 0}));
    EXPECT_EQ(t.minus.samples<double>(), (std::vector<double>{0, 0}));
}

TEST(SplitToPlusMinus, UnfitImagesAreRefusedUntouched)
{
    using Spoil =
        std::function<void(zv::SxImageBuf & source, zv::SxImageBuf & plus, zv::SxImageBuf & minus)>;
    const std::vector<std::pair<const char*, Spoil>> cases = {
        {"plus of another width", [](auto&, auto& p, auto&) { p.width = 1; }},
        {"minus of another height", [](auto&, auto&, auto& m) { m.height = 2; }},
        {"plus of type float", [](auto&, auto& p, auto&) { p.dataType = zv::eFloat; }},
        {"source of type float",
         [](auto& s, auto& p, auto& m) { s.dataType = p.dataType = m.dataType = zv::eFloat; }},
        {"minus of other channels", [](auto&, auto&, auto& m) { m.channels = 2; }},
        {"plus of other bit depth", [](auto&, auto& p, auto&) { p.colorBitDepth = 32; }},
        {"minus of other Bayer grid", [](auto&, auto&, auto& m) { m.bayerGrid = zv::eRGGB; }},
        {"plus planar", [](auto&, auto& p, auto&) { p.packing = zv::ePlanar; }},
        {"minus of other layout flag", [](auto&, auto&, auto& m) { m.channelLayout = 0; }},
        {"source without pixels", [](auto& s, auto&, auto&) { s.data = nullptr; }},
        {"minus without pixels", [](auto&, auto&, auto& m) { m.data = nullptr; }},
    };
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        TwoSamples t;
        // Only these copies are spoiled. t keeps its own buffers, whose samples are then compared
        // with Stale to prove nothing was written.
        zv::SxImageBuf s = t.source.buf;
        zv::SxImageBuf p = t.plus.buf;
        zv::SxImageBuf m = t.minus.buf;
        spoil(s, p, m);
        EXPECT_FALSE(util::SplitToPlusMinus(s, p, m, true));
        EXPECT_EQ(t.plus.samples<double>(), Stale(t.plus));
        EXPECT_EQ(t.minus.samples<double>(), Stale(t.minus));
    }
}

} // namespace

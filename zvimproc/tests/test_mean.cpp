/*
 * Checks the mean statistics against worked values. Mean averages each channel or plane over a
 * rectangle, MeanMasked averages over the pixels whose mask byte is nonzero, and MeanStdDevMasked
 * gives the mean and population deviation of a one-channel image under a mask. The cases cover
 * sums past 32 bits, results in memory order, the channelLayout flag, empty regions and masks, the
 * codes of refused calls, and equal bits on one and eight threads. A refused call must leave every
 * result slot untouched.
 */
#include "histtest.h"

#include "zvimproc/histograms/statistics/mean.h"

#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace zv;
using namespace zvtest;

namespace {

// Sentinel placed in every result slot before a call; a slot still holding it afterwards shows the
// call wrote nothing there, and no expected mean in these tests equals it.
constexpr double kUntouched = -12345.5;

// Every byte of the image set to `byte`, padding included.
void FillBytes(TestImage& img, unsigned char byte)
{
    std::memset(img.buf.data, byte, std::size_t(img.buf.dataSize));
}

// Samples given as doubles, stored as T in memory order.
template <class T> void FillAs(TestImage& img, const std::vector<double>& samples)
{
    // Each double is cast to T, so every sample listed below is exactly representable in its type
    // and the expected means hold bit for bit.
    std::vector<T> converted;
    for (double v : samples)
        converted.push_back(T(v));
    img.fill(converted);
}

// The region covering every pixel, for calls that should average the whole image.
QRect Whole(const TestImage& img) { return QRect(0, 0, img.buf.width, img.buf.height); }

} // namespace

TEST(Mean, LargeConstantImagesKeepTheirValue)
{
    struct Case {
        const char* name;
        int width, height;
        ExImageDataType type;
        unsigned char byte; // every sample made of this byte
        double mean;
    };
    // 4096 x 4096 samples of 65535 sum to about 1.1 x 10^12, and 8000 x 6000 samples of 255 sum to
    // about 1.2 x 10^10. Both sums are past 32 bits, yet each mean must come back exactly.
    const Case cases[] = {
        {"uint16 65535", 4096, 4096, eUInt16, 0xFF, 65535.0},
        {"uint8 255", 8000, 6000, eUInt8, 0xFF, 255.0},
        {"int16 -32768", 64, 48, eInt16, 0, -32768.0},
    };
    for (const Case& c : cases) {
        TestImage img(c.width, c.height, 1, c.type);
        // -32768 is not one byte repeated, so the int16 case is filled sample by sample and its
        // byte field goes unused.
        if (c.type == eInt16)
            img.fill(std::vector<std::int16_t>(std::size_t(c.width) * c.height, -32768));
        else
            FillBytes(img, c.byte);
        double result = kUntouched;
        // Success is 0, and the mean is compared exactly, not within a tolerance.
        ASSERT_EQ(Mean(img.buf, Whole(img), &result), 0u) << c.name;
        EXPECT_EQ(result, c.mean) << c.name;
    }
}

TEST(Mean, PlanarPlanesAreAveragedEachOverAnyRegion)
{
    // Planar layout: plane 1 holds 20 samples of 1, plane 2 holds 20 of 2 and plane 3 holds 20 of
    // 3, so each result is its plane number whatever region is taken.
    TestImage img(5, 4, 3, eUInt16, ePlanar);
    std::vector<std::uint16_t> samples;
    for (int plane = 1; plane <= 3; ++plane)
        samples.insert(samples.end(), 20, std::uint16_t(plane));
    img.fill(samples);
    // The whole image, an inner 3 x 2 block, and the single bottom-right pixel at (4, 3).
    for (const QRect& region : {QRect(0, 0, 5, 4), QRect(1, 2, 3, 2), QRect(4, 3, 1, 1)}) {
        double results[3] = {kUntouched, kUntouched, kUntouched};
        ASSERT_EQ(Mean(img.buf, region, results), 0u);
        EXPECT_EQ(results[0], 1.0);
        EXPECT_EQ(results[1], 2.0);
        EXPECT_EQ(results[2], 3.0);
    }
}

TEST(Mean, RegionAndChannelsInMemoryOrder)
{
    // 3 x 2 pixels of 3 channels; the region (1, 0, 2, 2) holds pixels 1, 2, 4 and 5.
    TestImage img(3, 2, 3, eUInt8);
    img.fill<std::uint8_t>({0, 0, 0, 10, 1, 100, 20, 2, 200, //
                            0, 0, 0, 30, 3, 50, 40, 6, 250});
    double results[3];
    // Traced: the four pixels hold (10, 1, 100), (20, 2, 200), (30, 3, 50) and (40, 6, 250), so
    // the means are 100 / 4 = 25, 12 / 4 = 3 and 600 / 4 = 150.
    ASSERT_EQ(Mean(img.buf, QRect(1, 0, 2, 2), results), 0u);
    // The first result is the first sample in memory, not the logical red channel.
    EXPECT_EQ(results[0], 25.0);
    EXPECT_EQ(results[1], 3.0);
    EXPECT_EQ(results[2], 150.0);
}

TEST(Mean, ChannelLayoutFlagChoosesTheAveragedSamples)
{
    TestImage img(2, 1, 4, eUInt8);
    img.fill<std::uint8_t>({1, 2, 3, 4, 3, 6, 9, 12});
    double results[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    // With channelLayout 1 only the first three of the four samples are averaged: (1 + 3) / 2 = 2,
    // (2 + 6) / 2 = 4 and (3 + 9) / 2 = 6.
    img.buf.channelLayout = 1;
    ASSERT_EQ(Mean(img.buf, Whole(img), results), 0u);
    EXPECT_EQ(results[0], 2.0);
    EXPECT_EQ(results[1], 4.0);
    EXPECT_EQ(results[2], 6.0);
    EXPECT_EQ(results[3], kUntouched); // the fourth sample is left out

    // With channelLayout 0 all four are averaged, and the fourth gives (4 + 12) / 2 = 8.
    img.buf.channelLayout = 0;
    ASSERT_EQ(Mean(img.buf, Whole(img), results), 0u);
    EXPECT_EQ(results[3], 8.0);

    // channelLayout 1 on two or on five channels is refused, and the first slot keeps the
    // sentinel.
    for (int channels : {2, 5}) {
        TestImage odd(2, 2, channels, eUInt8);
        odd.buf.channelLayout = 1;
        double r[5] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
        EXPECT_EQ(Mean(odd.buf, Whole(odd), r), 0xA0004309u) << channels;
        EXPECT_EQ(r[0], kUntouched) << channels;
    }
}

TEST(Mean, EmptyRegionGivesNaNAndOutsideRegionIsRefused)
{
    TestImage img(4, 3, 2, eFloat);
    img.buf.channelLayout = 0; // two channels are no colour
    img.fill(std::vector<float>(24, 1.5f));
    double results[2] = {kUntouched, kUntouched};
    // A zero-width region at a valid corner is accepted; with no pixels to average, every result
    // is NaN.
    ASSERT_EQ(Mean(img.buf, QRect(2, 1, 0, 2), results), 0u);
    EXPECT_TRUE(std::isnan(results[0]));
    EXPECT_TRUE(std::isnan(results[1]));

    results[0] = results[1] = kUntouched;
    // x 1 plus width 4 ends past column 3, and y 1 plus height 3 ends past row 2. Both regions
    // reach outside the 4 x 3 image, so both are refused with the same code.
    EXPECT_EQ(Mean(img.buf, QRect(1, 0, 4, 3), results), 0xA0004314u);
    EXPECT_EQ(Mean(img.buf, QRect(0, 1, 4, 3), results), 0xA0004314u);
    EXPECT_EQ(results[0], kUntouched);
}

TEST(Mean, SumsAreExactBeyondThirtyTwoBits)
{
    // Sums that a 32-bit accumulator would wrap, and signed sums that cross zero.
    struct Case {
        const char* name;
        ExImageDataType type;
        void (*fill)(TestImage&, const std::vector<double>&);
        std::vector<double> samples;
        double mean;
    };
    // Traced for uint32: 3e9 + 3e9 + 4294967295 + 1 = 10294967296, which over four pixels gives
    // 2573741824. For int32 the sum of -2147483650 gives -536870912.5, and for int8 -130 / 4 =
    // -32.5.
    const Case cases[] = {
        {"uint32", eUInt32, FillAs<std::uint32_t>, {3e9, 3e9, 4294967295.0, 1.0}, 2573741824.0},
        {"int32",
         eInt32,
         FillAs<std::int32_t>,
         {-2147483648.0, -2147483648.0, 2147483647.0, -1.0},
         -536870912.5},
        {"int64", eInt64, FillAs<std::int64_t>, {-5, 3, -7, 1}, -2.0},
        // 3 x 2^62 fits in 64 bits; the mean is 3 x 2^60.
        {"uint64",
         eUInt64,
         FillAs<std::uint64_t>,
         {4611686018427387904.0, 4611686018427387904.0, 4611686018427387904.0, 0},
         3458764513820540928.0},
        {"int8", eInt8, FillAs<std::int8_t>, {-128, -128, 127, -1}, -32.5},
        {"double", eDouble, FillAs<double>, {0.25, -0.5, 1e10, 1.0}, 2500000000.1875},
    };
    for (const Case& c : cases) {
        TestImage img(2, 2, 1, c.type);
        c.fill(img, c.samples);
        double result = kUntouched, masked = kUntouched;
        ASSERT_EQ(Mean(img.buf, Whole(img), &result), 0u) << c.name;
        EXPECT_EQ(result, c.mean) << c.name;
        // An all-ones mask over the same 2 x 2 image must give the very same mean through
        // MeanMasked.
        TestImage all(2, 2, 1, eUInt8);
        FillMask(all, {1, 1, 1, 1});
        ASSERT_EQ(MeanMasked(img.buf, all.buf, &masked), 0u) << c.name;
        EXPECT_EQ(masked, c.mean) << c.name;
    }
}

TEST(MeanMasked, SelectedPixelsOnlyInEveryLayout)
{
    // Pixels 0 .. 5 of a 3 x 2 image; the mask selects pixels 1, 3 and 4.
    TestImage mask(3, 2, 1, eUInt8);
    // Mask bytes 7 and 255 select as 1 does: any nonzero byte picks its pixel, here pixels 1, 3
    // and 4.
    FillMask(mask, {0, 7, 0, 1, 255, 0});
    const std::vector<std::int16_t> first = {5, -10, 5, 4, 30, 5};
    // Means: first (-10 + 4 + 30) / 3 = 8, second 10 x first.
    TestImage one(3, 2, 1, eInt16);
    one.fill(first);
    double r[2] = {kUntouched, kUntouched};
    // With one channel only r[0] is written, and r[1] keeps the sentinel.
    ASSERT_EQ(MeanMasked(one.buf, mask.buf, r), 0u);
    EXPECT_EQ(r[0], 8.0);
    EXPECT_EQ(r[1], kUntouched);

    TestImage interleaved(3, 2, 2, eInt16);
    TestImage planar(3, 2, 2, eInt16, ePlanar);
    // pixels interleaves each sample with ten times itself. planes starts as the first plane and
    // gets the tenfold plane appended, so both images hold the same values, each in its own
    // layout.
    std::vector<std::int16_t> pixels, planes = first;
    for (std::int16_t v : first) {
        pixels.push_back(v);
        pixels.push_back(std::int16_t(10 * v));
        planes.push_back(std::int16_t(10 * v));
    }
    interleaved.fill(pixels);
    planar.fill(planes);
    for (TestImage* img : {&interleaved, &planar}) {
        r[0] = r[1] = kUntouched;
        ASSERT_EQ(MeanMasked(img->buf, mask.buf, r), 0u);
        EXPECT_EQ(r[0], 8.0);
        EXPECT_EQ(r[1], 80.0);
    }

    // Memory order also for 8-bit colour: the first result is the first byte.
    TestImage bgr(1, 1, 3, eUInt8);
    bgr.fill<std::uint8_t>({1, 2, 3});
    TestImage dot(1, 1, 1, eUInt8);
    FillMask(dot, {1});
    double colours[3];
    // One pixel under a one-pixel mask: each result is that pixel's own sample, in memory order.
    ASSERT_EQ(MeanMasked(bgr.buf, dot.buf, colours), 0u);
    EXPECT_EQ(colours[0], 1.0);
    EXPECT_EQ(colours[2], 3.0);
}

TEST(MeanMasked, EmptyMaskGivesZeros)
{
    TestImage img(3, 3, 3, eFloat);
    img.fill(std::vector<float>(27, 4.0f));
    TestImage none(3, 3, 1, eUInt8);
    double r[3] = {kUntouched, kUntouched, kUntouched};
    // No pixel is selected, so the results are 0, not the NaN that an empty region gives Mean.
    ASSERT_EQ(MeanMasked(img.buf, none.buf, r), 0u);
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(r[2], 0.0);

    TestImage grey(3, 3, 1, eUInt16);
    double mean = kUntouched, dev = kUntouched;
    // MeanStdDevMasked likewise gives 0 for both the mean and the deviation when no pixel is
    // selected.
    ASSERT_EQ(MeanStdDevMasked(grey.buf, none.buf, &mean, &dev), 0u);
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(dev, 0.0);
}

TEST(MeanStdDevMasked, PopulationDeviation)
{
    struct Case {
        const char* name;
        std::vector<double> samples; // 2 x 2, one channel
        std::initializer_list<std::uint8_t> mask;
        double mean, dev;
    };
    // Traced for the first case: the mask selects samples 0 and 2, giving a mean of 1. The
    // deviations are -1 and 1, whose squares sum to 2 over 2 pixels, so the deviation is 1.
    const Case cases[] = {
        {"two pixels 0 and 2", {0, 9, 2, 9}, {1, 0, 3, 0}, 1.0, 1.0},
        {"constant", {6, 6, 6, 6}, {1, 1, 1, 1}, 6.0, 0.0},
        // Deviations -3, -1, 1, 3: squares 20 over 4 pixels, not over 3.
        {"four pixels", {1, 3, 5, 7}, {1, 1, 1, 1}, 4.0, std::sqrt(5.0)},
        {"one pixel", {-2, 8, 8, 8}, {9, 0, 0, 0}, -2.0, 0.0},
    };
    for (const Case& c : cases) {
        TestImage img(2, 2, 1, eDouble);
        img.fill(c.samples);
        TestImage mask(2, 2, 1, eUInt8);
        FillMask(mask, c.mask);
        double mean = kUntouched, dev = kUntouched;
        ASSERT_EQ(MeanStdDevMasked(img.buf, mask.buf, &mean, &dev), 0u) << c.name;
        EXPECT_EQ(mean, c.mean) << c.name;
        // The deviation comes from a square root, so it is compared within a few ulps rather than
        // exactly.
        EXPECT_DOUBLE_EQ(dev, c.dev) << c.name;

        // Either result alone.
        double only = kUntouched;
        // Either output pointer may be null while the other is not; both null is refused in the
        // bad-input test.
        ASSERT_EQ(MeanStdDevMasked(img.buf, mask.buf, &only, nullptr), 0u) << c.name;
        EXPECT_EQ(only, c.mean) << c.name;
        only = kUntouched;
        ASSERT_EQ(MeanStdDevMasked(img.buf, mask.buf, nullptr, &only), 0u) << c.name;
        EXPECT_DOUBLE_EQ(only, c.dev) << c.name;
    }
}

TEST(Mean, BadInputGetsItsCodeAndWritesNothing)
{
    TestImage img(4, 3, 1, eUInt8);
    TestImage colour(4, 3, 3, eUInt8);
    TestImage mask(4, 3, 1, eUInt8);
    FillMask(mask, {1, 1, 1, 1});
    TestImage wide(5, 3, 1, eUInt8), high(4, 4, 1, eUInt8);
    TestImage threeChannels(4, 3, 3, eUInt8), words(4, 3, 1, eUInt16);
    TestImage complexImage(4, 3, 1, eComplex);
    SxImageBuf empty; // no pixels
    SxImageBuf oddPacking = colour.buf;
    // ExPixelPacking(2) is refused for three channels and for one channel alike.
    oddPacking.packing = ExPixelPacking(2);
    SxImageBuf oddOneChannel = img.buf;
    oddOneChannel.packing = ExPixelPacking(2);
    SxImageBuf unknown = img.buf;
    unknown.dataType = eUnknownDataType;

    double r[3] = {kUntouched, kUntouched, kUntouched};
    double s = kUntouched;
    const QRect all(0, 0, 4, 3);
    // ExpectCodes runs each call and checks its listed code. All calls share r and s, so the
    // checks after it prove no refused call wrote a result. Note that MeanStdDevMasked refuses
    // three channels with the same code as a missing image, and refuses a complex image with a
    // different code from Mean's.
    const std::vector<CodeCase> cases = {
        {"Mean: no image", [&] { return Mean(empty, QRect(), r); }, 0xA0004313u},
        {"Mean: negative width", [&] { return Mean(img.buf, QRect(1, 1, -1, 1), r); }, 0xA0004314u},
        {"Mean: corner outside", [&] { return Mean(img.buf, QRect(-1, 0, 2, 2), r); }, 0xA0004314u},
        {"Mean: no results", [&] { return Mean(img.buf, all, nullptr); }, 0xA0004315u},
        {"Mean: packing 2", [&] { return Mean(oddPacking, all, r); }, 0xA000430Cu},
        {"Mean: one channel, packing 2", [&] { return Mean(oddOneChannel, all, r); }, 0xA000430Cu},
        {"Mean: complex", [&] { return Mean(complexImage.buf, all, r); }, 0xA000430Cu},
        {"Mean: unknown type", [&] { return Mean(unknown, all, r); }, 0xA000430Cu},
        {"MeanMasked: no image", [&] { return MeanMasked(empty, mask.buf, r); }, 0xA0004313u},
        {"MeanMasked: no mask", [&] { return MeanMasked(img.buf, empty, r); }, 0xA0004314u},
        {"MeanMasked: mask too wide", [&] { return MeanMasked(img.buf, wide.buf, r); },
         0xA0004314u},
        {"MeanMasked: mask too high", [&] { return MeanMasked(img.buf, high.buf, r); },
         0xA0004314u},
        {"MeanMasked: 3-channel mask", [&] { return MeanMasked(img.buf, threeChannels.buf, r); },
         0xA0004314u},
        {"MeanMasked: uint16 mask", [&] { return MeanMasked(img.buf, words.buf, r); }, 0xA0004314u},
        {"MeanMasked: no results", [&] { return MeanMasked(img.buf, mask.buf, nullptr); },
         0xA0004315u},
        {"MeanMasked: packing 2", [&] { return MeanMasked(oddPacking, mask.buf, r); }, 0xA000430Cu},
        {"MeanMasked: complex", [&] { return MeanMasked(complexImage.buf, mask.buf, r); },
         0xA000430Cu},
        {"MeanStdDevMasked: no image", [&] { return MeanStdDevMasked(empty, mask.buf, r, &s); },
         0xA0004313u},
        {"MeanStdDevMasked: three channels",
         [&] { return MeanStdDevMasked(colour.buf, mask.buf, r, &s); }, 0xA0004313u},
        {"MeanStdDevMasked: mask too wide",
         [&] { return MeanStdDevMasked(img.buf, wide.buf, r, &s); }, 0xA0004314u},
        {"MeanStdDevMasked: 3-channel mask",
         [&] { return MeanStdDevMasked(img.buf, threeChannels.buf, r, &s); }, 0xA0004314u},
        {"MeanStdDevMasked: uint16 mask",
         [&] { return MeanStdDevMasked(img.buf, words.buf, r, &s); }, 0xA0004314u},
        {"MeanStdDevMasked: both results null",
         [&] { return MeanStdDevMasked(img.buf, mask.buf, nullptr, nullptr); }, 0xA0004315u},
        {"MeanStdDevMasked: complex",
         [&] { return MeanStdDevMasked(complexImage.buf, mask.buf, r, &s); }, 0xA0000000u},
    };
    ExpectCodes(cases);
    for (double v : r)
        EXPECT_EQ(v, kUntouched);
    EXPECT_EQ(s, kUntouched);
}

// The integer sums are exact, and floating-point samples whose sums are exact in a double
// leave no room for the order in which the threads add: the results must be the same bits.
TEST(Mean, SameResultsOnOneAndEightThreads)
{
    // 61 x 173, and the region's 54 x 162, do not divide evenly by 8, so eight threads cannot
    // split them into equal parts.
    const int w = 61, h = 173;
    // Fixed seed, so both runs see the same images.
    std::mt19937 random(29);
    TestImage words(w, h, 3, eUInt16);
    TestImage ints(w, h, 2, eInt32, ePlanar);
    TestImage halves(w, h, 1, eFloat);
    TestImage mask(w, h, 1, eUInt8);
    std::vector<std::uint16_t> w16;
    std::vector<std::int32_t> i32;
    std::vector<float> f32;
    std::vector<std::uint8_t> m;
    for (int i = 0; i < w * h; ++i) {
        for (int c = 0; c < 3; ++c)
            w16.push_back(std::uint16_t(random()));
        for (int c = 0; c < 2; ++c)
            i32.push_back(std::int32_t(random()));
        // Multiples of 0.5 between -5000 and 5000: every partial sum stays exact in a double, so
        // the order in which the threads add cannot change it.
        f32.push_back(float(int(random() % 20001) - 10000) * 0.5f);
        // Mask bytes 0 to 2, so some pixels are left out and the rest are selected.
        m.push_back(std::uint8_t(random() % 3));
    }
    words.fill(w16);
    ints.fill(i32);
    halves.fill(f32);
    mask.fill(m);

    // Runs every call with the given thread count. out has 20 slots, of which 0 to 12 are written,
    // and the rest keep the sentinel in both runs.
    const auto run = [&](int threads) {
        omp_set_num_threads(threads);
        // The runtime schedule is set to dynamic with chunks of 1, along with the thread count.
        omp_set_schedule(omp_sched_dynamic, 1);
        std::vector<double> out(20, kUntouched);
        // Region at (3, 5) of 54 x 162 pixels, inside the 61 x 173 image on every side.
        const QRect region(3, 5, w - 7, h - 11);
        EXPECT_EQ(Mean(words.buf, region, &out[0]), 0u);
        EXPECT_EQ(Mean(ints.buf, region, &out[3]), 0u);
        EXPECT_EQ(Mean(halves.buf, Whole(halves), &out[5]), 0u);
        EXPECT_EQ(MeanMasked(words.buf, mask.buf, &out[6]), 0u);
        EXPECT_EQ(MeanMasked(ints.buf, mask.buf, &out[9]), 0u);
        EXPECT_EQ(MeanStdDevMasked(halves.buf, mask.buf, &out[11], &out[12]), 0u);
        return out;
    };
    // Saved and restored so later tests run with the thread count they started with.
    const int before = omp_get_max_threads();
    const std::vector<double> one = run(1);
    const std::vector<double> eight = run(8);
    omp_set_num_threads(before);
    // memcmp compares the bits: EXPECT_EQ would let 0.0 equal -0.0 and would fail on two NaNs.
    for (std::size_t i = 0; i < one.size(); ++i)
        EXPECT_EQ(std::memcmp(&one[i], &eight[i], sizeof(double)), 0) << i;
}

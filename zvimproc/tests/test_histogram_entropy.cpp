#include "exactdouble.h"
#include "histtest.h"
#include "imageinfo.h"

#include "zvimproc/histograms/histogram_entropy.h"
#include "zvimproc/histograms/histogram_entropy_p.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace zv;
using namespace zvtest;

namespace {

constexpr double kTolerance = 1e-12;

// A one-channel image of width x height whose samples run through values[] in turn.
template <class T> void FillCycling(TestImage& img, const std::vector<T>& values)
{
    std::vector<T> samples(std::size_t(img.buf.width) * img.buf.height);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = values[i % values.size()];
    img.fill(samples);
}

struct EntropyCase {
    std::string name;
    const SxImageBuf* img;
    double alpha; // 0: Shannon
    double base;
    double expected;
};

} // namespace

// Frequencies spread evenly over k values give log_base(k) for both formulas and every
// order; a single value gives 0.
TEST(HistogramEntropy, EvenAndSingleValueImages)
{
    TestImage halves(4, 4, 1, eUInt8);
    halves.fill<std::uint8_t>({0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255});
    TestImage constant(5, 3, 1, eUInt8);
    FillCycling<std::uint8_t>(constant, {77});
    TestImage deepConstant(3, 3, 1, eUInt16, ePixel, 0, 16);
    FillCycling<std::uint16_t>(deepConstant, {65535});
    // Four values of a 12-bit image, each on a quarter of the pixels, planar.
    TestImage quarters(6, 2, 1, eUInt16, ePlanar, 0, 12);
    FillCycling<std::uint16_t>(quarters, {4095, 0, 1000, 17});

    const std::vector<EntropyCase> cases = {
        {"halves, Shannon, base 2", &halves.buf, 0, 2, 1},
        {"halves, Renyi 0.5, base 2", &halves.buf, 0.5, 2, 1},
        {"halves, Renyi 2, base 2", &halves.buf, 2, 2, 1},
        {"halves, Renyi 3.5, base 2", &halves.buf, 3.5, 2, 1},
        {"halves, Renyi 0.01, base 2", &halves.buf, 0.01, 2, 1},
        {"halves, Shannon, base e", &halves.buf, 0, std::exp(1.0), std::log(2.0)},
        {"constant, Shannon, base 2", &constant.buf, 0, 2, 0},
        {"constant, Shannon, base 10", &constant.buf, 0, 10, 0},
        {"constant, Renyi 2, base 2", &constant.buf, 2, 2, 0},
        {"constant, Renyi 0.5, base 0.5", &constant.buf, 0.5, 0.5, 0},
        {"16-bit constant, Shannon", &deepConstant.buf, 0, 2, 0},
        {"16-bit constant, Renyi 4", &deepConstant.buf, 4, 2, 0},
        {"quarters, Shannon, base 2", &quarters.buf, 0, 2, 2},
        {"quarters, Shannon, base 4", &quarters.buf, 0, 4, 1},
        {"quarters, Renyi 2, base 2", &quarters.buf, 2, 2, 2},
        {"quarters, Renyi 0.25, base 16", &quarters.buf, 0.25, 16, 0.5},
        // A base below 1 turns the sign.
        {"quarters, Shannon, base 0.5", &quarters.buf, 0, 0.5, -2},
    };
    for (const EntropyCase& c : cases) {
        double h = -99.0;
        const unsigned int status = c.alpha == 0 ? EntropyShannon(*c.img, h, c.base)
                                                 : EntropyRenyi(*c.img, c.alpha, h, c.base);
        ASSERT_EQ(status, 0u) << c.name;
        EXPECT_NEAR(h, c.expected, kTolerance) << c.name;
    }
}

// Three of one value and one of another: p = 3/4, 1/4 worked by hand.
TEST(HistogramEntropy, UnevenFrequencies)
{
    TestImage img(2, 2, 1, eUInt8);
    img.fill<std::uint8_t>({9, 9, 200, 9});
    double h = 0;
    ASSERT_EQ(EntropyShannon(img.buf, h, 2), 0u);
    // -(3/4 log2 3/4 + 1/4 log2 1/4) = 2 - (3/4) log2 3
    EXPECT_NEAR(h, 2.0 - 0.75 * std::log2(3.0), kTolerance);
    ASSERT_EQ(EntropyRenyi(img.buf, 2, h, 2), 0u);
    // -log2(9/16 + 1/16) = log2(16/10)
    EXPECT_NEAR(h, std::log2(1.6), kTolerance);
}

namespace {

// 64 x 64: 3696 zeros and a 20 x 20 square of values 1 to 199.
void FillSquare(TestImage& img)
{
    std::vector<std::uint8_t> samples(64 * 64, 0);
    std::uint32_t state = 50;
    for (int y = 20; y < 40; ++y)
        for (int x = 22; x < 42; ++x) {
            state = state * 1664525u + 1013904223u;
            samples[std::size_t(y * 64 + x)] = std::uint8_t(1 + (state >> 8) % 199);
        }
    img.fill(samples);
}

std::vector<int> ValueCounts(const TestImage& img)
{
    std::vector<int> counts(256, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ++counts[img.at<std::uint8_t>(x, y)];
    return counts;
}

} // namespace

TEST(HistogramEntropy, RenyiOfOrdersWhosePowersOverflow)
{
    // From order 87 on, 3696^alpha (and 4096^alpha) overflow a double. The other counts add
    // (c / 3696)^alpha, below 1e-226 from order 100 on, to the 1 of the zeros: the entropy is
    // alpha / (alpha - 1) log_base(4096 / 3696).
    TestImage img(64, 64, 1, eUInt8);
    FillSquare(img);
    const std::vector<int> counts = ValueCounts(img);
    ASSERT_EQ(counts[0], 3696);
    for (int v = 1; v < 256; ++v)
        ASSERT_LE(counts[std::size_t(v)], 20) << v;
    for (const double alpha : {100.0, 300.0, 1e9, 999999999.0})
        for (const double base : {2.0, std::exp(1.0), 0.5}) {
            double h = -99.0;
            ASSERT_EQ(EntropyRenyi(img.buf, alpha, h, base), 0u) << alpha << " " << base;
            const double expected =
                alpha / (alpha - 1.0) * std::log(4096.0 / 3696.0) / std::log(base);
            EXPECT_NEAR(h, expected, 1e-9 * std::fabs(expected)) << alpha << " " << base;
        }
}

TEST(HistogramEntropy, RenyiOfOrdersWhosePowersStayInRangeKeepsTheTablesBits)
{
    // 4096^50 is about 1e180. The powers summed in ascending value order, then
    // (ln(sum) / ln(base) - (ln(n) / ln(base)) alpha) / (1 - alpha). Order 0.5 keeps to small
    // images in this program (the caches live for the whole process): 0.75 stands for it.
    // Values spread over the whole range: 4096^100 overflows, but no count exceeds a few
    // dozen, so the sum of their powers stays in range.
    struct Case {
        bool square;
        double alpha;
    };
    for (const Case& c :
         {Case{true, 0.75}, Case{true, 2.0}, Case{true, 50.0}, Case{false, 100.0}}) {
        TestImage img(64, 64, 1, eUInt8);
        if (c.square) {
            FillSquare(img);
        } else {
            std::vector<std::uint8_t> samples(64 * 64);
            std::uint32_t state = 100;
            for (std::uint8_t& s : samples) {
                state = state * 1664525u + 1013904223u;
                s = std::uint8_t(state >> 24);
            }
            img.fill(samples);
        }
        const std::vector<int> counts = ValueCounts(img);
        ASSERT_LE(*std::max_element(counts.begin(), counts.end()), c.square ? 4096 : 60);
        const double alpha = c.alpha;
        double sum = 0.0;
        for (const int c : counts)
            sum += std::pow(double(c), alpha);
        const double lb = std::log(2.0);
        const double expected =
            (std::log(sum) / lb - (std::log(4096.0) / lb) * alpha) * (1.0 / (1.0 - alpha));
        double h = -99.0;
        ASSERT_EQ(EntropyRenyi(img.buf, alpha, h, 2.0), 0u) << alpha;
        EXPECT_EQ(quiltest::Bits(h), quiltest::Bits(expected)) << alpha << ": " << h;
    }
}

TEST(HistogramEntropy, CachedTableGrowsWithTheLargestImage)
{
    // Keys of this test alone: the caches live for the whole process.
    const double base = 3.25, alpha = 3.25;
    TestImage hundred(10, 10, 1, eUInt8), fifty(5, 10, 1, eUInt8), twoHundred(20, 10, 1, eUInt8);
    FillCycling<std::uint8_t>(hundred, {1, 2});
    FillCycling<std::uint8_t>(fifty, {1, 2});
    FillCycling<std::uint8_t>(twoHundred, {1, 2});
    const double half = std::log(2.0) / std::log(base);
    double h = 0;

    EXPECT_EQ(improc::LogTableEntries(base), 0);
    ASSERT_EQ(EntropyShannon(hundred.buf, h, base), 0u);
    EXPECT_EQ(improc::LogTableEntries(base), 101);
    ASSERT_EQ(EntropyShannon(fifty.buf, h, base), 0u);
    EXPECT_EQ(improc::LogTableEntries(base), 101);
    EXPECT_NEAR(h, half, kTolerance);
    ASSERT_EQ(EntropyShannon(twoHundred.buf, h, base), 0u);
    EXPECT_EQ(improc::LogTableEntries(base), 201);
    EXPECT_NEAR(h, half, kTolerance);

    EXPECT_EQ(improc::PowerTableEntries(alpha), 0);
    ASSERT_EQ(EntropyRenyi(hundred.buf, alpha, h, base), 0u);
    EXPECT_EQ(improc::PowerTableEntries(alpha), 101);
    ASSERT_EQ(EntropyRenyi(fifty.buf, alpha, h, base), 0u);
    EXPECT_EQ(improc::PowerTableEntries(alpha), 101);
    ASSERT_EQ(EntropyRenyi(twoHundred.buf, alpha, h, base), 0u);
    EXPECT_EQ(improc::PowerTableEntries(alpha), 201);
    EXPECT_NEAR(h, half, kTolerance);

    // Another key gets a table of its own beside the first.
    ASSERT_EQ(EntropyShannon(fifty.buf, h, 5.75), 0u);
    EXPECT_EQ(improc::LogTableEntries(5.75), 51);
    EXPECT_EQ(improc::LogTableEntries(base), 201);
    // The formulas keep separate caches: a Shannon call makes no power table.
    EXPECT_EQ(improc::PowerTableEntries(5.75), 0);
}

// A reader holding a table while a larger image replaces it in the cache keeps reading the
// table it was given (the sanitizers report any read of a freed one).
TEST(HistogramEntropy, HandedOutTableOutlivesItsReplacement)
{
    // Base 5 and order 0.5 see no image above 100 pixels elsewhere in this program.
    const improc::EntropyTable logs = improc::LogTable(5.0, 100);
    const improc::EntropyTable powers = improc::PowerTable(0.5, 100);
    const improc::EntropyTable largerLogs = improc::LogTable(5.0, 400);
    const improc::EntropyTable largerPowers = improc::PowerTable(0.5, 400);

    ASSERT_EQ(logs->size(), 101u);
    ASSERT_EQ(powers->size(), 101u);
    EXPECT_EQ((*logs)[0], 0.0);
    EXPECT_NEAR((*logs)[5], 1.0, kTolerance);
    EXPECT_NEAR((*logs)[25], 2.0, kTolerance);
    EXPECT_EQ((*powers)[0], 0.0);
    EXPECT_NEAR((*powers)[81], 9.0, kTolerance);
    EXPECT_NEAR((*powers)[100], 10.0, kTolerance);

    EXPECT_EQ(largerLogs->size(), 401u);
    EXPECT_NEAR((*largerLogs)[125], 3.0, kTolerance);
    EXPECT_NEAR((*largerPowers)[400], 20.0, kTolerance);
    EXPECT_EQ(improc::LogTableEntries(5.0), 401);
    // A smaller request is served by the larger table.
    EXPECT_EQ(improc::LogTable(5.0, 30), largerLogs);
}

// Sixteen threads at once over shared and separate keys, each image larger than the last so
// that tables are replaced while others read them.
TEST(HistogramEntropy, ManyThreadsWithDifferentBasesAndSizes)
{
    const std::vector<double> bases = {2.0, 10.0, 0.3, 7.0};
    const std::vector<double> alphas = {0.75, 2.0, 3.0, 1.5};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([t, &bases, &alphas, &wrong] {
            const double base = bases[std::size_t(t) % bases.size()];
            const double alpha = alphas[std::size_t(t / 4) % alphas.size()];
            for (int round = 1; round <= 30; ++round) {
                // k values evenly spread: both entropies are log_base(k).
                const int k = 2 + (t + round) % 6;
                TestImage img(k, 16 * round + t, 1, eUInt16, ePixel, 0, 10);
                std::vector<std::uint16_t> values;
                for (int v = 0; v < k; ++v)
                    values.push_back(std::uint16_t(1023 - 37 * v));
                FillCycling<std::uint16_t>(img, values);
                const double expected = std::log(double(k)) / std::log(base);
                double s = 0, r = 0;
                if (EntropyShannon(img.buf, s, base) != 0u ||
                    EntropyRenyi(img.buf, alpha, r, base) != 0u ||
                    std::abs(s - expected) > kTolerance || std::abs(r - expected) > kTolerance)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(HistogramEntropy, ChecksAndCodes)
{
    TestImage img(4, 2, 1, eUInt8);
    img.fill<std::uint8_t>({1, 2, 3, 4, 5, 6, 7, 8});
    TestImage rgb(4, 2, 3, eUInt8);
    TestImage wide(4, 2, 1, eUInt16, ePixel, 0, 8);
    wide.fill<std::uint16_t>({1, 2, 999, 4});
    const SxImageBuf none = quiltest::ImageInfo(img.buf).data(nullptr);
    const SxImageBuf signedBytes = quiltest::ImageInfo(img.buf).dataType(eInt8);
    const SxImageBuf words = quiltest::ImageInfo(img.buf).dataType(eUInt32);
    const SxImageBuf floats = quiltest::ImageInfo(img.buf).dataType(eFloat);
    const SxImageBuf tenBits = quiltest::ImageInfo(img.buf).colorBitDepth(10);
    const SxImageBuf packed = quiltest::ImageInfo(img.buf).packing(ExPixelPacking(3));
    const double nan = std::nan("");

    double h = 42.0;
    ExpectCodes({
        {"Shannon: no pixels", [&] { return EntropyShannon(none, h, 2); }, 0xA0004313u},
        {"Shannon: 3 channels", [&] { return EntropyShannon(rgb.buf, h, 2); }, 0xA0004313u},
        {"Shannon: int8", [&] { return EntropyShannon(signedBytes, h, 2); }, 0xA0004313u},
        {"Shannon: uint32", [&] { return EntropyShannon(words, h, 2); }, 0xA0004313u},
        {"Shannon: float", [&] { return EntropyShannon(floats, h, 2); }, 0xA0004313u},
        {"Shannon: image before base", [&] { return EntropyShannon(rgb.buf, h, 1); }, 0xA0004313u},
        {"Shannon: base 1", [&] { return EntropyShannon(img.buf, h, 1); }, 0xA0004315u},
        {"Shannon: base 0", [&] { return EntropyShannon(img.buf, h, 0); }, 0xA0004315u},
        {"Shannon: base -2", [&] { return EntropyShannon(img.buf, h, -2); }, 0xA0004315u},
        {"Shannon: base NaN", [&] { return EntropyShannon(img.buf, h, nan); }, 0xA0004315u},
        {"Shannon: uint8 of 10 bits", [&] { return EntropyShannon(tenBits, h, 2); }, 0xA0000000u},
        {"Shannon: sample beyond 8 bits", [&] { return EntropyShannon(wide.buf, h, 2); },
         0xA0000000u},
        {"Shannon: packing 3", [&] { return EntropyShannon(packed, h, 2); }, 0xA0000000u},
        {"Renyi: no pixels", [&] { return EntropyRenyi(none, 2, h, 2); }, 0xA0004313u},
        {"Renyi: 3 channels", [&] { return EntropyRenyi(rgb.buf, 2, h, 2); }, 0xA0004313u},
        {"Renyi: float", [&] { return EntropyRenyi(floats, 2, h, 2); }, 0xA0004313u},
        {"Renyi: alpha 1", [&] { return EntropyRenyi(img.buf, 1, h, 2); }, 0xA0004314u},
        {"Renyi: alpha 0", [&] { return EntropyRenyi(img.buf, 0, h, 2); }, 0xA0004314u},
        {"Renyi: alpha -1", [&] { return EntropyRenyi(img.buf, -1, h, 2); }, 0xA0004314u},
        {"Renyi: alpha NaN", [&] { return EntropyRenyi(img.buf, nan, h, 2); }, 0xA0004314u},
        {"Renyi: alpha before base", [&] { return EntropyRenyi(img.buf, 1, h, 1); }, 0xA0004314u},
        {"Renyi: base 1", [&] { return EntropyRenyi(img.buf, 2, h, 1); }, 0xA0004316u},
        {"Renyi: base 0", [&] { return EntropyRenyi(img.buf, 2, h, 0); }, 0xA0004316u},
        {"Renyi: base -3", [&] { return EntropyRenyi(img.buf, 2, h, -3); }, 0xA0004316u},
        {"Renyi: uint8 of 10 bits", [&] { return EntropyRenyi(tenBits, 2, h, 2); }, 0xA0000000u},
        {"Renyi: sample beyond 8 bits", [&] { return EntropyRenyi(wide.buf, 2, h, 2); },
         0xA0000000u},
        {"Renyi: packing 3", [&] { return EntropyRenyi(packed, 2, h, 2); }, 0xA0000000u},
    });
    EXPECT_EQ(h, 42.0); // written by no refusal
}

TEST(HistogramEntropy, ImageWithoutPixelsGivesZero)
{
    TestImage img(2, 2, 1, eUInt8);
    const SxImageBuf empty = quiltest::ImageInfo(img.buf).width(0);
    double s = 5, r = 5;
    ASSERT_EQ(EntropyShannon(empty, s, 2), 0u);
    ASSERT_EQ(EntropyRenyi(empty, 2, r, 2), 0u);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(r, 0.0);
}

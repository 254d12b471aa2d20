/*
 * Pins down ConvertRGBToMono and Luminance to the last bit. ConvertRGBToMono averages three colour
 * channels of any sample type, or sums weighted channels and divides by three, keeping the source
 * type and wrapping rather than saturating; Luminance weighs colour pixels or 2 x 2 Bayer cells of
 * uint8 and uint16 with red 0.2126 and green 0.7152, and copies mono images without a grid.
 * Helpers place known samples at known memory positions and require one value in every destination
 * sample. Refusal tables check status codes and untouched destinations, and a last test compares
 * one and eight OpenMP threads.
 */
#include "rawbytes.h"
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/grey.h"

#include <omp.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>

using namespace zv;
using zvtest::Bytes;
using zvtest::Scribble;
using zvtest::TestImage;

namespace {

// Weights in logical red, green, blue order, whatever positions those channels hold in memory.
struct Weights {
    double red, green, blue;
};

// An empty optional runs the plain-mean overload, a filled one the weighted overload, so each case
// picks its overload through the optional.
unsigned int ToMono(const SxImageBuf& src, SxImageBuf& dst, const std::optional<Weights>& w)
{
    return w ? ConvertRGBToMono(src, dst, w->red, w->green, w->blue) : ConvertRGBToMono(src, dst);
}

// A 3 x 2 source whose every pixel holds `memory` (by memory position, or plane by plane)
// converted into a padded one-channel dst; every dst sample must be `expected`.
template <class T>
void ExpectEveryPixel(ExImageDataType type, ExPixelPacking packing, int layout,
                      const std::vector<T>& memory, const std::optional<Weights>& weights,
                      T expected)
{
    // The number of memory values sets the channel count, so a four-value list yields a
    // four-channel source whose last channel must not affect the result.
    const int channels = int(memory.size());
    TestImage src(3, 2, channels, type, packing);
    src.buf.channelLayout = layout;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < channels; ++c)
                src.set<T>(x, y, c, memory[size_t(c)]);
    // The destination rows carry 64 bytes of padding beyond the samples, which must not disturb
    // the per-pixel results.
    TestImage dst(3, 2, 1, type, ePixel, 64);
    Scribble(dst.buf);
    ASSERT_EQ(ToMono(src.buf, dst.buf, weights), eStatusOk);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(dst.at<T>(x, y), expected) << "pixel " << x << ", " << y;
}

} // namespace

TEST(ConvertRGBToMono, ByteImagesByLayoutPackingAndWeights)
{
    // Weighted sums are divided by three like the plain mean, which is why weights 1, 1, 1 leave
    // 61 / 3 = 20 unchanged.
    const Weights luma601{0.299, 0.587, 0.114};
    struct Case {
        const char* name;
        ExPixelPacking packing;
        int layout;
        std::vector<std::uint8_t> memory;
        std::optional<Weights> weights;
        std::uint8_t expected;
    };
    const Case cases[] = {
        // 61 / 3 truncated, whatever the order of the channels in memory.
        {"10 20 31 layout 0", ePixel, 0, {10, 20, 31}, std::nullopt, 20},
        {"10 20 31 layout 1", ePixel, 1, {10, 20, 31}, std::nullopt, 20},
        {"10 20 31 layout 2", ePixel, 2, {10, 20, 31}, std::nullopt, 20},
        {"10 20 31 planar", ePlanar, 1, {10, 20, 31}, std::nullopt, 20},
        {"alpha never read", ePixel, 1, {10, 20, 31, 250}, std::nullopt, 20},
        {"alpha never read, weighted", ePixel, 1, {10, 20, 31, 250}, Weights{1, 1, 1}, 20},
        // Products truncated to 76, 149 and 29, sum 254; planar: 255.0 / 3.0.
        {"white weighted interleaved", ePixel, 1, {255, 255, 255}, luma601, 84},
        {"white weighted planar", ePlanar, 1, {255, 255, 255}, luma601, 85},
        // 765 keeps its low byte.
        {"white times 3 interleaved", ePixel, 1, {255, 255, 255}, Weights{3, 3, 3}, 253},
        {"white times 3 planar", ePlanar, 1, {255, 255, 255}, Weights{3, 3, 3}, 253},
        // Red lies at memory position 2 for layouts 0 and 1, at 0 otherwise.
        {"red weight, layout 0", ePixel, 0, {10, 20, 90}, Weights{1, 0, 0}, 30},
        {"red weight, layout 1", ePixel, 1, {10, 20, 90}, Weights{1, 0, 0}, 30},
        {"red weight, layout 2", ePixel, 2, {10, 20, 90}, Weights{1, 0, 0}, 3},
        {"blue weight, layout 1", ePixel, 1, {12, 20, 90}, Weights{0, 0, 1}, 4},
        {"red weight planar ignores layout", ePlanar, 1, {10, 20, 90}, Weights{1, 0, 0}, 3},
        // -10 in the 16-bit accumulator is 65526; 65526 / 3 = 21842, low byte 82.
        // Planar: -10 / 3.0 truncates to -3, low byte 253.
        {"negative weight interleaved", ePixel, 2, {10, 20, 90}, Weights{-1, 0, 0}, 82},
        {"negative weight planar", ePlanar, 2, {10, 20, 90}, Weights{-1, 0, 0}, 253},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectEveryPixel<std::uint8_t>(eUInt8, c.packing, c.layout, c.memory, c.weights,
                                       c.expected);
    }
}

namespace {

// Plain means at the ends of each type's range, both packings; the sums must not overflow
// (except for the 64-bit types, whose sums wrap before the division).
template <class T> struct MeanCase {
    const char* name;
    std::array<T, 3> rgb;
    T expected;
};

template <class T>
void ExpectMeans(ExImageDataType type, std::initializer_list<MeanCase<T>> cases,
                 const std::optional<Weights>& weights = std::nullopt)
{
    for (const MeanCase<T>& c : cases) {
        for (ExPixelPacking packing : {ePixel, ePlanar}) {
            // The trace names both the case and the packing, since each case runs twice.
            SCOPED_TRACE(std::string(c.name) + (packing == ePlanar ? " planar" : " interleaved"));
            // Layout 2 puts rgb[0] at memory position 0; the plain mean does not depend on which
            // channel is red.
            ExpectEveryPixel<T>(type, packing, 2, {c.rgb[0], c.rgb[1], c.rgb[2]}, weights,
                                c.expected);
        }
    }
}

template <class T> constexpr T Min = std::numeric_limits<T>::min();
template <class T> constexpr T Max = std::numeric_limits<T>::max();

} // namespace

TEST(ConvertRGBToMono, PlainMeansAtTheEndsOfEveryType)
{
    // int8 sums such as 127 + 127 + 126 = 380 exceed int8, yet the mean 126 comes out right, so
    // the sum is held wider; division truncates toward zero, so -4 / 3 gives -1 and -7 / 3 gives
    // -2.
    ExpectMeans<std::int8_t>(eInt8, {{"-1 -1 -2 toward zero", {-1, -1, -2}, -1},
                                     {"int8 min", {Min<std::int8_t>, -128, -128}, -128},
                                     {"int8 max", {127, 127, 126}, 126},
                                     {"-3 -3 -1", {-3, -3, -1}, -2}});
    ExpectMeans<std::uint8_t>(eUInt8, {{"uint8 max", {255, 255, 255}, 255}});
    // 32767 + 32767 + 32766 = 98300, beyond int16, and 98300 / 3 = 32766.67 truncates to 32766.
    ExpectMeans<std::int16_t>(eInt16, {{"int16 min", {-32768, -32768, -32768}, -32768},
                                       {"32767 32767 32766", {32767, 32767, 32766}, 32766}});
    ExpectMeans<std::uint16_t>(eUInt16, {{"uint16 max", {65535, 65535, 65535}, 65535}});
    ExpectMeans<std::int32_t>(eInt32,
                              {{"int32 max",
                                {Max<std::int32_t>, Max<std::int32_t>, Max<std::int32_t>},
                                Max<std::int32_t>},
                               // -6442450943 / 3 toward zero
                               {"int32 min",
                                {Min<std::int32_t>, Min<std::int32_t>, Min<std::int32_t> + 1},
                                -2147483647}});
    ExpectMeans<std::uint32_t>(eUInt32,
                               {{"uint32 max",
                                 {Max<std::uint32_t>, Max<std::uint32_t>, Max<std::uint32_t>},
                                 Max<std::uint32_t>}});
    // 3 (2^63 - 1) wraps to 2^63 - 3; 3 (2^64 - 1) wraps to 2^64 - 3.
    ExpectMeans<std::int64_t>(eInt64, {{"int64 max wraps",
                                        {Max<std::int64_t>, Max<std::int64_t>, Max<std::int64_t>},
                                        3074457345618258601},
                                       {"-4 0 0", {-4, 0, 0}, -1}});
    // The wrapped sum 2^64 - 3 divided by 3 is 6148914691236517204.33, truncated.
    ExpectMeans<std::uint64_t>(eUInt64,
                               {{"uint64 max wraps",
                                 {Max<std::uint64_t>, Max<std::uint64_t>, Max<std::uint64_t>},
                                 6148914691236517204u}});
    // The float nearest to the double mean of the three floats.
    ExpectMeans<float>(eFloat, {{"0.1f 0.2f 0.3f", {0.1f, 0.2f, 0.3f}, 0.2f}});
    ExpectMeans<double>(eDouble, {{"(0.1 + 0.2) + 0.3", {0.1, 0.2, 0.3}, 0.20000000000000004}});
}

TEST(ConvertRGBToMono, WeightedResultsWrapInsteadOfSaturating)
{
    // Interleaved: each product 3e9 wraps to -1294967296 in the 32-bit accumulator, their sum
    // to 410065408 in 32 bits, the mean 136688469 to -19627 in 16 bits. Planar: 9e9 / 3.0 =
    // 3e9, whose low 16 bits are 24064.
    ExpectEveryPixel<std::int16_t>(eInt16, ePixel, 1, {30000, 30000, 30000}, Weights{1e5, 1e5, 1e5},
                                   -19627);
    ExpectEveryPixel<std::int16_t>(eInt16, ePlanar, 1, {30000, 30000, 30000},
                                   Weights{1e5, 1e5, 1e5}, 24064);
    // 8e9 has the low 32 bits 3705032704 in both packings.
    for (ExPixelPacking packing : {ePixel, ePlanar})
        ExpectEveryPixel<std::uint32_t>(eUInt32, packing, 1,
                                        {4000000000u, 4000000000u, 4000000000u}, Weights{2, 2, 2},
                                        3705032704u);
    // 200 as int8 is -56.
    for (ExPixelPacking packing : {ePixel, ePlanar})
        ExpectEveryPixel<std::int8_t>(eInt8, packing, 1, {100, 100, 100}, Weights{2, 2, 2}, -56);
    // Interleaved: products -1.5, -1.5, -0.5 truncate to -1, -1, 0, and -2 / 3 is 0 (not -1).
    // Planar: -3.5 / 3.0 truncates to -1.
    ExpectEveryPixel<std::int8_t>(eInt8, ePixel, 1, {-3, -3, -1}, Weights{0.5, 0.5, 0.5}, 0);
    ExpectEveryPixel<std::int8_t>(eInt8, ePlanar, 1, {-3, -3, -1}, Weights{0.5, 0.5, 0.5}, -1);
    // Float results stay double until the last rounding.
    for (ExPixelPacking packing : {ePixel, ePlanar})
        ExpectEveryPixel<float>(eFloat, packing, 1, {0.1f, 0.2f, 0.3f}, Weights{1, 1, 1}, 0.2f);
}

namespace {

// Weights 1, 1, 1 give the plain mean; 64-bit samples small enough to pass through double.
template <class T> void ExpectUnitWeightsGivePlainMean(ExImageDataType type, std::mt19937& random)
{
    // Each packing builds its own source from fresh random draws.
    for (ExPixelPacking packing : {ePixel, ePlanar}) {
        SCOPED_TRACE(std::string(DataTypeName(type)) + (packing == ePlanar ? " planar" : ""));
        TestImage src(17, 9, 3, type, packing);
        std::vector<T> samples(17 * 9 * 3);
        // Floating types draw from -1e6 to 1e6, 64-bit integers stay below 2^50 in magnitude,
        // signed ones shifted down by 2^49 to straddle zero, and narrower integers keep the low
        // bits of the 32-bit draw.
        for (T& s : samples) {
            if constexpr (std::is_floating_point_v<T>)
                s = T(std::uniform_real_distribution<double>(-1e6, 1e6)(random));
            else if constexpr (sizeof(T) == 8) // below 2^50, so that sums stay exact in double
                s = T(std::int64_t(((std::uint64_t(random()) << 19) ^ random()) &
                                   ((1ull << 50) - 1)) -
                      (std::is_signed_v<T> ? std::int64_t(1) << 49 : 0));
            else
                s = T(random());
        }
        src.fill(samples);
        TestImage plain(17, 9, 1, type);
        TestImage weighted(17, 9, 1, type);
        // The weighted destination is scribbled, so a sample it failed to write would be likely to
        // differ from the plain result.
        Scribble(weighted.buf);
        ASSERT_EQ(ConvertRGBToMono(src.buf, plain.buf), eStatusOk);
        ASSERT_EQ(ConvertRGBToMono(src.buf, weighted.buf, 1, 1, 1), eStatusOk);
        // The comparison is exact, floats included: unit weights must reproduce the plain mean bit
        // for bit.
        EXPECT_EQ(plain.samples<T>(), weighted.samples<T>());
    }
}

} // namespace

TEST(ConvertRGBToMono, UnitWeightsGiveThePlainMeanForEveryType)
{
    std::mt19937 random(31);
    ExpectUnitWeightsGivePlainMean<std::int8_t>(eInt8, random);
    ExpectUnitWeightsGivePlainMean<std::uint8_t>(eUInt8, random);
    ExpectUnitWeightsGivePlainMean<std::int16_t>(eInt16, random);
    ExpectUnitWeightsGivePlainMean<std::uint16_t>(eUInt16, random);
    ExpectUnitWeightsGivePlainMean<std::int32_t>(eInt32, random);
    ExpectUnitWeightsGivePlainMean<std::uint32_t>(eUInt32, random);
    ExpectUnitWeightsGivePlainMean<float>(eFloat, random);
    ExpectUnitWeightsGivePlainMean<double>(eDouble, random);
    ExpectUnitWeightsGivePlainMean<std::int64_t>(eInt64, random);
    ExpectUnitWeightsGivePlainMean<std::uint64_t>(eUInt64, random);
}

TEST(ConvertRGBToMono, RefusedCallsLeaveTheDestinationUntouched)
{
    struct Case {
        const char* name;
        int channels;
        ExImageDataType type;
        int packing;
        bool srcData;
        int dstW, dstChannels;
        ExImageDataType dstType;
        bool dstData;
        unsigned int expected;
    };
    // 0xA0004313 marks a bad source (no data, two or four planes, two, five or one interleaved
    // channels), 0xA0004314 a bad destination, and 0xA000430C an unsupported type or packing; four
    // interleaved channels are accepted, as the alpha cases above show.
    const Case cases[] = {
        {"src without data", 3, eUInt8, ePixel, false, 4, 1, eUInt8, true, 0xA0004313u},
        {"4 planes", 4, eUInt8, ePlanar, true, 4, 1, eUInt8, true, 0xA0004313u},
        {"2 planes", 2, eUInt16, ePlanar, true, 4, 1, eUInt16, true, 0xA0004313u},
        {"2 channels", 2, eUInt8, ePixel, true, 4, 1, eUInt8, true, 0xA0004313u},
        {"5 channels", 5, eUInt8, ePixel, true, 4, 1, eUInt8, true, 0xA0004313u},
        {"mono", 1, eUInt8, ePixel, true, 4, 1, eUInt8, true, 0xA0004313u},
        {"dst without data", 3, eUInt8, ePixel, true, 4, 1, eUInt8, false, 0xA0004314u},
        {"dst narrower", 3, eUInt8, ePixel, true, 3, 1, eUInt8, true, 0xA0004314u},
        {"dst of 3 channels", 3, eUInt8, ePixel, true, 4, 3, eUInt8, true, 0xA0004314u},
        {"dst of another type", 3, eUInt8, ePixel, true, 4, 1, eUInt16, true, 0xA0004314u},
        {"complex", 3, eComplex, ePixel, true, 4, 1, eComplex, true, 0xA000430Cu},
        {"packing 2", 3, eUInt8, 2, true, 4, 1, eUInt8, true, 0xA000430Cu},
        {"type outside the enumeration", 3, ExImageDataType(12), ePixel, true, 4, 1,
         ExImageDataType(12), true, 0xA000430Cu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Images are made as uint8 and relabelled where the type has no size.
        const ExImageDataType made = DataTypeSampleSize(c.type) > 0 ? c.type : eUInt8;
        const ExImageDataType dstMade = DataTypeSampleSize(c.dstType) > 0 ? c.dstType : eUInt8;
        // Packing values other than planar are built interleaved and relabelled afterwards, just
        // as types without a size are.
        TestImage src(4, 3, c.channels, made, c.packing == ePlanar ? ePlanar : ePixel);
        src.buf.dataType = c.type;
        src.buf.packing = ExPixelPacking(c.packing);
        Scribble(src.buf, 3);
        if (!c.srcData)
            FreeBuffer(src.buf);
        TestImage dst(c.dstW, 3, c.dstChannels, dstMade);
        dst.buf.dataType = c.dstType;
        Scribble(dst.buf);
        if (!c.dstData)
            FreeBuffer(dst.buf);
        const std::vector<unsigned char> before = Bytes(dst.buf);
        EXPECT_EQ(ConvertRGBToMono(src.buf, dst.buf), c.expected);
        // Both overloads must refuse with the same code and leave the destination as it was.
        EXPECT_EQ(ConvertRGBToMono(src.buf, dst.buf, 0.3, 0.6, 0.1), c.expected);
        EXPECT_EQ(Bytes(dst.buf), before);
    }
}

namespace {

// Luma of an image whose 2 x 2 dst must come out even; that one value.
template <class T> T LumaOfEvenImage(const TestImage& src)
{
    // The destination has the source's type and is 2 x 2: a 2 x 2 colour image maps pixel to
    // pixel, a 5 x 5 raw image cell to cell.
    TestImage dst(2, 2, 1, src.buf.dataType);
    EXPECT_EQ(Luminance(src.buf, dst.buf), eStatusOk);
    const std::vector<T> out = dst.samples<T>();
    // The source is uniform, so all four samples must agree; a difference would point at a pixel
    // or cell read wrongly.
    for (T v : out)
        EXPECT_EQ(v, out[0]);
    return out[0];
}

// Luma of one colour pixel, given in logical R, G, B order, over a 2 x 2 image.
template <class T>
T LumaOfPixel(ExImageDataType type, ExPixelPacking packing, int channels, T r, T g, T b)
{
    // Planar images take the logical index as the plane number, while interleaved ones go through
    // ChannelIndexLogicalToPhysical, so r, g and b land in red, green and blue whatever the
    // layout.
    TestImage src(2, 2, channels, type, packing);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const T rgb[3] = {r, g, b};
            for (int k = 0; k < 3; ++k)
                src.set<T>(x, y, packing == ePlanar ? k : ChannelIndexLogicalToPhysical(k, src.buf),
                           rgb[k]);
            // A fourth channel holds the type's largest value, so a luma that read it would stand
            // out.
            if (channels == 4)
                src.set<T>(x, y, ChannelIndexLogicalToPhysical(3, src.buf), Max<T>);
        }
    return LumaOfEvenImage<T>(src);
}

// Luma of the 2 x 2 cell at (0, 0) of a 5 x 5 raw image under `grid`, the samples given as
// R, G1, B, G2; the odd last row and column hold the largest value and must not be read.
template <class T> T LumaOfCell(ExImageDataType type, ExBayerGrid grid, T r, T g1, T b, T g2)
{
    // Cell position (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) of R, G1, B, G2.
    static const int kCells[4][4] = {{3, 1, 0, 2}, {0, 1, 3, 2}, {2, 0, 1, 3}, {1, 0, 2, 3}};
    // Filling every sample with the largest value first makes a read of the untouched fifth row or
    // column show in the result.
    TestImage src(5, 5, 1, type);
    src.buf.bayerGrid = grid;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            src.set<T>(x, y, 0, Max<T>);
    const T values[4] = {r, g1, b, g2};
    for (int cy = 0; cy < 2; ++cy)
        for (int cx = 0; cx < 2; ++cx)
            for (int p = 0; p < 4; ++p) {
                // In the first row of kCells, {3, 1, 0, 2}, blue sits top-left, the greens
                // top-right and bottom-left, and red bottom-right.
                const int pos = kCells[grid][p];
                // Cell (cx, cy) starts at (2cx, 2cy); pos % 2 picks the column and pos / 2 the
                // row, so pos 3 in cell (1, 0) lands at (3, 1).
                src.set<T>(2 * cx + pos % 2, 2 * cy + pos / 2, 0, values[p]);
            }
    return LumaOfEvenImage<T>(src);
}

} // namespace

TEST(Luminance, ColourPixels)
{
    struct Case {
        const char* name;
        std::uint8_t r, g, b;
        std::uint8_t expected;
    };
    // Red 255 gives 0.2126 * 255 = 54.2 and green 0.7152 * 255 = 182.4, both truncated.
    const Case cases[] = {
        {"grey 255 (254.99999999999997)", 255, 255, 255, 254},
        {"grey 128", 128, 128, 128, 128},
        {"red", 255, 0, 0, 54},
        {"green", 0, 255, 0, 182},
        {"blue", 0, 0, 255, 18},
        // Grouped as G + (R + B) these come out 48 and 83.
        {"green term first, 1 56 121", 1, 56, 121, 49},
        {"green term first, 1 110 57", 1, 110, 57, 82},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three channels, four with a full alpha, and planar storage must all give the same value.
        EXPECT_EQ(int(LumaOfPixel<std::uint8_t>(eUInt8, ePixel, 3, c.r, c.g, c.b)), c.expected);
        EXPECT_EQ(int(LumaOfPixel<std::uint8_t>(eUInt8, ePixel, 4, c.r, c.g, c.b)), c.expected);
        EXPECT_EQ(int(LumaOfPixel<std::uint8_t>(eUInt8, ePlanar, 3, c.r, c.g, c.b)), c.expected);
    }
    // uint16 white keeps 65535, where uint8 white drops to 254.
    for (ExPixelPacking packing : {ePixel, ePlanar})
        EXPECT_EQ(LumaOfPixel<std::uint16_t>(eUInt16, packing, 3, 65535, 65535, 65535), 65535);
    // uint16 red lies at memory position 0: 0.2126 * 10000 = 2126.
    EXPECT_EQ(LumaOfPixel<std::uint16_t>(eUInt16, ePixel, 3, 10000, 0, 0), 2126);
}

TEST(Luminance, BayerCells)
{
    struct Case {
        const char* name;
        std::uint8_t r, g1, b, g2;
        std::uint8_t expected;
    };
    // Each green counts half: one green at 255 gives 182.4 / 2, truncated to 91, and both together
    // give 182.
    const Case cases[] = {
        {"red", 255, 0, 0, 0, 54},
        {"first green", 0, 255, 0, 0, 91},
        {"second green", 0, 0, 0, 255, 91},
        {"both greens", 0, 255, 0, 255, 182},
        {"blue", 0, 0, 255, 0, 18},
        {"grey 255", 255, 255, 255, 255, 254},
        // Grouped as greens + (R + B) these come out 25 and 48.
        {"greens term first, 1 28+29 61", 1, 28, 61, 29, 24},
        {"greens term first, 1 56+56 121", 1, 56, 121, 56, 49},
    };
    // Every grid places the same logical samples through kCells, so one table of expectations
    // serves all four.
    for (int grid = eBGGR; grid <= eGRBG; ++grid)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " grid " + std::to_string(grid));
            EXPECT_EQ(
                int(LumaOfCell<std::uint8_t>(eUInt8, ExBayerGrid(grid), c.r, c.g1, c.b, c.g2)),
                c.expected);
        }
    // Bayer cells of uint16 white also keep 65535.
    EXPECT_EQ(LumaOfCell<std::uint16_t>(eUInt16, eGBRG, 65535, 65535, 65535, 65535), 65535);
    // (10000 * 0.7152) * 0.5 is 3575.9999999999995 in double, truncated to 3575.
    EXPECT_EQ(LumaOfCell<std::uint16_t>(eUInt16, eBGGR, 0, 10000, 0, 0), 3575);
}

// Since the weights add up to one only in exact arithmetic, 62 of the 256 grey levels come out
// one lower, the first of them 5, 7, 10, 13 and 14; the others keep their value.
TEST(Luminance, GreyLevelsThatComeOutOneLower)
{
    // Each level may stay or drop by one; the lambda collects those that dropped, in ascending
    // order.
    const auto lowered = [](const std::vector<std::uint8_t>& out) {
        std::vector<int> levels;
        for (int v = 0; v < 256; ++v) {
            EXPECT_TRUE(out[size_t(v)] == v || out[size_t(v)] == v - 1) << v;
            if (out[size_t(v)] != v)
                levels.push_back(v);
        }
        return levels;
    };
    const auto expectLowered = [](const std::vector<int>& levels) {
        ASSERT_EQ(levels.size(), 62u);
        EXPECT_EQ(std::vector<int>(levels.begin(), levels.begin() + 5),
                  (std::vector<int>{5, 7, 10, 13, 14}));
    };
    // raw is 512 x 2 with both rows holding v in columns 2v and 2v + 1, so each 2 x 2 Bayer cell
    // is uniform grey v and the 256 cells map to one destination row.
    std::vector<std::uint8_t> grey(256 * 3), greyPlanes(256 * 3), raw(512 * 2);
    for (int v = 0; v < 256; ++v) {
        for (int k = 0; k < 3; ++k) {
            grey[size_t(3 * v + k)] = std::uint8_t(v);
            // Planar: plane k holds the 256 levels in order, 256 bytes per plane.
            greyPlanes[size_t(256 * k + v)] = std::uint8_t(v);
        }
        for (int k = 0; k < 2; ++k) {
            raw[size_t(2 * v + k)] = std::uint8_t(v);
            raw[size_t(512 + 2 * v + k)] = std::uint8_t(v);
        }
    }
    TestImage colour(256, 1, 3, eUInt8);
    colour.fill(grey);
    TestImage planes(256, 1, 3, eUInt8, ePlanar);
    planes.fill(greyPlanes);
    TestImage bayer(512, 2, 1, eUInt8);
    bayer.buf.bayerGrid = eRGGB;
    bayer.fill(raw);
    // Colour, planar and Bayer inputs must lower exactly the same 62 levels.
    for (const TestImage* src : {&colour, &planes, &bayer}) {
        TestImage dst(256, 1, 1, eUInt8);
        ASSERT_EQ(Luminance(src->buf, dst.buf), eStatusOk);
        expectLowered(lowered(dst.samples<std::uint8_t>()));
    }
}

TEST(Luminance, MonoImagesWithoutGridAreCopied)
{
    // Neither eBayerNone nor eMultispectral counts as a Bayer grid here, so the mono samples pass
    // through unchanged.
    for (ExBayerGrid grid : {eBayerNone, eMultispectral}) {
        SCOPED_TRACE(grid);
        TestImage src(5, 3, 1, eUInt16);
        src.buf.bayerGrid = grid;
        zvtest::FillCounting<std::uint16_t>(src, 1000);
        // The destination's 64 bytes of row padding do not stop the copy; only the sample values
        // must match.
        TestImage dst(5, 3, 1, eUInt16, ePixel, 64);
        ASSERT_EQ(Luminance(src.buf, dst.buf), eStatusOk);
        EXPECT_EQ(dst.samples<std::uint16_t>(), src.samples<std::uint16_t>());
        // The size is left to the copy, which refuses it.
        TestImage other(4, 3, 1, eUInt16);
        EXPECT_EQ(Luminance(src.buf, other.buf), 0xA0000000u);
    }
}

TEST(Luminance, RefusedCallsLeaveTheDestinationUntouched)
{
    struct Case {
        const char* name;
        int w, h, channels;
        ExImageDataType type;
        int packing;
        ExBayerGrid grid;
        bool srcData;
        int dstW, dstH, dstChannels;
        ExImageDataType dstType;
        int dstBits; // 0: the source's
        bool dstData;
        unsigned int expected;
    };
    // int16 and float sources are refused with the source code, as are a destination without data
    // or with three channels; a destination of another type or bit depth gets 0xA0004314, and a 5
    // x 5 raw image needs exactly 2 x 2, so both 3 x 2 and 5 x 5 are refused.
    const Case cases[] = {
        {"src without data", 4, 4, 3, eUInt8, ePixel, eBayerNone, false, 4, 4, 1, eUInt8, 0, true,
         0xA0004313u},
        {"int16", 4, 4, 3, eInt16, ePixel, eBayerNone, true, 4, 4, 1, eInt16, 0, true, 0xA0004313u},
        {"float", 4, 4, 3, eFloat, ePixel, eBayerNone, true, 4, 4, 1, eFloat, 0, true, 0xA0004313u},
        {"dst without data", 4, 4, 3, eUInt8, ePixel, eBayerNone, true, 4, 4, 1, eUInt8, 0, false,
         0xA0004313u},
        {"dst of 3 channels", 4, 4, 3, eUInt8, ePixel, eBayerNone, true, 4, 4, 3, eUInt8, 0, true,
         0xA0004313u},
        {"dst of another type", 4, 4, 3, eUInt16, ePixel, eBayerNone, true, 4, 4, 1, eUInt8, 0,
         true, 0xA0004314u},
        {"dst of another bit depth", 4, 4, 3, eUInt16, ePixel, eBayerNone, true, 4, 4, 1, eUInt16,
         12, true, 0xA0004314u},
        {"colour dst narrower", 4, 4, 3, eUInt8, ePixel, eBayerNone, true, 3, 4, 1, eUInt8, 0, true,
         0xA0004314u},
        {"colour planes dst lower", 4, 4, 3, eUInt8, ePlanar, eBayerNone, true, 4, 3, 1, eUInt8, 0,
         true, 0xA0004314u},
        {"5 x 5 Bayer into 3 x 2", 5, 5, 1, eUInt8, ePixel, eRGGB, true, 3, 2, 1, eUInt8, 0, true,
         0xA0004314u},
        {"5 x 5 Bayer into 5 x 5", 5, 5, 1, eUInt8, ePixel, eRGGB, true, 5, 5, 1, eUInt8, 0, true,
         0xA0004314u},
        {"2 channels", 4, 4, 2, eUInt8, ePixel, eBayerNone, true, 4, 4, 1, eUInt8, 0, true,
         0xA000430Cu},
        {"4 planes", 4, 4, 4, eUInt8, ePlanar, eBayerNone, true, 4, 4, 1, eUInt8, 0, true,
         0xA000430Cu},
        {"5 channels", 4, 4, 5, eUInt16, ePixel, eBayerNone, true, 4, 4, 1, eUInt16, 0, true,
         0xA000430Cu},
        {"packing 2", 4, 4, 3, eUInt8, 2, eBayerNone, true, 4, 4, 1, eUInt8, 0, true, 0xA000430Cu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage src(c.w, c.h, c.channels, c.type, c.packing == ePlanar ? ePlanar : ePixel);
        src.buf.packing = ExPixelPacking(c.packing);
        src.buf.bayerGrid = c.grid;
        Scribble(src.buf, 2);
        if (!c.srcData)
            FreeBuffer(src.buf);
        TestImage dst(c.dstW, c.dstH, c.dstChannels, c.dstType, ePixel, 0, c.dstBits);
        Scribble(dst.buf);
        if (!c.dstData)
            FreeBuffer(dst.buf);
        const std::vector<unsigned char> before = Bytes(dst.buf);
        EXPECT_EQ(Luminance(src.buf, dst.buf), c.expected);
        EXPECT_EQ(Bytes(dst.buf), before);
    }
}

namespace {

// Every conversion of random padded images; the padding of each dst must stay as it was.
std::vector<std::vector<unsigned char>> RunConversions(int threads)
{
    // Each run sets its own thread count, and every source is refilled from the same seed, so both
    // runs see identical images.
    omp_set_num_threads(threads);
    std::vector<std::vector<unsigned char>> out;
    const int w = 131, h = 67;
    struct Source {
        int channels;
        ExImageDataType type;
        ExPixelPacking packing;
        ExBayerGrid grid;
    };
    const Source sources[] = {
        {3, eUInt8, ePixel, eBayerNone},   {4, eUInt16, ePixel, eBayerNone},
        {3, eUInt16, ePlanar, eBayerNone}, {3, eInt32, ePixel, eBayerNone},
        {3, eDouble, ePlanar, eBayerNone}, {1, eUInt16, ePixel, eGRBG},
    };
    for (const Source& s : sources) {
        TestImage src(w, h, s.channels, s.type, s.packing, 0);
        src.buf.bayerGrid = s.grid;
        std::mt19937 random(5);
        for (std::uint64_t i = 0; i < src.buf.dataSize; ++i)
            src.buf.data[i] = std::uint8_t(random());
        const bool raw = s.grid != eBayerNone;
        // A raw source gives a luma image of half size rounded down: 131 x 67 becomes 65 x 33.
        TestImage luma(raw ? w / 2 : w, raw ? h / 2 : h, 1, s.type, ePixel, 0);
        TestImage mono(w, h, 1, s.type, ePixel, 0);
        TestImage weighted(w, h, 1, s.type, ePixel, 0);
        for (TestImage* d : {&luma, &mono, &weighted})
            Scribble(d->buf, 9);
        // Luminance is called for uint8 and uint16 sources, the types it accepts in the refusal
        // table.
        if (s.type == eUInt8 || s.type == eUInt16) {
            EXPECT_EQ(Luminance(src.buf, luma.buf), eStatusOk);
        }
        // Raw sources have one channel, which ConvertRGBToMono refuses, so their mono and weighted
        // images keep the scribble and are still compared.
        if (!raw) {
            EXPECT_EQ(ConvertRGBToMono(src.buf, mono.buf), eStatusOk);
            EXPECT_EQ(ConvertRGBToMono(src.buf, weighted.buf, 0.7, -1.3, 2.9), eStatusOk);
        }
        for (TestImage* d : {&luma, &mono, &weighted}) {
            // The bytes past each row's samples are padding.
            const std::int64_t rowBytes = std::int64_t(d->buf.width) * DataTypeSampleSize(s.type);
            for (int y = 0; y < d->buf.height; ++y)
                for (std::int64_t i = rowBytes; i < d->buf.stride; ++i) {
                    const std::int64_t at = std::int64_t(y) * d->buf.stride + i;
                    // The expected byte is the pattern that Scribble with seed 9 wrote at that
                    // offset, so any write past a row's samples fails here.
                    EXPECT_EQ(d->buf.data[at], std::uint8_t(at * 37 + 9 * 11 + 5));
                }
            out.push_back(Bytes(d->buf));
        }
    }
    return out;
}

} // namespace

TEST(GreyThreads, OneAndEightThreadsGiveIdenticalBytes)
{
    // The OpenMP thread count is restored afterwards so later tests are unaffected.
    const int saved = omp_get_max_threads();
    const auto one = RunConversions(1);
    const auto eight = RunConversions(8);
    omp_set_num_threads(saved);
    ASSERT_EQ(one.size(), eight.size());
    for (size_t i = 0; i < one.size(); ++i)
        EXPECT_EQ(one[i], eight[i]) << "result " << i;
}

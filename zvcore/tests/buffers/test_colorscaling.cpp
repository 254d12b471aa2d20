/*
 * Checks ScaleColors, which writes each source sample, scaled from its source depth to a
 * per-channel level, into a destination of the same size, channel count and packing. The helpers
 * widen 8- or 16-bit samples to 32 bits so that one case table covers both widths. The tests trace
 * the truncating formula with hand-worked values and show that out-of-range results keep their low
 * bits. They also list refusals by status with the destination unchanged, and compare one-thread
 * and eight-thread runs.
 */
#include "imageinfo.h"
#include "zvcore/tests/buffers/rawbytes.h"
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/colorscaling.h"

#include <omp.h>

#include <random>

using namespace zv;
using zvtest::TestImage;

namespace {

// A sample type together with the colour depth recorded on the image.
struct SampleFormat {
    ExImageDataType type;
    int depth;
};

// Samples of an image of either width, widened to 32 bits, in memory order.
std::vector<std::uint32_t> Widened(const TestImage& img)
{
    std::vector<std::uint32_t> out;
    if (img.buf.dataType == eUInt8)
        for (std::uint8_t v : img.samples<std::uint8_t>())
            out.push_back(v);
    else
        for (std::uint16_t v : img.samples<std::uint16_t>())
            out.push_back(v);
    return out;
}

// Narrows each value to the image's sample width and stores them in memory order; values too wide
// for that width wrap.
void FillWidened(TestImage& img, const std::vector<std::uint32_t>& samples)
{
    if (img.buf.dataType == eUInt8)
        img.fill(std::vector<std::uint8_t>(samples.begin(), samples.end()));
    else
        img.fill(std::vector<std::uint16_t>(samples.begin(), samples.end()));
}

} // namespace

TEST(ScaleColors, ScalesEachChannelToItsLevel)
{
    // Samples in memory order: 8-bit colour lies blue, green, red (, alpha), 16-bit colour
    // red first. Expected values by hand: s * level / (2^depth - 1), truncated.
    struct Images {
        SampleFormat from, to;
        int channels;
        ExPixelPacking packing;
    };
    struct Case {
        const char* name;
        Images images;
        std::vector<unsigned short> levels;
        std::vector<std::uint32_t> in, out;
    };
    // Levels are given per logical channel, red first, whatever the memory order.
    const Case cases[] = {
        // Red 255, 128, 10 / green 255, 128, 200 / blue 255, 128, 100 under 255, 128, 64.
        {"8 to 8 bit colour",
         {{eUInt8, 8}, {eUInt8, 8}, 3, ePixel},
         {255, 128, 64},
         {255, 255, 255, 128, 128, 128, 100, 200, 10},
         {64, 128, 255, 32, 64, 128, 25, 100, 10}},
        // 2048 * 255 / 4095 = 127.53; red lands at memory position 2 of the 8-bit pixel.
        {"12 bit into 8 bit colour",
         {{eUInt16, 12}, {eUInt8, 8}, 3, ePixel},
         {255, 255, 255},
         {4095, 2048, 0},
         {0, 127, 255}},
        // Red 255, green 128, blue 0 read from blue-first memory; 128 * 1000 / 255 = 501.96.
        {"8 bit colour into 16 bit",
         {{eUInt8, 8}, {eUInt16, 16}, 3, ePixel},
         {65535, 1000, 7},
         {0, 128, 255},
         {65535, 501, 0}},
        // 7 * (61 / 7) falls just below 61; 4 * 61 / 7 = 34.86.
        {"3 bit full scale one below the level",
         {{eUInt8, 3}, {eUInt8, 8}, 1, ePixel},
         {61},
         {7, 4},
         {60, 34}},
        // 32768 * 1000 / 65535 = 500.008; 1 * 1000 / 65535 = 0.015.
        {"16 into 10 bit",
         {{eUInt16, 16}, {eUInt16, 10}, 1, ePixel},
         {1000},
         {65535, 32768, 1},
         {1000, 500, 0}},
        // Alpha at position 3 takes the fourth level.
        {"8 bit with alpha",
         {{eUInt8, 8}, {eUInt8, 8}, 4, ePixel},
         {255, 255, 51, 127},
         {100, 200, 255, 255},
         {20, 200, 255, 127}},
        // Planes in logical order whatever the width: 51 * 4095 / 255 = 819,
        // 100 * 2000 / 255 = 784.3, 128 * 1 / 255 = 0.5.
        {"8 bit planes into 12 bit",
         {{eUInt8, 8}, {eUInt16, 12}, 3, ePlanar},
         {4095, 2000, 1},
         {255, 51, 255, 100, 255, 128},
         {4095, 819, 2000, 784, 1, 0}},
        // 1000 * 255 / 65535 = 3.89, 40000 * 4000 / 65535 = 2441.4.
        {"16 bit planes",
         {{eUInt16, 16}, {eUInt16, 12}, 2, ePlanar},
         {255, 4000},
         {1000, 0, 0, 40000},
         {3, 0, 0, 2441}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Images& i = c.images;
        // Each case is one row; the pixel count comes from the number of input samples.
        const int pixels = int(c.in.size()) / i.channels;
        // The last two builder arguments are stride 0 and the colour depth that the formula
        // divides by.
        TestImage src(pixels, 1, i.channels, i.from.type, i.packing, 0, i.from.depth);
        TestImage dst(pixels, 1, i.channels, i.to.type, i.packing, 0, i.to.depth);
        FillWidened(src, c.in);
        ASSERT_EQ(ScaleColors(src.buf, dst.buf, c.levels.data()), 0u);
        EXPECT_EQ(Widened(dst), c.out);
    }
}

TEST(ScaleColors, FullScaleReachesTheLevelForEightBitDestinations)
{
    // Every level 0..255 at once, one channel each, from every source depth of 8 to 16 bits.
    std::vector<unsigned short> levels(256);
    for (int i = 0; i < 256; ++i)
        levels[size_t(i)] = static_cast<unsigned short>(i);
    // For each depth, the full-scale sample top = 2^depth - 1 must reach each level 0..255
    // exactly, with nothing lost to truncation.
    for (int depth = 8; depth <= 16; ++depth) {
        SCOPED_TRACE(depth);
        const ExImageDataType type = depth == 8 ? eUInt8 : eUInt16;
        TestImage src(2, 1, 256, type, ePixel, 0, depth);
        TestImage dst(2, 1, 256, eUInt8);
        const std::uint32_t top = (1u << depth) - 1;
        std::vector<std::uint32_t> in(512, top);
        FillWidened(src, in);
        ASSERT_EQ(ScaleColors(src.buf, dst.buf, levels.data()), 0u);
        const std::vector<std::uint8_t> out = dst.samples<std::uint8_t>();
        // Two pixels of 256 channels: sample i is channel i % 256, whose level is i % 256.
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ(out[size_t(i)], i % 256) << "level " << i % 256;
    }
}

TEST(ScaleColors, ValuesAboveTheRangeKeepTheirLowBits)
{
    struct Case {
        const char* name;
        SampleFormat from, to;
        unsigned short level;
        std::vector<std::uint32_t> in, out;
    };
    const Case cases[] = {
        // 1000 above an 8-bit source depth: 1000 * 255 / 255 = 1000, 1000 mod 256 = 232.
        {"sample above its depth", {eUInt16, 8}, {eUInt8, 8}, 255, {1000, 255}, {232, 255}},
        // 255 * 65535 = 16711425 = 255 * 65536 - 255, whose low 16 bits are 65281.
        {"1 bit source", {eUInt8, 1}, {eUInt16, 16}, 65535, {255, 1}, {65281, 65535}},
        // A uint16 destination of depth 20 lets any level through; 3 * 65535 / 255 = 771.
        {"deeper than its width", {eUInt8, 8}, {eUInt16, 20}, 65535, {3, 255}, {771, 65535}},
        // 2^0 - 1 = 0: an infinite factor, and 0 * infinity is not a number; both give 0.
        {"source depth 0", {eUInt8, 0}, {eUInt8, 8}, 200, {3, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both images are built at depth 8, then colorBitDepth is set directly to the case's
        // depths, including 0 and 20.
        TestImage src(2, 1, 1, c.from.type, ePixel, 0, 8);
        TestImage dst(2, 1, 1, c.to.type, ePixel, 0, 8);
        src.buf.colorBitDepth = c.from.depth;
        dst.buf.colorBitDepth = c.to.depth;
        FillWidened(src, c.in);
        // One channel, so one level.
        const unsigned short levels[] = {c.level};
        ASSERT_EQ(ScaleColors(src.buf, dst.buf, levels), 0u);
        EXPECT_EQ(Widened(dst), c.out);
    }
}

// A float source with null levels still gets the source status. Int16 images with a level too high
// get 0xA0004315u rather than 0xA000430Cu. So the source is checked before the levels, and the
// levels before the type combinations.
TEST(ScaleColors, RefusalsLeaveTheDestinationUntouched)
{
    TestImage src(3, 2, 3, eUInt8);
    TestImage dst(3, 2, 3, eUInt8);
    TestImage floats(3, 2, 3, eFloat);
    TestImage wide(3, 2, 3, eUInt16, ePixel, 0, 12);
    TestImage shorts(3, 2, 3, eInt16, ePixel, 0, 8);
    TestImage bytes(3, 2, 3, eInt8);
    TestImage planar(3, 2, 3, eUInt8, ePlanar);
    zvtest::Scribble(src.buf, 3);
    const unsigned short ok[] = {255, 255, 255};
    // 256 exceeds 2^8 - 1 for an 8-bit destination. In twelveBits, 4095 passes and 4096 fails for
    // the 12-bit destination.
    const unsigned short above[] = {255, 255, 256};
    const unsigned short twelveBits[] = {4095, 4096, 0};

    const SxImageBuf none;
    // Descriptions derived from dst or src with one field changed.
    const SxImageBuf narrow = quiltest::ImageInfo(dst.buf).width(2);
    const SxImageBuf lower = quiltest::ImageInfo(dst.buf).height(1);
    const SxImageBuf fewer = quiltest::ImageInfo(dst.buf).channels(2);
    const SxImageBuf odd = quiltest::ImageInfo(dst.buf).packing(ExPixelPacking(2));
    const SxImageBuf oddSrc = quiltest::ImageInfo(src.buf).packing(ExPixelPacking(2));
    const SxImageBuf unknown = quiltest::ImageInfo(src.buf).dataType(eUnknownDataType);
    const SxImageBuf int32 = quiltest::ImageInfo(src.buf).dataType(eInt32);

    struct Case {
        const char* name;
        const SxImageBuf& src;
        SxImageBuf target;
        const unsigned short* levels;
        unsigned int status;
    };
    const Case cases[] = {
        {"no source", none, dst.buf, ok, 0xA0004313u},
        {"float source, before the levels", floats.buf, dst.buf, nullptr, 0xA0004313u},
        {"int32 source", int32, dst.buf, ok, 0xA0004313u},
        {"no destination", src.buf, none, ok, 0xA0004314u},
        {"float destination", src.buf, floats.buf, ok, 0xA0004314u},
        {"narrower", src.buf, narrow, ok, 0xA0004314u},
        {"lower", src.buf, lower, ok, 0xA0004314u},
        {"fewer channels", src.buf, fewer, ok, 0xA0004314u},
        {"other packing", src.buf, planar.buf, ok, 0xA0004314u},
        {"no levels", src.buf, dst.buf, nullptr, 0xA0004315u},
        {"level 256 for 8 bits", src.buf, dst.buf, above, 0xA0004315u},
        {"level 4096 for 12 bits", src.buf, wide.buf, twelveBits, 0xA0004315u},
        {"int16 images", shorts.buf, shorts.buf, ok, 0xA000430Cu},
        {"int8 into uint8", bytes.buf, dst.buf, ok, 0xA000430Cu},
        {"uint8 into int16", src.buf, shorts.buf, ok, 0xA000430Cu},
        {"unknown type", unknown, dst.buf, ok, 0xA000430Cu},
        {"neither interleaved nor planar", oddSrc, odd, ok, 0xA000430Cu},
        {"int16 with a level too high", shorts.buf, shorts.buf, above, 0xA0004315u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A modifiable copy of the case's destination description, because c is const.
        SxImageBuf target = c.target;
        const std::vector<unsigned char> before = zvtest::Bytes(target);
        EXPECT_EQ(ScaleColors(c.src, target, c.levels), c.status);
        EXPECT_EQ(zvtest::Bytes(target), before);
    }
}

// The fixed seed 31 makes the samples repeatable. 61 x 37 does not divide evenly among 8 threads,
// and the bytes from 1 and 8 OpenMP threads must match for both packings.
TEST(ScaleColors, OneAndEightThreadsGiveTheSameBytes)
{
    std::mt19937 random(31);
    const unsigned short levels[] = {4000, 255, 1234, 65535};
    for (ExPixelPacking packing : {ePixel, ePlanar}) {
        SCOPED_TRACE(packing);
        TestImage src(61, 37, 4, eUInt16, packing, 0, 14);
        std::vector<std::uint16_t> samples(size_t(61 * 37 * 4));
        for (auto& s : samples)
            s = std::uint16_t(random() % 16384);
        src.fill(samples);
        std::vector<std::uint16_t> results[2];
        // Saved so the thread count can be restored after both runs.
        const int saved = omp_get_max_threads();
        for (int i = 0; i < 2; ++i) {
            omp_set_num_threads(i == 0 ? 1 : 8);
            TestImage dst(61, 37, 4, eUInt16, packing, 0, 16);
            EXPECT_EQ(ScaleColors(src.buf, dst.buf, levels), 0u);
            results[i] = dst.samples<std::uint16_t>();
        }
        omp_set_num_threads(saved);
        EXPECT_EQ(results[0], results[1]);
    }
}

/*
 * Checks how ConvertToRGBA8 turns images into 4-channel uint8 display bytes, and the shared grey
 * tables behind it. GetDisplayLut hands out one table per bit depth up to 16, built once and
 * returned as the same pointer even when sixteen threads ask at once. Interleaved uint16 samples
 * with a depth from 1 to 16 go through that table, other types and depths are stretched channel by
 * channel between their own extremes, and uint8 sources are copied or spread unscaled. Refused
 * calls return a status and write nothing, and a last test compares one and eight OpenMP threads
 * byte for byte.
 */
#include "rawbytes.h"
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/alpha.h"
#include "zvcore/buffers/displayconversion.h"
#include "zvcore/buffers/displayconversion_p.h"
#include "zvcore/buffers/greytocolour.h"

#include <omp.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

using namespace zv;
using zvtest::Bytes;
using zvtest::Scribble;
using zvtest::TestImage;

namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Memory bytes of every pixel of a 4-channel uint8 image.
std::vector<Pixel> PixelsOf(const TestImage& img)
{
    // Pixels come out row by row, left to right, so pixel (x, y) sits at index y * width + x;
    // channels 0 to 3 are read whatever the image holds, so it must have four uint8 channels.
    std::vector<Pixel> out;
    for (int y = 0; y < img.buf.height; ++y)
        for (int x = 0; x < img.buf.width; ++x)
            out.push_back({img.at<std::uint8_t>(x, y, 0), img.at<std::uint8_t>(x, y, 1),
                           img.at<std::uint8_t>(x, y, 2), img.at<std::uint8_t>(x, y, 3)});
    return out;
}

// Grey g with alpha a, as it lies in memory (three equal colour bytes in any layout).
Pixel Grey(std::uint8_t g, std::uint8_t a) { return {g, g, g, a}; }

// The display bytes of a mono image of T holding `samples` in one row.
template <class T>
std::vector<Pixel> DisplayMono(ExImageDataType type, const std::vector<T>& samples,
                               std::uint8_t alpha, int bits = 0)
{
    // The source is one row as wide as the sample list; with bits left at 0 the depth field stays
    // 0, which selects no table.
    TestImage src(int(samples.size()), 1, 1, type, ePixel, 0, bits);
    src.fill(samples);
    TestImage dst(int(samples.size()), 1, 4, eUInt8, ePixel, 0);
    // Scribbling the destination first makes it unlikely that a byte the conversion never writes
    // matches an expected value by accident.
    Scribble(dst.buf);
    EXPECT_EQ(ConvertToRGBA8(src.buf, dst.buf, alpha), 0u);
    return PixelsOf(dst);
}

} // namespace

TEST(DisplayLut, TablesOfTheWorkedDepths)
{
    struct Entry {
        unsigned int sample;
        std::uint8_t grey;
    };
    struct Case {
        unsigned int bits;
        std::vector<Entry> entries;
    };
    // Each entry is sample * 255 / (2^bits - 1) rounded half up: at depth 12, 8 gives 0.498 and so
    // 0, while 9 gives 0.560 and so 1; at depth 16 the same step falls between 128 and 129.
    const Case cases[] = {
        {1, {{0, 0}, {1, 255}}},
        {2, {{0, 0}, {1, 85}, {2, 170}, {3, 255}}},
        {8, {{0, 0}, {1, 1}, {127, 127}, {200, 200}, {255, 255}}},
        {12, {{8, 0}, {9, 1}, {2047, 127}, {2048, 128}, {4095, 255}}},
        {16, {{128, 0}, {129, 1}, {32767, 127}, {32768, 128}, {65535, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const std::uint8_t* table = GetDisplayLut(c.bits);
        ASSERT_NE(table, nullptr);
        for (const Entry& e : c.entries)
            EXPECT_EQ(table[e.sample], e.grey) << e.sample;
        EXPECT_EQ(GetDisplayLut(c.bits), table); // the same table again
    }
    // Depths above 16 have no table and give a null pointer, up to the largest unsigned value.
    EXPECT_EQ(GetDisplayLut(17), nullptr);
    EXPECT_EQ(GetDisplayLut(std::numeric_limits<unsigned int>::max()), nullptr);
    ASSERT_NE(GetDisplayLut(0), nullptr); // one entry, no division by zero
    // The single entry of the depth-0 table is black.
    EXPECT_EQ(GetDisplayLut(0)[0], 0);

    // Mono8ToRGB32Table packs grey g as 0xFF in the top byte followed by g three times, so 0x12
    // becomes 0xFF121212.
    const std::uint32_t* words = Mono8ToRGB32Table();
    EXPECT_EQ(words[0], 0xFF000000u);
    EXPECT_EQ(words[0x12], 0xFF121212u);
    EXPECT_EQ(words[255], 0xFFFFFFFFu);
}

TEST(DisplayLut, SixteenThreadsAskingAtOnceBuildTheTableOnce)
{
    // No other test asks for depth 3, so the threads below ask for a new table.
    constexpr unsigned int kBits = 3;
    // The build counter for depth 3 must start at zero for the check after the joins to prove that
    // exactly one build happened.
    ASSERT_EQ(DisplayLutBuildCount(kBits), 0);
    // A countdown barrier: each thread decrements and spins until all sixteen have arrived, so the
    // GetDisplayLut calls start as nearly together as the scheduler allows.
    std::atomic<int> waiting{16};
    std::vector<const std::uint8_t*> tables(16, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            tables[size_t(t)] = GetDisplayLut(kBits);
        });
    for (std::thread& t : threads)
        t.join();
    // One build and sixteen equal pointers: every racing caller received the table that single
    // build produced.
    EXPECT_EQ(DisplayLutBuildCount(kBits), 1);
    for (const std::uint8_t* table : tables)
        EXPECT_EQ(table, tables[0]);
    // 0 ... 7 onto 0 ... 255: i * 255 / 7 rounded half up.
    const std::vector<std::uint8_t> expected{0, 36, 73, 109, 146, 182, 219, 255};
    // For example 3 * 255 / 7 = 109.29 gives 109 and 4 * 255 / 7 = 145.71 gives 146.
    EXPECT_EQ(std::vector<std::uint8_t>(tables[0], tables[0] + 8), expected);
}

TEST(ConvertToRGBA8, StretchOfSixteenBitSignedMono)
{
    struct Case {
        const char* name;
        std::vector<std::int16_t> samples;
        std::vector<std::uint8_t> grey;
    };
    // Samples map from the image's own minimum and maximum, truncated: in 100 ... 1100, 104 gives
    // 4 * 255 / 1000 = 1.02, so 1, and 600 gives 127.5, so 127. A constant image has no range and
    // comes out black, and in the 0 ... 25 case the top reaches 254 rather than 255.
    const Case cases[] = {
        {"constant", {500, 500, 500}, {0, 0, 0}},
        {"0 ... 25: the top is 254", {0, 25, 10}, {0, 254, 102}},
        {"100 ... 1100", {100, 104, 600, 1099, 1100}, {0, 1, 127, 254, 255}},
        {"negative", {-32768, 0, 32767}, {0, 127, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Pixel> expected;
        for (std::uint8_t g : c.grey)
            expected.push_back(Grey(g, 77));
        EXPECT_EQ(DisplayMono<std::int16_t>(eInt16, c.samples, 77), expected);
    }
}

TEST(ConvertToRGBA8, StretchOfFloatingPointMono)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN sample shows black and does not widen the range: -3 ... -1 maps -2 to 127.5, truncated
    // to 127.
    EXPECT_EQ(DisplayMono<float>(eFloat, {-3.f, -2.f, -1.f, nan}, 9),
              (std::vector<Pixel>{Grey(0, 9), Grey(127, 9), Grey(255, 9), Grey(0, 9)}));
    // An infinite sample turns the whole image black, finite samples included.
    EXPECT_EQ(DisplayMono<float>(eFloat, {1.f, inf, 5.f}, 9),
              (std::vector<Pixel>{Grey(0, 9), Grey(0, 9), Grey(0, 9)}));
    // Doubles and uint64 follow the same rule; 2^63 lies halfway up the uint64 range and gives
    // 127.
    EXPECT_EQ(DisplayMono<double>(eDouble, {0.5, 1.5, 1.0}, 1),
              (std::vector<Pixel>{Grey(0, 1), Grey(255, 1), Grey(127, 1)}));
    EXPECT_EQ(
        DisplayMono<std::uint64_t>(eUInt64, {0, ~std::uint64_t(0), std::uint64_t(1) << 63}, 2),
        (std::vector<Pixel>{Grey(0, 2), Grey(255, 2), Grey(127, 2)}));
}

TEST(ConvertToRGBA8, GreyTableOfUnsignedSixteenBitMono)
{
    // Depth 12: the alpha byte is 255 whatever the alpha argument.
    EXPECT_EQ(DisplayMono<std::uint16_t>(eUInt16, {8, 9, 2048, 4095}, 0, 12),
              (std::vector<Pixel>{Grey(0, 255), Grey(1, 255), Grey(128, 255), Grey(255, 255)}));
    // The whole depth maps, not the samples' own range.
    EXPECT_EQ(DisplayMono<std::uint16_t>(eUInt16, {1000, 2000}, 0, 16),
              (std::vector<Pixel>{Grey(4, 255), Grey(8, 255)}));
}

TEST(ConvertToRGBA8, SamplesBeyondTheTableAreWhite)
{
    // Depth 8 on 16-bit samples: the table has 256 entries.
    EXPECT_EQ(DisplayMono<std::uint16_t>(eUInt16, {255, 256, 65535, 3}, 0, 8),
              (std::vector<Pixel>{Grey(255, 255), Grey(255, 255), Grey(255, 255), Grey(3, 255)}));
    // The depth-2 table has four entries, so 3 is the last sample looked up, and 4 or 40000
    // already come out white.
    EXPECT_EQ(DisplayMono<std::uint16_t>(eUInt16, {0, 3, 4, 40000}, 0, 2),
              (std::vector<Pixel>{Grey(0, 255), Grey(255, 255), Grey(255, 255), Grey(255, 255)}));

    // Depth-2 colour, channel by channel: 1 gives 85, 2 gives 170, 3 gives 255, 0 gives 0, and 4
    // and 9000 lie past the table and give 255.
    TestImage colour(2, 1, 3, eUInt16, ePixel, 0, 2);
    colour.fill<std::uint16_t>({1, 4, 3, 2, 9000, 0});
    colour.buf.channelLayout = 2;
    TestImage dst(2, 1, 4, eUInt8);
    dst.buf.channelLayout = 2; // red first in memory
    // Unlike the mono table path, which writes 255, colour table output carries the alpha argument
    // 6.
    ASSERT_EQ(ConvertToRGBA8(colour.buf, dst.buf, 6), 0u);
    EXPECT_EQ(PixelsOf(dst), (std::vector<Pixel>{{85, 255, 255, 6}, {170, 255, 0, 6}}));
}

TEST(ConvertToRGBA8, DepthsWithoutATableAreStretched)
{
    // Depth 0 or above 16 (also a negative field) on 16-bit samples: stretched as any other
    // type, with the alpha argument.
    for (int bits : {0, 17, 32, -1}) {
        SCOPED_TRACE(bits);
        TestImage mono(5, 1, 1, eUInt16);
        mono.fill<std::uint16_t>({100, 104, 600, 1099, 1100});
        // The depth is set after construction, so the conversion reads colorBitDepth itself when
        // choosing between table and stretch.
        mono.buf.colorBitDepth = bits;
        TestImage dst(5, 1, 4, eUInt8);
        ASSERT_EQ(ConvertToRGBA8(mono.buf, dst.buf, 40), 0u);
        // The same samples and bytes as the signed 100 ... 1100 case, now with alpha 40.
        EXPECT_EQ(PixelsOf(dst), (std::vector<Pixel>{Grey(0, 40), Grey(1, 40), Grey(127, 40),
                                                     Grey(254, 40), Grey(255, 40)}));

        TestImage colour(2, 1, 3, eUInt16);
        colour.fill<std::uint16_t>({0, 7, 50000, 10, 7, 60000});
        colour.buf.colorBitDepth = bits;
        TestImage colourDst(2, 1, 4, eUInt8);
        ASSERT_EQ(ConvertToRGBA8(colour.buf, colourDst.buf, 41), 0u);
        // Layout 1: blue, green, red, alpha in memory; green is constant, and blue's range of
        // 10000 gives 254 at its top.
        EXPECT_EQ(PixelsOf(colourDst), (std::vector<Pixel>{{0, 0, 0, 41}, {254, 0, 255, 41}}));
    }
}

TEST(ConvertToRGBA8, ColourChannelsStretchedEachOnTheirOwn)
{
    // Red spans 0 ... 10, green and blue 0 ... 1000: (10, 10, 10) becomes (255, 2, 2).
    TestImage src(3, 1, 3, eInt32);
    src.fill<std::int32_t>({0, 0, 0, 10, 1000, 1000, 10, 10, 10});
    for (int layout : {1, 2}) {
        SCOPED_TRACE(layout);
        TestImage dst(3, 1, 4, eUInt8);
        dst.buf.channelLayout = layout;
        ASSERT_EQ(ConvertToRGBA8(src.buf, dst.buf, 200), 0u);
        const Pixel last = PixelsOf(dst)[2];
        // Red's destination byte follows the destination layout, index 2 under layout 1 and 0
        // under layout 2, while green stays at 1 and alpha at 3.
        EXPECT_EQ(last[layout == 1 ? 2 : 0], 255);
        EXPECT_EQ(last[1], 2);
        EXPECT_EQ(last[layout == 1 ? 0 : 2], 2);
        EXPECT_EQ(last[3], 200);
    }

    // int16 colour: the red byte lands at position 2 under flag 1 and at 0 under flag 2.
    TestImage words(2, 1, 3, eInt16);
    // Memory channel 0 runs from -5 to 5 and is red, so the second pixel's red is the top of its
    // range; the constant channels give 0.
    words.fill<std::int16_t>({-5, 0, 0, 5, 0, 0});
    for (int layout : {1, 2}) {
        TestImage dst(2, 1, 4, eUInt8);
        dst.buf.channelLayout = layout;
        ASSERT_EQ(ConvertToRGBA8(words.buf, dst.buf, 0), 0u);
        EXPECT_EQ(PixelsOf(dst)[1][layout == 1 ? 2 : 0], 255);
    }
}

TEST(ConvertToRGBA8, PlanarColourStretchedPerPlane)
{
    // The same 16-bit samples that come out dark through the depth-16 table.
    TestImage planes(2, 1, 3, eUInt16, ePlanar, 0, 16);
    // Planes red 1000, 2000, green 2000, 1000 and blue 1500, 1500: each plane spans its own range
    // regardless of depth 16, so the extremes give 0 and 255 and the constant blue gives 0.
    planes.fill<std::uint16_t>({1000, 2000, 2000, 1000, 1500, 1500});
    TestImage dst(2, 1, 4, eUInt8);
    dst.buf.channelLayout = 2;
    ASSERT_EQ(ConvertToRGBA8(planes.buf, dst.buf, 3), 0u);
    EXPECT_EQ(PixelsOf(dst), (std::vector<Pixel>{{0, 255, 0, 3}, {255, 0, 0, 3}}));

    TestImage pixels(2, 1, 3, eUInt16, ePixel, 0, 16);
    // Interleaved, the same values go through the depth-16 table: 1000 gives 4, 2000 gives 8 and
    // 1500 gives 5.84, rounded to 6.
    pixels.fill<std::uint16_t>({1000, 2000, 1500, 2000, 1000, 1500});
    ASSERT_EQ(ConvertToRGBA8(pixels.buf, dst.buf, 3), 0u);
    EXPECT_EQ(PixelsOf(dst), (std::vector<Pixel>{{4, 8, 6, 3}, {8, 4, 6, 3}}));
}

TEST(ConvertToRGBA8, ByteImagesAreShownAsTheyAre)
{
    // Mono: alpha 0 whatever the argument, also when stored planar.
    for (ExPixelPacking packing : {ePixel, ePlanar}) {
        TestImage grey(3, 1, 1, eUInt8, packing);
        grey.fill<std::uint8_t>({0, 7, 255});
        TestImage dst(3, 1, 4, eUInt8);
        ASSERT_EQ(ConvertToRGBA8(grey.buf, dst.buf, 99), 0u);
        EXPECT_EQ(PixelsOf(dst), (std::vector<Pixel>{Grey(0, 0), Grey(7, 0), Grey(255, 0)}));
    }
    // Colour: bytes in memory order, alpha 255.
    TestImage rgb(2, 1, 3, eUInt8);
    rgb.fill<std::uint8_t>({1, 2, 3, 4, 5, 6});
    TestImage dst(2, 1, 4, eUInt8);
    dst.buf.channelLayout = 2;
    ASSERT_EQ(ConvertToRGBA8(rgb.buf, dst.buf, 9), 0u);
    EXPECT_EQ(PixelsOf(dst), (std::vector<Pixel>{{1, 2, 3, 255}, {4, 5, 6, 255}}));
    // Planar colour: the alpha bytes keep what they held.
    TestImage planes(2, 1, 3, eUInt8, ePlanar);
    planes.fill<std::uint8_t>({1, 2, 3, 4, 5, 6}); // red 1, 2; green 3, 4; blue 5, 6
    TestImage planarDst(2, 1, 4, eUInt8);
    // Alpha bytes preset to 33 and 44 show that planar colour conversion leaves the alpha bytes
    // alone.
    planarDst.fill<std::uint8_t>({0, 0, 0, 33, 0, 0, 0, 44});
    ASSERT_EQ(ConvertToRGBA8(planes.buf, planarDst.buf, 9), 0u);
    // planarDst keeps the default layout, so each pixel starts with the blue plane's byte and ends
    // its colour with red's: 5, 3, 1 and 6, 4, 2.
    EXPECT_EQ(PixelsOf(planarDst), (std::vector<Pixel>{{5, 3, 1, 33}, {6, 4, 2, 44}}));
    // Four channels whose header matches the destination's: a byte copy.
    TestImage ready(2, 2, 4, eUInt8, ePixel, 12);
    Scribble(ready.buf);
    TestImage copy(2, 2, 4, eUInt8);
    ASSERT_EQ(ConvertToRGBA8(ready.buf, copy.buf, 0), 0u);
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(copy.buf.data + y * copy.buf.stride,
                              ready.buf.data + y * ready.buf.stride, 8),
                  0);
}

TEST(ConvertToRGBA8, RefusalsLeaveTheDestinationUnchanged)
{
    TestImage grey16(2, 2, 1, eUInt16, ePixel, 0, 12);
    TestImage five(2, 2, 5, eUInt8);
    TestImage rgba16(2, 2, 4, eUInt16);
    TestImage mismatched4(2, 2, 4, eUInt8, ePixel, 0, 7); // another bit depth: no copy
    TestImage int8Grey(2, 2, 1, eInt8), complexGrey(2, 2, 1, eComplex);
    TestImage planarGrey16(2, 2, 1, eUInt16, ePlanar), twoChannels(2, 2, 2, eInt16);
    TestImage oddPacking(2, 2, 3, eInt16);
    oddPacking.buf.packing = ExPixelPacking(2);
    TestImage dst(2, 2, 4, eUInt8), dst3(2, 2, 3, eUInt8), dst16(2, 2, 4, eUInt16);
    TestImage dstPlanar(2, 2, 4, eUInt8, ePlanar), dstWide(3, 2, 4, eUInt8);
    TestImage dstLow(2, 1, 4, eUInt8);
    SxImageBuf none;

    struct Case {
        const char* name;
        const SxImageBuf& src;
        SxImageBuf& dst;
        unsigned int status;
    };
    // 0xA0004313 marks a missing or five-channel source, 0xA0004314 a destination of wrong channel
    // count, type, packing or size, and eStatusUnsupported a source of a kind the conversion has
    // no path for.
    const Case cases[] = {
        {"no source", none, dst.buf, 0xA0004313u},
        {"5 channels", five.buf, dst.buf, 0xA0004313u},
        {"no destination", grey16.buf, none, 0xA0004314u},
        {"3-channel destination", grey16.buf, dst3.buf, 0xA0004314u},
        {"uint16 destination", grey16.buf, dst16.buf, 0xA0004314u},
        {"planar destination", grey16.buf, dstPlanar.buf, 0xA0004314u},
        {"other width", grey16.buf, dstWide.buf, 0xA0004314u},
        {"other height", grey16.buf, dstLow.buf, 0xA0004314u},
        {"4-channel uint16", rgba16.buf, dst.buf, eStatusUnsupported},
        {"4-channel uint8 of another depth", mismatched4.buf, dst.buf, eStatusUnsupported},
        {"int8", int8Grey.buf, dst.buf, eStatusUnsupported},
        {"complex", complexGrey.buf, dst.buf, eStatusUnsupported},
        {"planar mono uint16", planarGrey16.buf, dst.buf, eStatusUnsupported},
        {"2 channels", twoChannels.buf, dst.buf, eStatusUnsupported},
        {"packing 2", oddPacking.buf, dst.buf, eStatusUnsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The destination is scribbled and snapshotted per case, so the comparison proves that
        // even a refused call writes nothing.
        Scribble(c.dst);
        const std::vector<unsigned char> before = Bytes(c.dst);
        EXPECT_EQ(ConvertToRGBA8(c.src, c.dst, 1), c.status);
        EXPECT_EQ(Bytes(c.dst), before);
    }
}

namespace {

// Every conversion of this family on random images, run on a given number of threads.
std::vector<std::vector<unsigned char>> ConvertAll(int threads)
{
    // The thread count set here is what every conversion below runs with; the caller restores it.
    omp_set_num_threads(threads);
    // A fixed seed gives both runs the same random images, so any byte difference comes from
    // threading.
    std::mt19937 random(5);
    const int w = 37, h = 29;
    std::vector<std::vector<unsigned char>> out;
    const auto randomImage = [&](int channels, ExImageDataType type, ExPixelPacking packing,
                                 int bits) {
        auto img = std::make_unique<TestImage>(w, h, channels, type, packing, 0, bits);
        // Every buffer byte is random, so floating-point sources may hold NaN or infinity; the
        // runs are compared byte for byte, which needs no special handling of them.
        for (std::uint64_t i = 0; i < img->buf.dataSize; ++i)
            img->buf.data[i] = std::uint8_t(random());
        return img;
    };
    const auto keep = [&](const TestImage& img) { out.push_back(Bytes(img.buf)); };

    auto grey8 = randomImage(1, eUInt8, ePixel, 0);
    auto grey16 = randomImage(1, eUInt16, ePixel, 16);
    TestImage rgb8(w, h, 3, eUInt8), rgba16(w, h, 4, eUInt16);
    EXPECT_EQ(ConvertMonoToRGB(grey8->buf, rgb8.buf), 0u);
    EXPECT_EQ(ConvertMonoToRGBA(grey16->buf, rgba16.buf, 3), 0u);
    keep(rgb8);
    keep(rgba16);

    auto rgbaD = randomImage(4, eDouble, ePixel, 0);
    // The destination matches the rectangle cut from (2, 3), three columns and four rows short of
    // the source.
    TestImage rgbD(w - 3, h - 4, 3, eDouble);
    EXPECT_EQ(ConvertRGBAToRGB(rgbaD->buf, QRect(2, 3, w - 3, h - 4), rgbD.buf), 0u);
    keep(rgbD);
    auto rgba8 = randomImage(4, eUInt8, ePixel, 0);
    TestImage rgb8b(w, h, 3, eUInt8);
    EXPECT_EQ(ConvertRGBA8ToRGB8(rgba8->buf, rgb8b.buf), 0u);
    keep(rgb8b);
    TestImage rgba8b(w, h, 4, eUInt8);
    // This step feeds on the previous result, so an error there would show in both outputs.
    EXPECT_EQ(ConvertRGB8ToRGBA8(rgb8b.buf, rgba8b.buf, 17), 0u);
    keep(rgba8b);

    struct Source {
        int channels;
        ExImageDataType type;
        ExPixelPacking packing;
        int bits;
    };
    // The sources cover the table path at depths 12 and 16, signed, floating-point and uint64
    // stretch, planar stretch, and the uint8 mono and planar paths.
    const Source sources[] = {
        {1, eUInt16, ePixel, 12}, {3, eUInt16, ePixel, 16}, {1, eInt16, ePixel, 0},
        {3, eFloat, ePixel, 0},   {3, eInt32, ePlanar, 0},  {3, eUInt16, ePlanar, 0},
        {1, eUInt8, ePixel, 0},   {3, eUInt8, ePlanar, 0},  {3, eUInt64, ePixel, 0},
    };
    for (const Source& s : sources) {
        auto src = randomImage(s.channels, s.type, s.packing, s.bits);
        TestImage dst(w, h, 4, eUInt8);
        EXPECT_EQ(ConvertToRGBA8(src->buf, dst.buf, 11), 0u);
        keep(dst);
    }
    return out;
}

} // namespace

TEST(DisplayAndColourConversions, OneAndEightThreadsGiveIdenticalBytes)
{
    // The global OpenMP thread count is saved and restored so that later tests run with the usual
    // setting.
    const int saved = omp_get_max_threads();
    const auto one = ConvertAll(1);
    const auto eight = ConvertAll(8);
    omp_set_num_threads(saved);
    ASSERT_EQ(one.size(), eight.size());
    for (size_t i = 0; i < one.size(); ++i)
        EXPECT_EQ(one[i], eight[i]) << "conversion " << i;
}

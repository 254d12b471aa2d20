// The median filter: worked examples, a direct sort of every cut-back window on random
// images of every counter width and histogram kind, the stripe layout, and its refusals.

#include "histtest.h"

#include "zvimproc/operations/median.h"
#include "zvimproc/operations/median_p.h"

#include "zvcore/tests/imagebuilder.h"

#include <omp.h>

#include <algorithm>
#include <random>

using namespace zv;
using zvtest::CodeCase;
using zvtest::TestImage;

namespace {

// The code each case of a buffer prepared for another image or radius expects.
constexpr unsigned int kMismatch = 0xA000000Du;

// The lower median of every cut-back window, channel by channel, by sorting the window.
template <class T> std::vector<T> SortedMedians(const TestImage& img, int r, int top)
{
    const SxImageBuf& b = img.buf;
    std::vector<T> out;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            for (int c = 0; c < b.channels; ++c) {
                std::vector<int> window;
                // The window is cut back at the borders, so with radius 1 the corner (0, 0) sees
                // only the 2 x 2 samples of rows and columns 0 and 1. Samples above top are
                // counted as top, the level the filter gives to values beyond the depth.
                for (int v = std::max(0, y - r); v <= std::min(b.height - 1, y + r); ++v)
                    for (int u = std::max(0, x - r); u <= std::min(b.width - 1, x + r); ++u)
                        window.push_back(std::min(int(img.at<T>(u, v, c)), top));
                std::sort(window.begin(), window.end());
                // (size - 1) / 2 is the lower middle: 4 samples give index 1, and 9 give index 4.
                out.push_back(T(window[(window.size() - 1) / 2]));
            }
    return out;
}

template <class T> void FillRandom(TestImage& img, int levels, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<T> v(std::size_t(img.buf.width) * img.buf.height * img.buf.channels);
    // Runs of near values as well as jumps: medians both creep and leap along a row.
    int walk = 0;
    for (T& s : v) {
        // One step in four jumps to a random level; the others move the walk by -3 to 3 and clamp
        // it to 0 .. levels - 1.
        walk = random() % 4 == 0 ? int(random() % unsigned(levels))
                                 : std::clamp(walk + int(random() % 7) - 3, 0, levels - 1);
        s = T(walk);
    }
    img.fill(v);
}

// One comparison against the sort: sample type, bit depth, channels, image size and radius. It
// also holds the threads and cache size that fix the stripe layout of the prepared buffer.
struct FilterCase {
    const char* what;
    ExImageDataType type;
    int bits;
    int channels;
    int width;
    int height;
    int radius;
    int threads;         // stripes laid out for this many threads
    std::uint64_t cache; // and this cache size (0: 512 KiB)
};

template <class T> void CheckAgainstSort(const FilterCase& fc)
{
    SCOPED_TRACE(fc.what);
    TestImage src(fc.width, fc.height, fc.channels, fc.type, ePixel, 0, fc.bits);
    // The seed mixes width and radius so the cases get different images; the levels are 2^bits,
    // for example 16 for 4 bits.
    FillRandom<T>(src, 1 << fc.bits, unsigned(fc.width * 31 + fc.radius));
    // top is the highest level of the depth: 15 for 4 bits, 4095 for 12.
    const std::vector<T> want = SortedMedians<T>(src, fc.radius, (1 << fc.bits) - 1);

    void* buffer = nullptr;
    // MedianAllocBufferFor takes the thread count and cache size from the case, so the stripe
    // layout is fixed. The filter then runs on that one buffer with 1 and with 4 OpenMP threads.
    ASSERT_EQ(improc::MedianAllocBufferFor(src.buf, fc.radius, &buffer, fc.threads, fc.cache), 0u);
    // Stride of its own: a padded destination row.
    const int stride = fc.width * fc.channels * int(sizeof(T)) + 5;
    TestImage dst(fc.width, fc.height, fc.channels, fc.type, ePixel, stride, fc.bits);
    for (const int threads : {1, 4}) {
        omp_set_num_threads(threads);
        // Refilled with 7 before each run, so a sample left unwritten shows as a mismatch.
        dst.fill(std::vector<T>(want.size(), T(7)));
        EXPECT_EQ(Median(src.buf, dst.buf, fc.radius, buffer), 0u);
        EXPECT_EQ(dst.samples<T>(), want) << threads << " threads";
    }
    MedianFreeBuffer(buffer);
    // Restores a thread count for the tests that follow.
    omp_set_num_threads(omp_get_num_procs());

    // Without a buffer: the call prepares its own layout.
    dst.fill(std::vector<T>(want.size(), T(7)));
    // A null buffer makes Median prepare its own layout, and the result must be the same.
    EXPECT_EQ(Median(src.buf, dst.buf, fc.radius, nullptr), 0u);
    EXPECT_EQ(dst.samples<T>(), want) << "own buffer";
}

} // namespace

TEST(Median, CornerWindowTakesTheLowerOfTheTwoMiddleValues)
{
    TestImage src(3, 3, 1, eUInt8);
    // The corner window 10, 20, 30, 40 sorts to a lower middle of 20.
    src.fill<std::uint8_t>({10, 20, 90, 30, 40, 90, 90, 90, 90});
    TestImage dst(3, 3, 1, eUInt8);
    ASSERT_EQ(Median(src.buf, dst.buf, 1, nullptr), 0u);
    EXPECT_EQ(dst.at<std::uint8_t>(0, 0), 20);
    // The centre sees every sample: four below 90, five of 90.
    EXPECT_EQ(dst.at<std::uint8_t>(1, 1), 90);
}

TEST(Median, RadiusZeroCopiesTheSource)
{
    TestImage src(5, 4, 3, eUInt16, ePixel, 0, 16);
    zvtest::FillCounting<std::uint16_t>(src, 65500);
    TestImage dst(5, 4, 3, eUInt16, ePixel, 0, 16);
    // Radius 0: each window is its own sample, so the destination equals the source.
    ASSERT_EQ(Median(src.buf, dst.buf, 0, nullptr), 0u);
    EXPECT_EQ(dst.samples<std::uint16_t>(), src.samples<std::uint16_t>());
}

TEST(Median, EqualsTheSortedWindowForEveryCounterWidthAndLayout)
{
    // Radius 7 on 15 x 15 gives one 15 x 15 window over the whole image. Radius 8 gives windows of
    // 289 samples, too many for one-byte counters.
    const std::vector<FilterCase> bytes = {
        {"8 bits, radius 1", eUInt8, 8, 1, 23, 17, 1, 8, 0},
        {"8 bits, 3 channels, radius 2", eUInt8, 8, 3, 29, 11, 2, 8, 0},
        {"4 of 8 bits, radius 7, exactly one window", eUInt8, 4, 1, 15, 15, 7, 8, 0},
        {"8 bits, radius 8: 2-byte counters", eUInt8, 8, 1, 40, 19, 8, 2, 0},
        {"8 bits, radius 3, narrow stripes", eUInt8, 8, 1, 61, 13, 3, 3, 1024},
        {"8 bits, 3 channels, radius 1, many stripes", eUInt8, 8, 3, 50, 9, 1, 16, 2048},
    };
    for (const FilterCase& fc : bytes)
        CheckAgainstSort<std::uint8_t>(fc);

    // 16 bits with radius 4 on 9 x 9 is again a single window covering the image. The thread and
    // cache fields vary the stripe layout of each prepared buffer.
    const std::vector<FilterCase> words = {
        {"12 bits, radius 2", eUInt16, 12, 1, 31, 14, 2, 8, 0},
        {"12 bits, 3 channels, radius 1, narrow stripes", eUInt16, 12, 3, 37, 8, 1, 5, 8192},
        {"13 bits, coarse and fine, radius 2", eUInt16, 13, 1, 33, 12, 2, 8, 0},
        {"16 bits, radius 3", eUInt16, 16, 1, 41, 10, 3, 4, 0},
        {"16 bits, 3 channels, radius 1", eUInt16, 16, 3, 20, 7, 1, 3, 0},
        {"16 bits, radius 8: 2-byte counters", eUInt16, 16, 1, 34, 18, 8, 8, 0},
        {"16 bits, exactly one window", eUInt16, 16, 1, 9, 9, 4, 8, 0},
    };
    for (const FilterCase& fc : words)
        CheckAgainstSort<std::uint16_t>(fc);
}

TEST(Median, SamplesBeyondTheDepthCountAsTheTopLevel)
{
    // Five of nine samples lie beyond 12 bits: the median is the top level, 4095.
    TestImage words(3, 3, 1, eUInt16, ePixel, 0, 12);
    // Clamped to 4095, the centre window is four 0s and five 4095s. The corner window 0, 9000,
    // 60000, 4096 becomes 0, 4095, 4095, 4095, with a lower middle of 4095.
    words.fill<std::uint16_t>({0, 9000, 0, 60000, 4096, 65535, 0, 5000, 0});
    TestImage wordsOut(3, 3, 1, eUInt16, ePixel, 0, 12);
    ASSERT_EQ(Median(words.buf, wordsOut.buf, 1, nullptr), 0u);
    EXPECT_EQ(wordsOut.at<std::uint16_t>(1, 1), 4095);
    EXPECT_EQ(wordsOut.at<std::uint16_t>(0, 0), 4095); // 0, 9000, 60000, 4096: lower middle

    TestImage bytes(3, 3, 1, eUInt8, ePixel, 0, 4);
    // At 4 bits the top is 15. The centre sees four 3s and five samples of 15 or more. The window
    // of (1, 0) holds three 3s and three 15s, so its lower middle is 3.
    bytes.fill<std::uint8_t>({200, 3, 200, 3, 16, 3, 200, 3, 255});
    TestImage bytesOut(3, 3, 1, eUInt8, ePixel, 0, 4);
    ASSERT_EQ(Median(bytes.buf, bytesOut.buf, 1, nullptr), 0u);
    EXPECT_EQ(bytesOut.at<std::uint8_t>(1, 1), 15);
    EXPECT_EQ(bytesOut.at<std::uint8_t>(1, 0), 3); // 200, 3, 200, 3, 16, 3
}

TEST(Median, CounterWidthFollowsTheWindowArea)
{
    // A window holds (2r + 1)^2 samples. Radius 7 gives 225, which fits one byte; radius 8 gives
    // 289 and needs two. Radius 127 gives 65025, which fits two; radius 128 gives 66049 and needs
    // four.
    const std::vector<std::pair<int, int>> widths = {{0, 1},   {7, 1},   {8, 2},
                                                     {127, 2}, {128, 4}, {1000, 4}};
    for (const auto& [radius, bytes] : widths)
        EXPECT_EQ(improc::MedianCounterBytes(radius), bytes) << radius;
}

TEST(Median, StripesOfAThousandColumnsForEightThreads)
{
    // Width 1000 and radius 2 with eight threads give eight stripes. Each span is the stripe's
    // columns plus the columns its windows reach on each side inside the image.
    const std::vector<improc::MedianStripe> s =
        improc::MedianStripes(1000, 2, 8, 1, 8, 1, 512 * 1024);
    const std::vector<std::pair<int, int>> columns = {{0, 122},   {123, 243}, {244, 364},
                                                      {365, 485}, {486, 606}, {607, 727},
                                                      {728, 848}, {849, 999}};
    ASSERT_EQ(s.size(), columns.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].x0, columns[i].first) << i;
        EXPECT_EQ(s[i].x1, columns[i].second) << i;
        // The first stripe has 123 columns plus 2 to the right, making 125. The middle stripes
        // have 121 plus 2 on each side, also 125. The last has 151 plus 2 to the left, making 153.
        EXPECT_EQ(s[i].span, i + 1 < s.size() ? 125 : 153) << i;
    }
    // A cache of 0 bytes reported stands for 512 KiB.
    const std::vector<improc::MedianStripe> fallback =
        improc::MedianStripes(1000, 2, 8, 1, 8, 1, 0);
    ASSERT_EQ(fallback.size(), s.size());
    EXPECT_EQ(fallback[7].x0, 849);
}

TEST(Median, StripesOfNarrowImagesAndWideWindows)
{
    // Fewer windows than threads across: stripes one window wide, the rest last.
    const auto narrow = improc::MedianStripes(40, 3, 8, 1, 8, 1, 0);
    // Radius 3 gives windows 7 wide, so stripes start every 7 columns. The last starts at 35 and
    // spans its 5 columns plus 3 to its left.
    const std::vector<int> starts = {0, 7, 14, 21, 28, 35};
    ASSERT_EQ(narrow.size(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i)
        EXPECT_EQ(narrow[i].x0, starts[i]) << i;
    EXPECT_EQ(narrow.back().span, 8); // columns 32 to 39
    // Too little left for a second stripe: one over the whole width.
    const auto single = improc::MedianStripes(10, 3, 8, 1, 8, 1, 0);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].x1, 9);
    EXPECT_EQ(single[0].span, 10);
    // 16 bits, radius 25: a column histogram holds 65,536 two-byte counters, 4 fit the cache.
    const auto wide = improc::MedianStripes(4000, 25, 8, 1, 16, 2, 512 * 1024);
    ASSERT_EQ(wide.size(), 78u);
    EXPECT_EQ(wide[0].x1, 50);
    EXPECT_EQ(wide[1].span, 101);
    EXPECT_EQ(wide.back().x1, 3999);
}

TEST(Median, ARefusedCallLeavesTheDestinationAsItWas)
{
    TestImage src(9, 7, 1, eUInt8);
    zvtest::FillCounting<std::uint8_t>(src);
    TestImage dst(9, 7, 1, eUInt8);
    TestImage planar(9, 7, 3, eUInt8, ePlanar);
    TestImage planarDst(9, 7, 3, eUInt8, ePlanar);
    TestImage floats(9, 7, 1, eFloat);
    TestImage floatsDst(9, 7, 1, eFloat);
    TestImage two(9, 7, 2, eUInt8);
    TestImage twoDst(9, 7, 2, eUInt8);
    TestImage four(9, 7, 4, eUInt8);
    TestImage fourDst(9, 7, 4, eUInt8);
    const auto with = [](const SxImageBuf& b, auto change) {
        SxImageBuf c = b;
        change(c);
        return c;
    };
    const SxImageBuf noPixels = with(src.buf, [](SxImageBuf& b) { b.data = nullptr; });
    const SxImageBuf noChannels = with(src.buf, [](SxImageBuf& b) { b.channels = 0; });
    const SxImageBuf depth0 = with(src.buf, [](SxImageBuf& b) { b.colorBitDepth = 0; });
    // Depth 9 exceeds the 8 bits of a uint8 sample.
    const SxImageBuf depth9 = with(src.buf, [](SxImageBuf& b) { b.colorBitDepth = 9; });
    // Rows 2 onwards of the source: shares its pixels.
    const SxImageBuf inside = with(src.buf, [&](SxImageBuf& b) { b.data += 2 * b.stride; });

    TestImage narrow(8, 7, 1, eUInt8);
    TestImage low(9, 6, 1, eUInt8);
    TestImage threeChannels(9, 7, 3, eUInt8);
    TestImage words(9, 7, 1, eUInt16);
    TestImage deep(9, 7, 1, eUInt8, ePixel, 0, 7);

    void* forRadius1 = nullptr;
    // Prepared for src with radius 1. It is reused below both for a mismatched radius and for a
    // source of another stride.
    ASSERT_EQ(MedianAllocBuffer(src.buf, 1, &forRadius1), 0u);
    const auto prepared = [&](auto change) {
        SxImageInfo info = src.buf;
        change(info);
        void* b = nullptr;
        EXPECT_EQ(MedianAllocBuffer(info, 1, &b), 0u);
        // Each buffer is freed by MedianFreeBuffer when its shared_ptr goes.
        return std::shared_ptr<void>(b, MedianFreeBuffer);
    };
    // Each of these buffers differs from src in one field only, and Median must refuse it for src.
    const auto wider = prepared([](SxImageInfo& i) { i.width = 10; });
    const auto higher = prepared([](SxImageInfo& i) { i.height = 8; });
    const auto colour = prepared([](SxImageInfo& i) { i.channels = 3; });
    const auto shallow = prepared([](SxImageInfo& i) { i.colorBitDepth = 7; });
    const auto wordBuffer = prepared([](SxImageInfo& i) {
        i.dataType = eUInt16;
        i.colorBitDepth = 16;
    });
    const auto gridded = prepared([](SxImageInfo& i) { i.bayerGrid = eRGGB; });
    const auto layout = prepared([](SxImageInfo& i) { i.channelLayout = 2; });

    SxImageBuf& d = dst.buf;
    // Median checks the window against both sides: radius 5 gives 11 columns against 9, and radius
    // 4 gives 9 rows against 7. Four channels are refused with a different code from two channels.
    const std::vector<CodeCase> cases = {
        {"source without pixels", [&] { return Median(noPixels, d, 1, nullptr); }, 0xA0004313u},
        {"no channels", [&] { return Median(noChannels, d, 1, nullptr); }, 0xA0004313u},
        {"depth 0", [&] { return Median(depth0, d, 1, nullptr); }, 0xA0004313u},
        {"depth beyond the sample", [&] { return Median(depth9, d, 1, nullptr); }, 0xA0004313u},
        {"destination without pixels",
         [&] {
             SxImageBuf n = d;
             n.data = nullptr;
             return Median(src.buf, n, 1, nullptr);
         },
         0xA0004314u},
        {"narrower destination", [&] { return Median(src.buf, narrow.buf, 1, nullptr); },
         0xA0004314u},
        {"lower destination", [&] { return Median(src.buf, low.buf, 1, nullptr); }, 0xA0004314u},
        {"destination channels", [&] { return Median(src.buf, threeChannels.buf, 1, nullptr); },
         0xA0004314u},
        {"destination type", [&] { return Median(src.buf, words.buf, 1, nullptr); }, 0xA0004314u},
        {"destination depth", [&] { return Median(src.buf, deep.buf, 1, nullptr); }, 0xA0004314u},
        {"destination packing",
         [&] {
             SxImageBuf p = d;
             p.packing = ePlanar;
             return Median(src.buf, p, 1, nullptr);
         },
         0xA0004314u},
        {"the source itself",
         [&] {
             SxImageBuf same = src.buf;
             return Median(src.buf, same, 1, nullptr);
         },
         0xA0004314u},
        {"rows of the source",
         [&] {
             SxImageBuf part = inside;
             part.height = 7;
             return Median(src.buf, part, 1, nullptr);
         },
         0xA0004314u},
        {"negative radius", [&] { return Median(src.buf, d, -1, nullptr); }, 0xA0004315u},
        {"window wider than the image", [&] { return Median(src.buf, d, 5, nullptr); },
         0xA0004315u},
        {"window higher than the image", [&] { return Median(src.buf, d, 4, nullptr); },
         0xA0004315u},
        {"planar", [&] { return Median(planar.buf, planarDst.buf, 1, nullptr); }, 0xA000430Cu},
        {"float", [&] { return Median(floats.buf, floatsDst.buf, 1, nullptr); }, 0xA000430Cu},
        {"two channels", [&] { return Median(two.buf, twoDst.buf, 1, nullptr); }, 0xA000430Cu},
        {"four channels, no buffer", [&] { return Median(four.buf, fourDst.buf, 1, nullptr); },
         0xA0000000u},
        {"buffer of another radius", [&] { return Median(src.buf, d, 2, forRadius1); }, kMismatch},
        {"buffer of another width", [&] { return Median(src.buf, d, 1, wider.get()); }, kMismatch},
        {"buffer of another height", [&] { return Median(src.buf, d, 1, higher.get()); },
         kMismatch},
        {"buffer of other channels", [&] { return Median(src.buf, d, 1, colour.get()); },
         kMismatch},
        {"buffer of another depth", [&] { return Median(src.buf, d, 1, shallow.get()); },
         kMismatch},
        {"buffer of another type", [&] { return Median(src.buf, d, 1, wordBuffer.get()); },
         kMismatch},
        {"buffer of another grid", [&] { return Median(src.buf, d, 1, gridded.get()); }, kMismatch},
        {"buffer of another layout flag", [&] { return Median(src.buf, d, 1, layout.get()); },
         kMismatch},
    };
    // 0xCD goes in every destination byte, so any write by a refused call shows.
    std::fill(d.data, d.data + d.dataSize, 0xCD);
    const std::vector<std::uint8_t> source = src.samples<std::uint8_t>();
    zvtest::ExpectCodes(cases);
    // All 9 x 7 = 63 samples are still 0xCD, and the source is unchanged too.
    EXPECT_EQ(dst.samples<std::uint8_t>(), std::vector<std::uint8_t>(63, 0xCD));
    EXPECT_EQ(src.samples<std::uint8_t>(), source);

    // A buffer prepared for another stride serves.
    TestImage padded(9, 7, 1, eUInt8, ePixel, 64);
    padded.fill(source);
    // A source with a 64-byte stride still matches the buffer prepared for src.
    EXPECT_EQ(Median(padded.buf, d, 1, forRadius1), 0u);
    MedianFreeBuffer(forRadius1);
}

TEST(Median, PreparingABufferChecksTheDescriptionRadiusAndHandle)
{
    SxImageInfo gray;
    gray.width = 9;
    gray.height = 3;
    gray.channels = 1;
    gray.colorBitDepth = 8;
    gray.dataType = eUInt8;
    const auto with = [&](auto change) {
        SxImageInfo i = gray;
        change(i);
        return i;
    };
    // Far more histograms than any memory: 16-bit colour with a radius of 20,000.
    SxImageInfo huge = with([](SxImageInfo& i) {
        i.width = 200000;
        i.height = 50000;
        i.channels = 3;
        i.dataType = eUInt16;
        i.colorBitDepth = 16;
    });
    // The codes below line up with these refusals in order.
    const std::vector<std::pair<std::string, std::pair<SxImageInfo, int>>> refusals = {
        {"width 0", {with([](SxImageInfo& i) { i.width = 0; }), 0}},
        {"height 0", {with([](SxImageInfo& i) { i.height = 0; }), 0}},
        {"no channels", {with([](SxImageInfo& i) { i.channels = 0; }), 0}},
        {"four channels", {with([](SxImageInfo& i) { i.channels = 4; }), 0}},
        {"depth 0", {with([](SxImageInfo& i) { i.colorBitDepth = 0; }), 0}},
        {"depth beyond the sample", {with([](SxImageInfo& i) { i.colorBitDepth = 9; }), 0}},
        {"float",
         {with([](SxImageInfo& i) {
              i.dataType = eFloat;
              i.colorBitDepth = 32;
          }),
          0}},
        {"planar", {with([](SxImageInfo& i) { i.packing = ePlanar; }), 0}},
        {"negative radius", {gray, -1}},
        {"window wider than the image", {gray, 5}},
        {"no memory", {huge, 20000}},
    };
    const std::vector<unsigned int> codes = {0xA0004313u, 0xA0004313u, 0xA0004313u, 0xA0004313u,
                                             0xA0004313u, 0xA0004313u, 0xA000430Cu, 0xA000430Cu,
                                             0xA0004314u, 0xA0004314u, 0xA0000008u};
    // Each refusal starts with handle pointing at canary and must leave it that way.
    int canary = 0;
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        void* handle = &canary;
        const auto& [info, radius] = refusals[i].second;
        EXPECT_EQ(MedianAllocBuffer(info, radius, &handle), codes[i]) << refusals[i].first;
        EXPECT_EQ(handle, &canary) << refusals[i].first;
    }
    // A null handle pointer is refused.
    EXPECT_EQ(MedianAllocBuffer(gray, 1, nullptr), 0xA0004315u);
    // Not compared with the window: a buffer for an image lower than it.
    void* handle = nullptr;
    // Radius 4 makes a window 9 wide, as wide as the image and higher than its 3 rows, yet the
    // buffer is prepared.
    EXPECT_EQ(MedianAllocBuffer(gray, 4, &handle), 0u);
    EXPECT_NE(handle, nullptr);
    MedianFreeBuffer(handle);
    // Freeing a null handle is accepted.
    MedianFreeBuffer(nullptr);
}

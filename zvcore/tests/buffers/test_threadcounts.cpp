// Results must not depend on the number of threads the parallel row loops run on.

#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/bitshift.h"
#include "zvcore/buffers/channels.h"
#include "zvcore/buffers/colordepth.h"
#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/demosaic.h"
#include "zvcore/buffers/mosaic.h"
#include "zvcore/buffers/packing.h"
#include "zvcore/buffers/retype.h"
#include "zvcore/buffers/roworder.h"
#include "zvcore/buffers/transpose.h"

#include <omp.h>

#include <random>

using namespace zv;
using zvtest::TestImage;

namespace {

// One field per operation, filled by a single run at a given thread count so that two runs can be
// compared field by field; depth holds the colour bit depth detected on the generated raw image.
struct Results {
    std::vector<std::uint16_t> copied, planes, joined, shifted, reversed;
    std::vector<std::uint8_t> retyped, reduced;
    int depth = 0;
    std::vector<std::uint16_t> split, interleaved, transposed, mirrored, cell, demosaiced;
    std::vector<std::uint16_t> channelOps;
    std::vector<std::uint8_t> display;
};

// Channel, packing, transpose and demosaicing operations on a random 4-channel image.
void RunPixelConversions(int w, int h, Results& r)
{
    // The fixed seed gives both the 1-thread and the 8-thread run the same input, so any
    // difference in the results can only come from the thread count.
    TestImage img(w, h, 4, eUInt16, ePixel, 0, 14);
    std::mt19937 random(13);
    std::vector<std::uint16_t> samples(static_cast<size_t>(w * h * 4));
    for (auto& s : samples)
        s = std::uint16_t(random() % 16384);
    img.fill(samples);

    TestImage planes(w, h, 4, eUInt16, ePlanar, 0, 14);
    EXPECT_EQ(ConvertPackPixelToPlanar(img.buf, planes.buf), 0u);
    r.split = planes.samples<std::uint16_t>();
    TestImage rgb(w, h, 3, eUInt16);
    // The size matches the region QRect(1, 2, w - 3, h - 5) converted below: 255 x 129 for 258 x
    // 134, odd in both directions.
    TestImage rgbPlanes(w - 3, h - 5, 3, eUInt16, ePlanar);
    EXPECT_EQ(CopyChannel(img.buf, 3, rgb.buf, 1), 0u);
    EXPECT_EQ(ConvertRGBToPlanar(rgb.buf, QRect(1, 2, w - 3, h - 5), rgbPlanes.buf), 0u);
    TestImage back(w - 3, h - 5, 4, eUInt16);
    EXPECT_EQ(ConvertPlanarToRGB(rgbPlanes.buf, back.buf), 0u);
    r.interleaved = back.samples<std::uint16_t>();

    TestImage transposed(h, w, 4, eUInt16, ePixel, 0, 14);
    EXPECT_EQ(Transpose(img.buf, transposed.buf), 0u);
    r.transposed = transposed.samples<std::uint16_t>();
    // The mirror works in place on planes, so r.split has to be taken before this call or it would
    // hold the mirrored samples.
    EXPECT_EQ(ReverseColOrder(planes.buf), 0u);
    r.mirrored = planes.samples<std::uint16_t>();

    TestImage raw(w, h, 1, eUInt16, ePixel, 0, 14);
    EXPECT_EQ(CopyChannel(img.buf, 2, raw.buf, 0), 0u);
    // The Bayer grid is set after CopyChannel, so the mosaic operations below read raw as GBRG.
    raw.buf.bayerGrid = eGBRG;
    // The cell image is half size in each direction: 129 x 67 for 258 x 134.
    TestImage cell(w / 2, h / 2, 1, eUInt16);
    EXPECT_EQ(CopyChannel(raw.buf, 2, cell.buf, 0), 0u);
    r.cell = cell.samples<std::uint16_t>();
    // Integer halving of the 255 x 129 region gives 127 x 64.
    TestImage colour((w - 3) / 2, (h - 5) / 2, 3, eUInt16);
    EXPECT_EQ(DemosaicSimple(raw.buf, QRect(3, 5, w - 3, h - 5), colour.buf, eGBRG), 0u);
    r.demosaiced = colour.samples<std::uint16_t>();
    TestImage display(w / 2, h / 2, 4, eUInt8);
    EXPECT_EQ(DemosaicSimpleToRGB32(raw.buf, display.buf, 128), 0u);
    r.display = display.samples<std::uint8_t>();

    // The mask draws from the same generator after the samples, so it also repeats exactly in each
    // run.
    TestImage mask(w, h, 1, eUInt8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            mask.set<std::uint8_t>(x, y, 0, std::uint8_t(random() % 2));
    // The following four calls change img in place one after another, so each works on the
    // previous call's output and only the final state is compared.
    EXPECT_EQ(SetChannel(img.buf, 1, mask.buf, 7), 0u);
    EXPECT_EQ(SwapChannels(img.buf, 0, 3), 0u);
    EXPECT_EQ(InvertChannel(img.buf, 2), 0u);
    EXPECT_EQ(Invert(img.buf), 0u);
    r.channelOps = img.samples<std::uint16_t>();
}

// Sets the OpenMP thread count first, so every parallel row loop below runs on that many threads.
// The width and height are even, so the half-size planar raw image is exactly 129 x 67.
Results RunOperations(int threads)
{
    omp_set_num_threads(threads);
    Results r;
    const int w = 258, h = 134;
    TestImage raw(w, h, 1, eUInt16, ePixel, 0, 14);
    std::mt19937 random(7);
    std::vector<std::uint16_t> samples(static_cast<size_t>(w * h));
    for (auto& s : samples)
        s = std::uint16_t(random() % 16384);
    raw.fill(samples);

    // The negative x offset puts part of the 250 x 120 region outside the destination's left edge.
    TestImage copy(300, 150, 1, eUInt16);
    EXPECT_EQ(CopyBuffer(raw.buf, QRect(3, 5, 250, 120), copy.buf, QPoint(-7, 40), false), 0u);
    r.copied = copy.samples<std::uint16_t>();

    TestImage planar(w / 2, h / 2, 4, eUInt16, ePlanar, 0, 14);
    EXPECT_EQ(ConvertRawToPlanarRaw(raw.buf, QRect(0, 0, w, h), eGRBG, planar.buf), 0u);
    r.planes = planar.samples<std::uint16_t>();
    TestImage joined(w, h, 1, eUInt16);
    EXPECT_EQ(ConvertPlanarRawToRaw(planar.buf, joined.buf, eGRBG), 0u);
    r.joined = joined.samples<std::uint16_t>();

    // The depth is detected before ShiftBits changes raw. The test expects 14.
    EXPECT_EQ(DetectColorBitDepth(raw.buf, r.depth), 0u);

    TestImage bytes(w, h, 1, eUInt8);
    TestImage reduced(w, h, 1, eUInt8);
    // ShiftBits and ReverseRowOrder rewrite raw in place. So retyped sees shifted samples, and
    // reversed sees samples that are both shifted and row-reversed.
    EXPECT_EQ(ReduceBits(raw.buf, reduced.buf, nullptr), 0u);
    r.reduced = reduced.samples<std::uint8_t>();
    EXPECT_EQ(ShiftBits(raw.buf, -6), 0u);
    r.shifted = raw.samples<std::uint16_t>();
    EXPECT_EQ(RetypeUToU(raw.buf, bytes.buf), 0u);
    r.retyped = bytes.samples<std::uint8_t>();
    EXPECT_EQ(ReverseRowOrder(raw.buf), 0u);
    r.reversed = raw.samples<std::uint16_t>();

    RunPixelConversions(w, h, r);
    return r;
}

} // namespace

// Runs every operation at 1 and then at 8 threads and requires identical output.
TEST(Threads, OneAndEightThreadsGiveIdenticalResults)
{
    const int saved = omp_get_max_threads();
    const Results one = RunOperations(1);
    const Results eight = RunOperations(8);
    // Restores the saved maximum so that later tests in the process run with their usual thread
    // count.
    omp_set_num_threads(saved);

    EXPECT_EQ(one.copied, eight.copied);
    EXPECT_EQ(one.planes, eight.planes);
    EXPECT_EQ(one.joined, eight.joined);
    EXPECT_EQ(one.depth, eight.depth);
    EXPECT_EQ(one.reduced, eight.reduced);
    EXPECT_EQ(one.shifted, eight.shifted);
    EXPECT_EQ(one.retyped, eight.retyped);
    EXPECT_EQ(one.reversed, eight.reversed);
    // Besides agreeing across runs, the detected depth must match the 14-bit range the samples
    // were drawn from.
    EXPECT_EQ(one.depth, 14);
    EXPECT_EQ(one.split, eight.split);
    EXPECT_EQ(one.interleaved, eight.interleaved);
    EXPECT_EQ(one.transposed, eight.transposed);
    EXPECT_EQ(one.mirrored, eight.mirrored);
    EXPECT_EQ(one.cell, eight.cell);
    EXPECT_EQ(one.demosaiced, eight.demosaiced);
    EXPECT_EQ(one.display, eight.display);
    EXPECT_EQ(one.channelOps, eight.channelOps);
}

// Results must not depend on the number of threads the parallel row loops run on.

#include "imagebuilder.h"

#include "zvcore/buffers/bitshift.h"
#include "zvcore/buffers/colordepth.h"
#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/mosaic.h"
#include "zvcore/buffers/retype.h"
#include "zvcore/buffers/roworder.h"

#include <omp.h>

#include <random>

using namespace zv;
using zvtest::TestImage;

namespace {

// Outputs of one run, compared field by field between the thread counts.
struct Results {
    std::vector<std::uint16_t> copied, planes, joined, shifted, reversed;
    std::vector<std::uint8_t> retyped, reduced;
    int depth = 0;
};

// Runs a fixed chain of buffer operations on an image filled from a generator seeded with 7, so
// every call gets the same input whatever the thread count.
Results RunOperations(int threads)
{
    omp_set_num_threads(threads);
    Results r;
    // Both sides are even, so the four half-size planes below are 129 x 67.
    const int w = 258, h = 134;
    TestImage raw(w, h, 1, eUInt16, ePixel, 0, 14);
    std::mt19937 random(7);
    std::vector<std::uint16_t> samples(static_cast<size_t>(w * h));
    // Values below 16384 fit in 14 bits, which the final check expects the depth detection to
    // find.
    for (auto& s : samples)
        s = std::uint16_t(random() % 16384);
    raw.fill(samples);

    TestImage copy(300, 150, 1, eUInt16);
    // The destination point has a negative x, so the copy is placed partly left of the
    // destination's edge.
    EXPECT_EQ(CopyBuffer(raw.buf, QRect(3, 5, 250, 120), copy.buf, QPoint(-7, 40), false), 0u);
    r.copied = copy.samples<std::uint16_t>();

    TestImage planar(w / 2, h / 2, 4, eUInt16, ePlanar, 0, 14);
    EXPECT_EQ(ConvertRawToPlanarRaw(raw.buf, QRect(0, 0, w, h), eGRBG, planar.buf), 0u);
    r.planes = planar.samples<std::uint16_t>();
    TestImage joined(w, h, 1, eUInt16);
    EXPECT_EQ(ConvertPlanarRawToRaw(planar.buf, joined.buf, eGRBG), 0u);
    r.joined = joined.samples<std::uint16_t>();

    EXPECT_EQ(DetectColorBitDepth(raw.buf, r.depth), 0u);

    TestImage bytes(w, h, 1, eUInt8);
    TestImage reduced(w, h, 1, eUInt8);
    EXPECT_EQ(ReduceBits(raw.buf, reduced.buf, nullptr), 0u);
    r.reduced = reduced.samples<std::uint8_t>();
    // Works in place on raw, so the retype and the row reversal after it see shifted samples; the
    // order of these steps matters.
    EXPECT_EQ(ShiftBits(raw.buf, -6), 0u);
    r.shifted = raw.samples<std::uint16_t>();
    EXPECT_EQ(RetypeUToU(raw.buf, bytes.buf), 0u);
    r.retyped = bytes.samples<std::uint8_t>();
    EXPECT_EQ(ReverseRowOrder(raw.buf), 0u);
    r.reversed = raw.samples<std::uint16_t>();
    return r;
}

} // namespace

TEST(Threads, OneAndEightThreadsGiveIdenticalResults)
{
    // Restored afterwards so later tests run with the original thread count.
    const int saved = omp_get_max_threads();
    const Results one = RunOperations(1);
    const Results eight = RunOperations(8);
    omp_set_num_threads(saved);

    EXPECT_EQ(one.copied, eight.copied);
    EXPECT_EQ(one.planes, eight.planes);
    EXPECT_EQ(one.joined, eight.joined);
    EXPECT_EQ(one.depth, eight.depth);
    EXPECT_EQ(one.reduced, eight.reduced);
    EXPECT_EQ(one.shifted, eight.shifted);
    EXPECT_EQ(one.retyped, eight.retyped);
    EXPECT_EQ(one.reversed, eight.reversed);
    EXPECT_EQ(one.depth, 14);
}

// Results of the parallel row loops must not depend on the number of threads.

#include "zvcore/tests/imagebuilder.h"

#include "zvimproc/histograms/masks/binarymask.h"
#include "zvimproc/histograms/normalisation/normalize.h"
#include "zvimproc/histograms/normalisation/normalize_masked.h"

#include <omp.h>

#include <random>

using namespace zv;
using zvtest::TestImage;

namespace {

// Everything one run produces, copied out of its images so the two runs can be compared once those
// images are gone; ranges holds only the three per-channel minima.
struct Results {
    std::vector<std::uint8_t> mask, binarized, anded, xored, stretched, scaled, ints;
    std::vector<std::uint16_t> mosaic;
    std::vector<double> ranges;
};

Results RunOperations(int threads)
{
    // For loops taking the runtime schedule, chunks of one row go to whichever thread is free, so
    // rows are handled in a varying order and any dependence on that order would show.
    omp_set_num_threads(threads);
    omp_set_schedule(omp_sched_dynamic, 1);
    Results r;
    // The 131 rows do not split evenly among eight threads.
    const int w = 97, h = 131;
    // Fixed seed: both runs build identical inputs, so a difference can only come from the thread
    // count.
    std::mt19937 random(11);
    TestImage planar(w, h, 3, eUInt16, ePlanar);
    TestImage gains(w, h, 3, eDouble);
    TestImage ints(w, h, 1, eInt32);
    TestImage raw(w + 1, h + 1, 1, eFloat);
    std::vector<std::uint16_t> words;
    std::vector<double> doubles;
    std::vector<std::int32_t> signedInts;
    std::vector<float> floats;
    for (int i = 0; i < 3 * w * h; ++i) {
        words.push_back(std::uint16_t(random() % 3));
        doubles.push_back(double(random() % 100000) / 7.0 - 5000.0);
    }
    for (int i = 0; i < w * h; ++i)
        signedInts.push_back(std::int32_t(random()));
    for (int i = 0; i < (w + 1) * (h + 1); ++i)
        floats.push_back(float(random() % 5000) * 0.37f);
    planar.fill(words);
    gains.fill(doubles);
    ints.fill(signedInts);
    raw.fill(floats);
    // The float image is 98 x 132, even in both directions, and carries a GRBG Bayer grid for the
    // mosaic conversion below.
    raw.buf.bayerGrid = eGRBG;

    TestImage mask(w, h, 1, eUInt8);
    EXPECT_EQ(BinaryMask(planar.buf, mask.buf, 0), 0u);
    r.mask = mask.samples<std::uint8_t>();

    TestImage plane0(w, h, 1, eUInt16);
    plane0.fill(std::vector<std::uint16_t>(words.begin(), words.begin() + w * h));
    TestImage binarized(w, h, 1, eUInt8);
    EXPECT_EQ(Binarize(plane0.buf, binarized.buf, 9), 0u);
    r.binarized = binarized.samples<std::uint8_t>();
    TestImage second(w, h, 1, eUInt8);
    second.fill(r.mask);
    // The result is read back from second, which started as a copy of the mask.
    EXPECT_EQ(And(binarized.buf, second.buf, nullptr), 0u);
    r.anded = second.samples<std::uint8_t>();
    // The result is read back from binarized, overwriting it, which is why r.binarized and the And
    // result were taken first.
    EXPECT_EQ(Xor(mask.buf, binarized.buf, nullptr), 0u);
    r.xored = binarized.samples<std::uint8_t>();

    TestImage stretched(w, h, 3, eUInt8);
    double mins[3], maxs[3];
    EXPECT_EQ(ConvertDoubleToU(gains.buf, stretched.buf, eNormalizePerChannel, mins, maxs, false),
              0u);
    r.stretched = stretched.samples<std::uint8_t>();
    r.ranges.assign(mins, mins + 3);
    TestImage scaled(w, h, 3, eUInt8);
    EXPECT_EQ(ScaleDoubleFloatToU(gains.buf, scaled.buf, -100.0, 100.0), 0u);
    r.scaled = scaled.samples<std::uint8_t>();
    TestImage mosaic(w + 1, h + 1, 1, eUInt16, ePixel, 0, 12);
    EXPECT_EQ(ConvertFloatToU(raw.buf, mosaic.buf, eNormalizePerChannel, nullptr, nullptr, true),
              0u);
    r.mosaic = mosaic.samples<std::uint16_t>();
    TestImage intsOut(w, h, 1, eUInt8);
    EXPECT_EQ(ConvertI32ToU(ints.buf, intsOut.buf, eNormalizePerChannel, nullptr, nullptr), 0u);
    r.ints = intsOut.samples<std::uint8_t>();
    return r;
}

} // namespace

TEST(ImprocThreads, MasksAndConversionsAreIdenticalOnOneAndEightThreads)
{
    // The caller's thread count is saved and restored so later tests run with the setting they
    // would otherwise have had.
    const int saved = omp_get_max_threads();
    const Results one = RunOperations(1);
    const Results eight = RunOperations(8);
    omp_set_num_threads(saved);

    EXPECT_EQ(one.mask, eight.mask);
    EXPECT_EQ(one.binarized, eight.binarized);
    EXPECT_EQ(one.anded, eight.anded);
    EXPECT_EQ(one.xored, eight.xored);
    EXPECT_EQ(one.stretched, eight.stretched);
    EXPECT_EQ(one.ranges, eight.ranges);
    EXPECT_EQ(one.scaled, eight.scaled);
    EXPECT_EQ(one.mosaic, eight.mosaic);
    EXPECT_EQ(one.ints, eight.ints);
}

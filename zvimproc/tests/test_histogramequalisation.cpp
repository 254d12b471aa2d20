/*
 * Checks HistogramEqualize and HistogramMatch. HistogramEqualize maps each sample through its
 * channel's cumulative distribution, scaled to the top level of the depth and truncated.
 * HistogramMatch maps each source level to the lowest reference level whose cumulative
 * distribution reaches the source's, taking the reference as a histogram or an image. The private
 * helpers CumulativeDistribution, NormalisedHistogram and EqualizeByHistogram are tested directly.
 * The refusal tests paint every possible destination first and check that no refused call wrote to
 * it.
 */
#include "histtest.h"

#include "zvimproc/operations/histogramequalisation.h"
#include "zvimproc/operations/histogramequalisation_p.h"

#include <cstring>
#include <string>

using namespace zv;
using namespace zvtest;

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

namespace {

// A one-plane histogram of `levels` counters with the listed (level, count) pairs.
void Reference(CxImageHistogram& hist, int levels,
               std::initializer_list<std::pair<int, int>> counts, int planes = 1)
{
    // Every plane gets the same counts; each listed level must be below levels.
    hist.init(planes, levels, 0);
    for (int p = 0; p < planes; ++p)
        for (const auto& c : counts)
            hist.data[p][c.first] = std::uint32_t(c.second);
}

} // namespace

TEST(HistogramEqualize, WorkedExamples)
{
    struct Case {
        std::string what;
        Bytes samples;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        // CDF 0.5 at 0 and 1 at 255: 255 x 0.5 truncated.
        {"half 0, half 255", {0, 255, 0, 255}, {127, 255, 127, 255}},
        {"constant", {100, 100, 100, 100}, {255, 255, 255, 255}},
        // CDF 0.5, 0.75, 0.75, 1 at 0 .. 3.
        {"steps", {0, 0, 1, 3}, {127, 127, 191, 255}},
    };
    for (const Case& c : cases) {
        // 2 x 2 one-channel bytes, so each sample is a quarter of the distribution.
        TestImage src(2, 2, 1, eUInt8);
        src.fill(c.samples);
        TestImage dst(2, 2, 1, eUInt8, ePixel, 40);
        ASSERT_EQ(HistogramEqualize(src.buf, dst.buf), 0u) << c.what;
        // For steps, CDF 0.75 at level 1 gives 255 x 0.75 = 191.25, written as 191.
        EXPECT_EQ(dst.samples<std::uint8_t>(), c.expected) << c.what;
    }

    // 12 bits in uint16: max 4095.
    TestImage src(2, 1, 1, eUInt16, ePixel, 0, 12);
    // Half the samples at 7 gives 4095 x 0.5 = 2047.5, written as 2047; 4095 reaches CDF 1 and
    // stays 4095.
    src.fill<std::uint16_t>({7, 4095});
    TestImage dst(2, 1, 1, eUInt16, ePixel, 0, 12);
    ASSERT_EQ(HistogramEqualize(src.buf, dst.buf), 0u);
    EXPECT_EQ(dst.samples<std::uint16_t>(), (Words{2047, 4095}));
}

TEST(HistogramEqualize, ColourChannelsEachThroughTheirOwnDistribution)
{
    // Channel 0 (memory 2) steps 0, 0, 1, 3; channel 1 constant; channel 2 half and half.
    TestImage src(4, 1, 4, eUInt8);
    // The fourth byte of each pixel holds 1 to 4 and belongs to no equalised channel.
    src.fill<std::uint8_t>({0, 9, 0, 1, 255, 9, 0, 2, 0, 9, 1, 3, 255, 9, 3, 4});
    TestImage dst(4, 1, 4, eUInt8);
    // Painting marks dst so the expectations can show the fourth byte of each pixel kept its
    // canary.
    Paint(dst);
    ASSERT_EQ(HistogramEqualize(src.buf, dst.buf), 0u);
    // Memory byte 0 (0, 255, 0, 255) gives 127 and 255, byte 1 (all 9) gives 255, byte 2 (0, 0, 1,
    // 3) gives 127, 127, 191 and 255, and byte 3 keeps its paint.
    EXPECT_EQ(dst.samples<std::uint8_t>(),
              (Bytes{127, 255, 127, kByteCanary, 255, 255, 127, kByteCanary, 127, 255, 191,
                     kByteCanary, 255, 255, 255, kByteCanary}));

    // Planes equalised one by one; two interleaved channels are refused.
    TestImage planes(4, 1, 2, eUInt8, ePlanar);
    // Plane 0 holds the steps and plane 1 a constant 100.
    planes.fill<std::uint8_t>({0, 0, 1, 3, 100, 100, 100, 100});
    TestImage out(4, 1, 2, eUInt8, ePlanar);
    ASSERT_EQ(HistogramEqualize(planes.buf, out.buf), 0u);
    EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{127, 127, 191, 255, 255, 255, 255, 255}));

    TestImage two(2, 1, 2, eUInt8);
    TestImage twoOut(2, 1, 2, eUInt8);
    Paint(twoOut);
    // Two interleaved channels are unsupported, and twoOut keeps its paint.
    EXPECT_EQ(HistogramEqualize(two.buf, twoOut.buf), eStatusUnsupported);
    EXPECT_TRUE(Untouched(twoOut));
}

// A plane whose distribution cannot be formed fails the whole call before any plane is
// written; it used to leave the remaining planes unwritten and report success.
TEST(HistogramEqualize, PlanarPlaneWithoutDistributionFails)
{
    // Three planes of 1, 2; each round zeroes one plane of an otherwise valid reference.
    TestImage src(2, 1, 3, eUInt8, ePlanar);
    src.fill<std::uint8_t>({1, 2, 1, 2, 1, 2});
    TestImage dst(2, 1, 3, eUInt8, ePlanar);
    for (const int empty : {0, 1, 2}) {
        CxImageHistogram hist;
        Reference(hist, 256, {{1, 1}, {2, 1}}, 3);
        std::memset(hist.data[empty], 0, 256 * sizeof(std::uint32_t));
        Paint(dst);
        // EqualizeByHistogram takes its distributions from hist rather than counting src, so a
        // zeroed plane fails even though src has samples in every plane.
        EXPECT_EQ(improc::EqualizeByHistogram(src.buf, hist, dst.buf), eStatusFailed) << empty;
        EXPECT_TRUE(Untouched(dst)) << empty;
    }
    CxImageHistogram hist;
    Reference(hist, 256, {{1, 1}, {2, 1}}, 3);
    // With every plane whole, CDF 0.5 at 1 and 1 at 2 give 127 and 255 in each plane.
    ASSERT_EQ(improc::EqualizeByHistogram(src.buf, hist, dst.buf), 0u);
    EXPECT_EQ(dst.samples<std::uint8_t>(), (Bytes{127, 255, 127, 255, 127, 255}));
}

TEST(HistogramEqualize, DistributionsOfAHistogram)
{
    CxImageHistogram hist;
    // Four levels with counts 2, 1, 0 and 1 out of a total of 4.
    Reference(hist, 4, {{0, 2}, {1, 1}, {3, 1}});
    std::vector<double> cdf;
    ASSERT_TRUE(improc::CumulativeDistribution(hist, 0, cdf));
    EXPECT_EQ(cdf, (std::vector<double>{0.5, 0.75, 0.75, 1.0}));
    // p starts with one value to show that it is replaced, not appended to.
    std::vector<double> p{9.0};
    EXPECT_TRUE(improc::NormalisedHistogram(hist, 0, p));
    EXPECT_EQ(p, (std::vector<double>{0.5, 0.25, 0.0, 0.25}));

    // Out of range, empty and unsized histograms give nothing.
    EXPECT_FALSE(improc::NormalisedHistogram(hist, 1, p));
    // A failed call leaves p empty rather than holding its earlier values.
    EXPECT_TRUE(p.empty());
    EXPECT_FALSE(improc::NormalisedHistogram(hist, -1, p));
    CxImageHistogram zero;
    zero.init(1, 4, 0);
    // A plane whose counts are all zero gives false, as does a histogram that was never
    // initialised.
    EXPECT_FALSE(improc::CumulativeDistribution(zero, 0, p));
    CxImageHistogram none;
    EXPECT_FALSE(improc::CumulativeDistribution(none, 0, p));
}

TEST(HistogramMatch, WorkedExamples)
{
    // Uniform source 0 .. 3 against a reference of one count at 10 and three at 20: source
    // CDF 0.25, 0.5, 0.75, 1 meets the reference's 0.25 at 10 and 1 at 20.
    TestImage src(4, 1, 1, eUInt8);
    src.fill<std::uint8_t>({0, 1, 2, 3});
    TestImage dst(4, 1, 1, eUInt8);
    CxImageHistogram ref;
    Reference(ref, 256, {{10, 1}, {20, 3}});
    ASSERT_EQ(HistogramMatch(src.buf, ref, dst.buf), 0u);
    // Source 0 has CDF 0.25, first reached at 10; sources 1, 2 and 3 need 0.5 or more, reached
    // only at 20.
    EXPECT_EQ(dst.samples<std::uint8_t>(), (Bytes{10, 20, 20, 20}));

    // The same through a reference image.
    TestImage refImage(4, 1, 1, eUInt8);
    // The same counts as ref, one 10 and three 20s, in another order.
    refImage.fill<std::uint8_t>({20, 10, 20, 20});
    ASSERT_EQ(HistogramMatch(src.buf, refImage.buf, dst.buf), 0u);
    EXPECT_EQ(dst.samples<std::uint8_t>(), (Bytes{10, 20, 20, 20}));

    // Matched to itself, every value that occurs is kept.
    TestImage self(4, 1, 3, eUInt16, ePixel, 0, 12);
    // Three 12-bit channels, 4095 included. For a level that occurs, every lower occurring level
    // has a smaller CDF, so the lowest level reaching its CDF is that level itself.
    self.fill<std::uint16_t>({3, 0, 4095, 7, 0, 1, 7, 5, 1, 200, 5, 1});
    TestImage same(4, 1, 3, eUInt16, ePixel, 0, 12);
    ASSERT_EQ(HistogramMatch(self.buf, self.buf, same.buf), 0u);
    EXPECT_EQ(same.samples<std::uint16_t>(), self.samples<std::uint16_t>());
}

// Where no level reaches the source's CDF the top level of the depth is written, not the
// all-ones word.
TEST(HistogramMatch, NoQualifyingLevelWritesTheTopOfTheDepth)
{
    struct Case {
        ExImageDataType type;
        int bits;
        unsigned top;
    };
    for (const Case& c :
         {Case{eUInt8, 8, 255}, Case{eUInt16, 12, 4095}, Case{eUInt16, 16, 65535}}) {
        // 1 << bits gives 256, 4096 and 65536 levels, so each reference spans the whole depth.
        const int levels = 1 << c.bits;
        TestImage src(2, 1, 1, c.type, ePixel, 0, c.bits);
        // Both samples are 5, so the source CDF at 5 is exactly 1.
        if (c.type == eUInt8)
            src.fill<std::uint8_t>({5, 5});
        else
            src.fill<std::uint16_t>({5, 5});
        TestImage dst(2, 1, 1, c.type, ePixel, 0, c.bits);
        // Reads pixel (0,0) in the case's own storage type.
        const auto first = [&] {
            return c.type == eUInt8 ? unsigned(dst.at<std::uint8_t>(0, 0))
                                    : unsigned(dst.at<std::uint16_t>(0, 0));
        };
        // An empty reference plane.
        CxImageHistogram empty;
        empty.init(1, levels, 0);
        // An all-zero reference plane is accepted by match; with no level qualifying, the top of
        // the depth is written.
        ASSERT_EQ(HistogramMatch(src.buf, empty, dst.buf), 0u) << c.bits;
        EXPECT_EQ(first(), c.top) << c.bits;
        // Ten counts of a tenth sum to 0.9999999999999999, below the source's 1.
        CxImageHistogram tenths;
        Reference(tenths, levels,
                  {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}});
        ASSERT_EQ(HistogramMatch(src.buf, tenths, dst.buf), 0u) << c.bits;
        EXPECT_EQ(first(), c.top) << c.bits;
    }
}

// Samples at or above 2^bits never index a table: the image is refused.
TEST(HistogramEqualisation, SamplesAboveTheDepthAreRefused)
{
    // 4096 is one above the 12-bit top.
    TestImage src(2, 1, 1, eUInt16, ePixel, 0, 12);
    src.fill<std::uint16_t>({4096, 1});
    TestImage good(2, 1, 1, eUInt16, ePixel, 0, 12);
    good.fill<std::uint16_t>({1, 2});
    TestImage dst(2, 1, 1, eUInt16, ePixel, 0, 12);
    CxImageHistogram ref;
    // A reference of one count at level 1, valid for 12 bits.
    Reference(ref, 4096, {{1, 1}});
    const std::vector<CodeCase> cases = {
        {"equalise", [&] { return HistogramEqualize(src.buf, dst.buf); }, eStatusFailed},
        {"match histogram", [&] { return HistogramMatch(src.buf, ref, dst.buf); }, eStatusFailed},
        {"match image", [&] { return HistogramMatch(src.buf, good.buf, dst.buf); }, eStatusFailed},
        {"reference image", [&] { return HistogramMatch(good.buf, src.buf, dst.buf); },
         eStatusFailed},
    };
    // Each case repaints dst and checks it is untouched, including the case where the bad samples
    // lie in the reference image.
    for (const CodeCase& c : cases) {
        Paint(dst);
        EXPECT_EQ(c.call(), c.code) << c.fault;
        EXPECT_TRUE(Untouched(dst)) << c.fault;
    }
}

TEST(HistogramEqualisation, RefusalsLeaveTheDestinationUntouched)
{
    TestImage src(3, 2, 3, eUInt8);
    TestImage dst(3, 2, 3, eUInt8);
    SxImageBuf none = src.buf;
    // A buffer with no pixel data, for the source's own checks.
    none.data = nullptr;
    TestImage ints(3, 2, 3, eInt32);
    TestImage signedBytes(3, 2, 3, eInt8);
    TestImage signedOut(3, 2, 3, eInt8);
    TestImage narrow(2, 2, 3, eUInt8);
    TestImage planar(3, 2, 3, eUInt8, ePlanar);
    TestImage mono(3, 2, 1, eUInt8);
    // uint8 with 7 bits, so it differs from the 8-bit images only in depth.
    TestImage deep(3, 2, 3, eUInt8, ePixel, 0, 7);
    TestImage two(3, 2, 2, eUInt8);
    TestImage twoOut(3, 2, 2, eUInt8);
    SxImageBuf otherGrid = src.buf;
    otherGrid.bayerGrid = eRGGB;
    SxImageBuf otherLayout = src.buf;
    otherLayout.channelLayout = 2;
    CxImageHistogram ref;
    ref.init(3, 256, 0);
    CxImageHistogram twoPlanes;
    twoPlanes.init(2, 256, 0);
    CxImageHistogram shortRef;
    // 255 levels, one short of 8 bits.
    shortRef.init(3, 255, 0);
    CxImageHistogram emptyRef;
    CxImageHistogram twoRef;
    twoRef.init(2, 256, 0);
    SxImageBuf& d = dst.buf;

    // For equalise, the source's own faults give 0xA0004313 and any difference from the
    // destination gives 0xA0004314. For match, reference faults give 0xA0004314 and destination
    // faults 0xA0004315. Two channels are unsupported for equalise and for matching to a
    // histogram, but matching to an image fails instead. int8 fails in both.
    const std::vector<CodeCase> cases = {
        {"equalise: no source", [&] { return HistogramEqualize(none, d); }, 0xA0004313},
        {"equalise: int32", [&] { return HistogramEqualize(ints.buf, d); }, 0xA0004313},
        {"equalise: size", [&] { return HistogramEqualize(narrow.buf, d); }, 0xA0004314},
        {"equalise: packing", [&] { return HistogramEqualize(planar.buf, d); }, 0xA0004314},
        {"equalise: channels", [&] { return HistogramEqualize(mono.buf, d); }, 0xA0004314},
        {"equalise: depth", [&] { return HistogramEqualize(deep.buf, d); }, 0xA0004314},
        {"equalise: grid", [&] { return HistogramEqualize(otherGrid, d); }, 0xA0004314},
        {"equalise: layout", [&] { return HistogramEqualize(otherLayout, d); }, 0xA0004314},
        {"equalise: int8 is not counted",
         [&] { return HistogramEqualize(signedBytes.buf, signedOut.buf); }, eStatusFailed},
        {"equalise: two channels", [&] { return HistogramEqualize(two.buf, twoOut.buf); },
         eStatusUnsupported},
        {"match: no source", [&] { return HistogramMatch(none, src.buf, d); }, 0xA0004313},
        {"match: reference size", [&] { return HistogramMatch(src.buf, narrow.buf, d); },
         0xA0004314},
        {"match: reference grid", [&] { return HistogramMatch(src.buf, otherGrid, d); },
         0xA0004314},
        {"match: destination", [&] { return HistogramMatch(src.buf, src.buf, deep.buf); },
         0xA0004315},
        {"match: two channels", [&] { return HistogramMatch(two.buf, two.buf, twoOut.buf); },
         eStatusFailed},
        {"match: int8",
         [&] { return HistogramMatch(signedBytes.buf, signedBytes.buf, signedOut.buf); },
         eStatusFailed},
        {"match histogram: int32", [&] { return HistogramMatch(ints.buf, ref, d); }, 0xA0004313},
        {"match histogram: planes", [&] { return HistogramMatch(src.buf, twoPlanes, d); },
         0xA0004314},
        {"match histogram: levels", [&] { return HistogramMatch(src.buf, shortRef, d); },
         0xA0004314},
        {"match histogram: empty", [&] { return HistogramMatch(src.buf, emptyRef, d); },
         0xA0004314},
        {"match histogram: destination", [&] { return HistogramMatch(src.buf, ref, narrow.buf); },
         0xA0004315},
        {"match histogram: two channels",
         [&] { return HistogramMatch(two.buf, twoRef, twoOut.buf); }, eStatusUnsupported},
    };
    // Every image used as a destination in some case; all are repainted before each call and must
    // be untouched after it.
    std::vector<TestImage*> all = {&dst, &narrow, &deep, &twoOut, &signedOut};
    for (const CodeCase& c : cases) {
        for (TestImage* img : all)
            Paint(*img);
        EXPECT_EQ(c.call(), c.code) << c.fault;
        for (TestImage* img : all)
            EXPECT_TRUE(Untouched(*img)) << c.fault;
    }
}

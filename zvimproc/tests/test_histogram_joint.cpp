/*
 * Tests the joint histograms Histogram2D and HistogramMasked2D, which count, for each pixel, the
 * pair formed by a sample of the first image and the sample at the same place in the second. The
 * second image's value gives the row and the first image's value the column. Each function has an
 * all-channels form and a one-channel form that picks a channel of each image. Results go either
 * into a dense CxImageHistogram2D indexed [plane][row][col], or into a sparse
 * CxImageHistogramSparse2D read back through items, rows and value. The tests cover counting,
 * accumulation, signed bit patterns, refusal of out-of-range samples and the argument codes.
 */
#include "histtest.h"
#include "imageinfo.h"

#include "zvimproc/histograms/histogram_joint.h"

using namespace zv;
using namespace zvtest;

namespace {

// Two 2 x 2 BGR images and a mask that selects pixel (0, 0) only.
struct PairFixture {
    TestImage a{2, 2, 3, eUInt8};
    TestImage b{2, 2, 3, eUInt8};
    TestImage mask{2, 2, 1, eUInt8};
    PairFixture()
    {
        // Pixel (0,0) is bytes 1, 2, 3 in a and 21, 22, 23 in b.
        a.fill<std::uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        b.fill<std::uint8_t>({21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32});
        // Only the first cell is selected, by its 9.
        FillMask(mask, {9, 0, 0, 0});
    }
};

// Adds every row-and-column cell of one plane, levels squared in all.
int DenseTotal(const CxImageHistogram2D& h, int plane)
{
    int sum = 0;
    for (int v = 0; v < h.levels(); ++v)
        for (int u = 0; u < h.levels(); ++u)
            sum += h[plane][v][u];
    return sum;
}

} // namespace

TEST(JointHistogram, MaskedPixelCountsOncePerPlaneAtSecondRowFirstColumn)
{
    PairFixture f;
    CxImageHistogram2D dense;
    dense.init(3, 256);
    CxImageHistogramSparse2D sparse(3, 256);
    ASSERT_EQ(HistogramMasked2D(f.a.buf, f.b.buf, f.mask.buf, dense), 0u);
    // The same inputs go to a dense and a sparse histogram, which must agree.
    ASSERT_EQ(HistogramMasked2D(f.a.buf, f.b.buf, f.mask.buf, sparse), 0u);
    // Logical channel c is byte 2 - c of an 8-bit BGR pixel.
    const int first[3] = {3, 2, 1};
    const int second[3] = {23, 22, 21};
    for (int c = 0; c < 3; ++c) {
        // Channel 0 is 3 in a and 23 in b, so the count sits at row 23, column 3 of plane 0.
        EXPECT_EQ(dense[c][second[c]][first[c]], 1) << c;
        EXPECT_EQ(DenseTotal(dense, c), 1) << c;
        QList<CxImageHistogramSparse2D::Item> items;
        sparse.items(c, items);
        ASSERT_EQ(items.size(), 1) << c;
        EXPECT_EQ(items[0].row, second[c]);
        EXPECT_EQ(items[0].col, first[c]);
        EXPECT_EQ(items[0].value, 1);
    }

    // One channel of each into plane 0, and a second call doubles.
    CxImageHistogram2D one;
    one.init(1, 256);
    // Channel 0 of a (value 3) against channel 2 of b (value 21) gives row 21, column 3. The
    // second call adds to it, making 2.
    ASSERT_EQ(HistogramMasked2D(f.a.buf, 0, f.b.buf, 2, f.mask.buf, one), 0u);
    ASSERT_EQ(HistogramMasked2D(f.a.buf, 0, f.b.buf, 2, f.mask.buf, one), 0u);
    EXPECT_EQ(one[0][21][3], 2);
    EXPECT_EQ(DenseTotal(one, 0), 2);
}

TEST(JointHistogram, IdenticalImagesLieOnTheDiagonalAndCallsAdd)
{
    TestImage img(5, 4, 1, eUInt16, ePlanar, 0, 10);
    std::vector<std::uint16_t> samples;
    for (int i = 0; i < 20; ++i)
        samples.push_back(std::uint16_t((i * 37) % 1024));
    img.fill(samples);
    CxImageHistogramSparse2D h(1, 1024);
    ASSERT_EQ(Histogram2D(img.buf, img.buf, h), 0u);
    // Pairing the image with itself puts every pair on the diagonal: 20 pixels times two calls is
    // 40.
    ASSERT_EQ(Histogram2D(img.buf, 0, img.buf, 0, h), 0u);
    QList<CxImageHistogramSparse2D::Item> items;
    h.items(0, items);
    int total = 0;
    for (const auto& item : items) {
        EXPECT_EQ(item.row, item.col);
        total += item.value;
    }
    EXPECT_EQ(total, 40);
    // i = 1 gives 37, counted once by each call.
    EXPECT_EQ(h.value(0, 37, 37), 2);
}

TEST(JointHistogram, SignedImagesCountBitPatternsInTheOneChannelForms)
{
    TestImage a(2, 1, 1, eInt8);
    a.fill<std::int8_t>({-1, 3});
    TestImage b(2, 1, 1, eInt8);
    b.fill<std::int8_t>({4, -128});
    TestImage mask(2, 1, 1, eUInt8);
    FillMask(mask, {1, 1});
    CxImageHistogramSparse2D h(1, 256);
    ASSERT_EQ(Histogram2D(a.buf, 0, b.buf, 0, h), 0u);
    ASSERT_EQ(HistogramMasked2D(a.buf, 0, b.buf, 0, mask.buf, h), 0u);
    // Signed bytes count as their bit patterns: a's -1 becomes column 255 and b's -128 becomes row
    // 128. The unmasked and the fully masked call each count both pairs.
    EXPECT_EQ(h.value(0, 4, 255), 2);
    EXPECT_EQ(h.value(0, 128, 3), 2);
}

TEST(JointHistogram, SampleBeyondTheLevelsRefusesItsImageWithNothingCounted)
{
    TestImage a(3, 1, 1, eUInt16, ePixel, 0, 4);
    a.fill<std::uint16_t>({1, 2, 3});
    TestImage b(3, 1, 1, eUInt16, ePixel, 0, 4);
    // 4 bits allow 16 levels; only b's 40000 is out of range.
    b.fill<std::uint16_t>({4, 5, 40000});
    TestImage mask(3, 1, 1, eUInt8);
    FillMask(mask, {1, 1, 1});
    CxImageHistogram2D dense;
    dense.init(1, 16);
    CxImageHistogramSparse2D sparse(1, 16);

    EXPECT_EQ(HistogramMasked2D(a.buf, b.buf, mask.buf, dense), 0xA0004314u);
    // The same bad sample gets 0xA0004314 from the all-channels form but 0xA0004315 from the
    // one-channel forms.
    EXPECT_EQ(HistogramMasked2D(a.buf, 0, b.buf, 0, mask.buf, dense), 0xA0004315u);
    EXPECT_EQ(HistogramMasked2D(a.buf, 0, b.buf, 0, mask.buf, sparse), 0xA0004315u);
    EXPECT_EQ(Histogram2D(a.buf, b.buf, sparse), 0xA0004314u);
    a.set<std::uint16_t>(0, 0, 0, 16);
    // a's first sample is now 16, one past the top level, and the code becomes 0xA0004313 even
    // though b still holds 40000.
    EXPECT_EQ(Histogram2D(a.buf, 0, b.buf, 0, sparse), 0xA0004313u);
    EXPECT_EQ(DenseTotal(dense, 0), 0);
    QList<int> rows;
    sparse.rows(0, rows);
    // No refused call left a count in either histogram.
    EXPECT_TRUE(rows.isEmpty());

    // Masked out, the values do no harm.
    FillMask(mask, {0, 1, 0});
    ASSERT_EQ(HistogramMasked2D(a.buf, b.buf, mask.buf, dense), 0u);
    // Only pixel 1 is counted, a = 2 and b = 5; the 16 and the 40000 are masked out.
    EXPECT_EQ(dense[0][5][2], 1);
    EXPECT_EQ(DenseTotal(dense, 0), 1);
}

TEST(JointHistogram, ArgumentCodesFollowEachFormsOrder)
{
    TestImage a(4, 2, 3, eUInt16, ePixel, 0, 10);
    TestImage b(4, 2, 3, eUInt16, ePixel, 0, 10);
    TestImage mono(4, 2, 1, eUInt16, ePixel, 0, 10);
    TestImage mask(4, 2, 1, eUInt8);
    // s1big and s3big have 4096 levels, more than the 1024 that 10 bits give.
    CxImageHistogramSparse2D s1(1, 1024), s3(3, 1024), s1big(1, 4096), s3big(3, 4096);
    CxImageHistogram2D d1, d2, d3;
    d1.init(1, 1024);
    d2.init(2, 1024);
    d3.init(3, 1024);
    CxImageHistogram2D d3few;
    d3few.init(3, 512);
    CxImageHistogram2D dEmpty;
    const SxImageBuf gridB = quiltest::ImageInfo(b.buf).bayerGrid(eRGGB);
    const SxImageBuf layoutB = quiltest::ImageInfo(b.buf).channelLayout(0);
    const SxImageBuf noA = quiltest::ImageInfo(a.buf).data(nullptr);
    const SxImageBuf floatA = quiltest::ImageInfo(a.buf).dataType(eFloat);
    const SxImageBuf floatB = quiltest::ImageInfo(b.buf).dataType(eFloat);
    const SxImageBuf packedA = quiltest::ImageInfo(a.buf).packing(ExPixelPacking(2));
    const SxImageBuf packedB = quiltest::ImageInfo(b.buf).packing(ExPixelPacking(2));
    const SxImageBuf shortB = quiltest::ImageInfo(b.buf).height(1);
    const SxImageBuf wordMask = quiltest::ImageInfo(mask.buf).dataType(eUInt16);
    const SxImageBuf& A = a.buf;
    const SxImageBuf& B = b.buf;
    const SxImageBuf& M = mask.buf;

    // The forms differ. A 4096-level sparse histogram passes in both all-channels forms but is
    // refused in the one-channel forms. The all-channels forms refuse a second image whose grid,
    // layout or channel count differs, while the one-channel forms ignore the grid. The masked
    // one-channel dense form accepts a three-plane histogram, but the sparse one refuses it.
    // Within each form the codes rise with the argument at fault.
    ExpectCodes({
        {"2D all: first float", [&] { return Histogram2D(floatA, floatB, s3); }, 0xA0004313u},
        {"2D all: grid differs", [&] { return Histogram2D(A, gridB, s3); }, 0xA0004314u},
        {"2D all: layout differs", [&] { return Histogram2D(A, layoutB, s3); }, 0xA0004314u},
        {"2D all: channels differ", [&] { return Histogram2D(A, mono.buf, s3); }, 0xA0004314u},
        {"2D all: planes", [&] { return Histogram2D(A, B, s1); }, 0xA0004315u},
        {"2D all: 4096 levels for 10 bits pass", [&] { return Histogram2D(A, B, s3big); }, 0u},
        {"2D all: packing", [&] { return Histogram2D(packedA, packedB, s3); }, 0xA000430Cu},
        {"2D one: no pixels", [&] { return Histogram2D(noA, 0, B, 0, s1); }, 0xA0004313u},
        {"2D one: first channel", [&] { return Histogram2D(A, 3, B, 0, s1); }, 0xA0004314u},
        {"2D one: second height", [&] { return Histogram2D(A, 0, shortB, 0, s1); }, 0xA0004315u},
        {"2D one: second channel", [&] { return Histogram2D(A, 0, B, -1, s1); }, 0xA0004316u},
        {"2D one: 4096 levels", [&] { return Histogram2D(A, 0, B, 0, s1big); }, 0xA0004317u},
        {"2D one: float", [&] { return Histogram2D(floatA, 0, floatB, 0, s1); }, 0xA000430Cu},
        {"2D one: grid ignored", [&] { return Histogram2D(A, 0, gridB, 0, s1); }, 0u},
        {"2D one: one-channel second", [&] { return Histogram2D(A, 1, mono.buf, 0, s1); }, 0u},
        {"masked all: grid differs", [&] { return HistogramMasked2D(A, gridB, M, d3); },
         0xA0004314u},
        {"masked all: mask type", [&] { return HistogramMasked2D(A, B, wordMask, d3); },
         0xA0004315u},
        {"masked all: dense planes < channels", [&] { return HistogramMasked2D(A, B, M, d2); },
         0xA0004316u},
        {"masked all: dense levels", [&] { return HistogramMasked2D(A, B, M, d3few); },
         0xA0004316u},
        {"masked all: sparse planes", [&] { return HistogramMasked2D(A, B, M, s1); }, 0xA0004316u},
        {"masked all: 4096 levels pass", [&] { return HistogramMasked2D(A, B, M, s3big); }, 0u},
        {"masked all: packing", [&] { return HistogramMasked2D(packedA, packedB, M, s3); },
         0xA000430Cu},
        {"masked one dense: float", [&] { return HistogramMasked2D(floatA, 0, B, 0, M, d1); },
         0xA0004313u},
        {"masked one dense: channel", [&] { return HistogramMasked2D(A, 3, B, 0, M, d1); },
         0xA0004314u},
        {"masked one dense: second", [&] { return HistogramMasked2D(A, 0, shortB, 0, M, d1); },
         0xA0004315u},
        {"masked one dense: second channel", [&] { return HistogramMasked2D(A, 0, B, 3, M, d1); },
         0xA0004316u},
        {"masked one dense: mask", [&] { return HistogramMasked2D(A, 0, B, 0, wordMask, d1); },
         0xA0004317u},
        {"masked one dense: empty", [&] { return HistogramMasked2D(A, 0, B, 0, M, dEmpty); },
         0xA0004318u},
        {"masked one dense: three planes pass",
         [&] { return HistogramMasked2D(A, 0, B, 0, M, d3); }, 0u},
        {"masked one dense: grid ignored", [&] { return HistogramMasked2D(A, 0, gridB, 0, M, d1); },
         0u},
        {"masked one dense: packing",
         [&] { return HistogramMasked2D(packedA, 0, packedB, 0, M, d1); }, 0xA000430Cu},
        {"masked one sparse: no pixels", [&] { return HistogramMasked2D(noA, 0, B, 0, M, s1); },
         0xA0004313u},
        {"masked one sparse: mask", [&] { return HistogramMasked2D(A, 0, B, 0, wordMask, s1); },
         0xA0004317u},
        {"masked one sparse: 4096 levels", [&] { return HistogramMasked2D(A, 0, B, 0, M, s1big); },
         0xA0004318u},
        {"masked one sparse: three planes", [&] { return HistogramMasked2D(A, 0, B, 0, M, s3); },
         0xA0004318u},
        {"masked one sparse: float", [&] { return HistogramMasked2D(floatA, 0, floatB, 0, M, s1); },
         0xA000430Cu},
    });
}

/*
 * Checks that Resample shrinks an image by picking whole source pixels, or whole 2 x 2 cells for
 * mosaics, and never blends them. Each test fills a source with seeded random bytes and runs
 * Resample into a smaller destination of the same format. ExpectPicked then compares every
 * destination sample, byte for byte, with the source sample at the expected column and row.
 * Hand-worked index maps cover even and uneven reductions and the clamp at the source's last
 * column and row. Other cases vary sample width, packing and grid, list the statuses of refused
 * arguments with the destination left unchanged, and compare results under one and eight OpenMP
 * threads.
 */
#include "imageinfo.h"
#include "zvcore/tests/buffers/rawbytes.h"
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/resample.h"

#include <omp.h>

#include <random>

using namespace zv;
using zvtest::TestImage;

namespace {

// Fills every byte of the buffer, padding included, with the low byte of each draw from a Mersenne
// Twister; the same seed always gives the same bytes, so a failure repeats from run to run.
void Randomize(TestImage& img, unsigned seed)
{
    std::mt19937 random(seed);
    for (std::uint64_t i = 0; i < img.buf.dataSize; ++i)
        img.buf.data[i] = std::uint8_t(random());
}

// Every sample of dst pixel (x, y) holds the bytes of that sample of src pixel
// (columns[x], rows[y]); planes of a planar image alike.
void ExpectPicked(const TestImage& src, const TestImage& dst, const std::vector<int>& columns,
                  const std::vector<int>& rows)
{
    // Sizes are asserted first because the loops below index columns by x and rows by y; a map
    // shorter than the destination would be read past its end.
    ASSERT_EQ(int(columns.size()), dst.buf.width);
    ASSERT_EQ(int(rows.size()), dst.buf.height);
    // Samples are compared as raw bytes of the element size, so floating types must match bit for
    // bit, random NaN patterns included, where a value comparison would fail on NaN.
    const size_t e = size_t(GetImageTypeSize(src.buf.dataType));
    int wrong = 0;
    for (int y = 0; y < dst.buf.height; ++y)
        for (int x = 0; x < dst.buf.width; ++x)
            for (int c = 0; c < dst.buf.channels; ++c) {
                const unsigned char* want =
                    zvtest::SampleAddress(src.buf, columns[size_t(x)], rows[size_t(y)], c);
                const unsigned char* got = zvtest::SampleAddress(dst.buf, x, y, c);
                // Every mismatch is counted, but only the first five are reported, so a wholly
                // wrong image does not flood the log; the count is checked once at the end.
                if (std::memcmp(want, got, e) != 0 && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") sample " << c;
            }
    EXPECT_EQ(wrong, 0);
}

// One reduction along a single axis: picks holds, for each destination index, the source index it
// must copy, so picks.size() equals to. In the table below the runs are to / (from - to) long,
// e.g. 10 onto 7 keeps runs of 2: 0, 1, skip 2, 3, 4, skip 5.
struct MapCase {
    int from;
    int to;
    std::vector<int> picks;
};

// Index maps worked out by hand: a reduction by 2 or more takes every q-th index from the
// first, a smaller one keeps runs and skips one after each. 10 onto 6 would reach index 10,
// one past the end; it takes the last index, 9, instead.
const MapCase kPixelMaps[] = {
    {10, 4, {0, 2, 4, 6}},
    {9, 4, {0, 2, 4, 6}},
    {10, 8, {0, 1, 2, 3, 5, 6, 7, 8}},
    {10, 7, {0, 1, 3, 4, 6, 7, 9}},
    {5, 4, {0, 1, 2, 3}},
    {10, 6, {0, 2, 4, 6, 8, 9}},
    {2, 1, {0}},
    {7, 3, {0, 2, 4}},
};

} // namespace

TEST(Resample, ColumnAndRowMapsPickSourcePixels)
{
    // Each map is tried along both axes; the other axis goes from 2 onto 1, which by the {2, 1,
    // {0}} entry keeps index 0.
    for (const MapCase& m : kPixelMaps) {
        SCOPED_TRACE(std::to_string(m.from) + " onto " + std::to_string(m.to));
        // Columns, with two rows onto one (row 0); then rows, with two columns onto one.
        TestImage wideSrc(m.from, 2, 1, eUInt16, ePixel, 0, 16);
        TestImage wideDst(m.to, 1, 1, eUInt16, ePixel, 0, 16);
        // Seeds depend on the case, and the tall run adds 1, so no two images share their bytes
        // and a pick of a neighbouring pixel cannot match by chance.
        Randomize(wideSrc, unsigned(m.from * 10 + m.to));
        ASSERT_EQ(Resample(wideSrc.buf, wideDst.buf), 0u);
        ExpectPicked(wideSrc, wideDst, m.picks, {0});

        TestImage tallSrc(2, m.from, 1, eUInt16, ePixel, 0, 16);
        TestImage tallDst(1, m.to, 1, eUInt16, ePixel, 0, 16);
        Randomize(tallSrc, unsigned(m.from * 10 + m.to + 1));
        ASSERT_EQ(Resample(tallSrc.buf, tallDst.buf), 0u);
        ExpectPicked(tallSrc, tallDst, {0}, m.picks);
    }
}

TEST(Resample, TenByTenOntoFourByEight)
{
    TestImage src(10, 10, 1, eUInt8);
    TestImage dst(4, 8, 1, eUInt8);
    // Each byte is 16 * y + x, so its high nibble is the row and its low nibble the column; with x
    // and y at most 9 the largest value, 153, fits in a byte.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            src.set<std::uint8_t>(x, y, 0, std::uint8_t(16 * y + x));
    ASSERT_EQ(Resample(src.buf, dst.buf), 0u);
    // 10 onto 4 is a reduction by 2, so every second column; 10 onto 8 keeps runs of four rows and
    // drops rows 4 and 9.
    const int columns[] = {0, 2, 4, 6};
    const int rows[] = {0, 1, 2, 3, 5, 6, 7, 8};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.at<std::uint8_t>(x, y), 16 * rows[y] + columns[x]) << x << ", " << y;
}

TEST(Resample, MapsPastTheSourceTakeItsLastColumnAndRow)
{
    // 10 onto 6 in both directions: the last destination column and row would be source
    // column and row 10. The source's memory ends with its row 9, so a read of row 10 would
    // leave it.
    for (ExImageDataType type : {eUInt8, eDouble}) {
        SCOPED_TRACE(type);
        TestImage src(10, 10, 1, type);
        TestImage dst(6, 6, 1, type);
        Randomize(src, 5);
        // The buffer holds exactly ten strides, so there is no spare row after row 9 for a read of
        // row 10 to land in.
        ASSERT_EQ(src.buf.dataSize, std::uint64_t(src.buf.stride) * 10);
        ASSERT_EQ(Resample(src.buf, dst.buf), 0u);
        ExpectPicked(src, dst, {0, 2, 4, 6, 8, 9}, {0, 2, 4, 6, 8, 9});
    }
}

TEST(Resample, MosaicsArePickedByWholeCells)
{
    struct Case {
        const char* name;
        ExBayerGrid grid;
        int srcW, srcH, dstW, dstH;
        std::vector<int> columns, rows;
    };
    // Columns and rows list sample indices; each picked cell brings both its samples, so cell k
    // becomes samples 2k and 2k + 1. For 8 onto 4, 4 cells onto 2 take cells 0 and 2.
    const Case cases[] = {
        // Cells at top-left samples (0, 0), (4, 0), (0, 4) and (4, 4).
        {"8 x 8 BGGR onto 4 x 4", eBGGR, 8, 8, 4, 4, {0, 1, 4, 5}, {0, 1, 4, 5}},
        // 10 cells onto 6 would reach cell 10; it takes cell 9, samples 18 and 19.
        {"20 cells wide onto 12",
         eRGGB,
         20,
         6,
         12,
         4,
         {0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 18, 19},
         {0, 1, 2, 3}},
        // 5 and 9 samples hold 2 and 4 whole cells, as many as the destination: cell i
        // takes cell i.
        {"odd source one sample longer", eGRBG, 5, 9, 4, 8, {0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6, 7}},
        // 3 cells onto 2: runs of 2 cells, so cells 0 and 1.
        {"7 onto 4", eGBRG, 7, 7, 4, 4, {0, 1, 2, 3}, {0, 1, 2, 3}},
        // A grid value above the multispectral one is taken as a mosaic too.
        {"grid 7", ExBayerGrid(7), 10, 10, 4, 4, {0, 1, 4, 5}, {0, 1, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage src(c.srcW, c.srcH, 1, eUInt16);
        TestImage dst(c.dstW, c.dstH, 1, eUInt16);
        // Both images carry the grid, since a destination whose grid differs from the source's is
        // refused.
        src.buf.bayerGrid = dst.buf.bayerGrid = c.grid;
        Randomize(src, 11);
        ASSERT_EQ(Resample(src.buf, dst.buf), 0u);
        ExpectPicked(src, dst, c.columns, c.rows);
        // The destination's grid field is left as the caller set it.
        EXPECT_EQ(dst.buf.bayerGrid, c.grid);
    }
}

TEST(Resample, PixelsMoveWholeForEverySampleWidth)
{
    struct Case {
        const char* name;
        ExImageDataType type;
        int channels;
        ExPixelPacking packing;
        ExBayerGrid grid;
    };
    // 10 x 3 onto 7 x 2: columns 0, 1, 3, 4, 6, 7, 9; 3 rows onto 2 keep rows 0 and 1.
    const Case cases[] = {
        {"uint8 colour", eUInt8, 3, ePixel, eBayerNone},
        {"int8 with alpha", eInt8, 4, ePixel, eBayerNone},
        {"int16 two channels", eInt16, 2, ePixel, eBayerNone},
        {"float planes", eFloat, 3, ePlanar, eBayerNone},
        {"uint32 mono", eUInt32, 1, ePixel, eBayerNone},
        {"double planes", eDouble, 2, ePlanar, eBayerNone},
        {"int64 colour", eInt64, 3, ePixel, eBayerNone},
        {"uint64 mono planar", eUInt64, 1, ePlanar, eBayerNone},
        {"multispectral mono, odd width", eUInt16, 1, ePixel, eMultispectral},
        {"colour carrying a grid", eUInt16, 3, ePixel, eRGGB},
    };
    // Sample widths from 1 to 8 bytes appear, interleaved and planar; each picked pixel moves with
    // all its channels, and planar images use the same picks in every plane. The two grid cases
    // expect per-pixel picks too: a multispectral grid and a three-channel image carrying an RGGB
    // grid are not resampled by cells.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage src(10, 3, c.channels, c.type, c.packing);
        TestImage dst(7, 2, c.channels, c.type, c.packing);
        src.buf.bayerGrid = dst.buf.bayerGrid = c.grid;
        Randomize(src, 17);
        ASSERT_EQ(Resample(src.buf, dst.buf), 0u);
        ExpectPicked(src, dst, {0, 1, 3, 4, 6, 7, 9}, {0, 1});
    }
}

TEST(Resample, MonoImagesAndMosaicsGoSampleBySampleWhateverTheirPacking)
{
    for (ExBayerGrid grid : {eBayerNone, eGBRG}) {
        SCOPED_TRACE(grid);
        TestImage src(8, 8, 1, eUInt8);
        TestImage dst(4, 4, 1, eUInt8);
        src.buf.bayerGrid = dst.buf.bayerGrid = grid;
        // Packing value 2 is neither ePixel nor ePlanar; for one-channel images it is still
        // accepted, while the refusal test shows it rejected for colour and multispectral images.
        src.buf.packing = dst.buf.packing = ExPixelPacking(2);
        Randomize(src, 41);
        ASSERT_EQ(Resample(src.buf, dst.buf), 0u);
        // 8 onto 4 takes every second pixel; 4 cells onto 2 every second cell.
        const std::vector<int> picks =
            grid == eBayerNone ? std::vector<int>{0, 2, 4, 6} : std::vector<int>{0, 1, 4, 5};
        ExpectPicked(src, dst, picks, picks);
    }
}

TEST(Resample, RefusalsLeaveTheDestinationUntouched)
{
    TestImage src(10, 8, 1, eUInt16, ePixel, 0, 12);
    TestImage dst(5, 4, 1, eUInt16, ePixel, 0, 12);
    TestImage colour(10, 8, 3, eUInt16);
    TestImage colourDst(5, 4, 3, eUInt16);
    TestImage complexSrc(10, 8, 1, eComplex);
    TestImage complexDst(5, 4, 1, eComplex);
    TestImage raw(10, 8, 1, eUInt16);
    TestImage rawDst(4, 4, 1, eUInt16);
    raw.buf.bayerGrid = rawDst.buf.bayerGrid = eBGGR;
    Randomize(src, 23);

    using quiltest::ImageInfo;
    // A default-constructed SxImageBuf serves as a missing image in the cases below.
    const SxImageBuf none;
    const SxImageBuf d = dst.buf;
    const SxImageBuf s = src.buf;
    const SxImageBuf oddColour = ImageInfo(colour.buf).packing(ExPixelPacking(2));
    const SxImageBuf oddColourDst = ImageInfo(colourDst.buf).packing(ExPixelPacking(2));
    const SxImageBuf oddMultispectral =
        ImageInfo(s).packing(ExPixelPacking(2)).bayerGrid(eMultispectral);
    const SxImageBuf oddMultispectralDst =
        ImageInfo(d).packing(ExPixelPacking(2)).bayerGrid(eMultispectral);
    const SxImageBuf typeTwelve = ImageInfo(complexSrc.buf).dataType(ExImageDataType(12));
    const SxImageBuf typeTwelveDst = ImageInfo(complexDst.buf).dataType(ExImageDataType(12));

    struct Case {
        const char* name;
        SxImageBuf src;
        SxImageBuf dst;
        unsigned int status;
    };
    // The statuses fall into three groups: faults in the source, checked before the destination as
    // the depth-0 case with no destination shows; a destination that is missing, empty, of another
    // format, not strictly smaller on both axes, or of odd size for a mosaic; and sample types or
    // packings Resample does not handle.
    const Case cases[] = {
        {"no source", none, d, 0xA0004313u},
        {"source width 0", ImageInfo(s).width(0), d, 0xA0004313u},
        {"source height 0", ImageInfo(s).height(0), d, 0xA0004313u},
        {"source without channels", ImageInfo(s).channels(0), d, 0xA0004313u},
        {"source depth 0, before the destination", ImageInfo(s).colorBitDepth(0), none,
         0xA0004313u},
        {"unknown source type", ImageInfo(s).dataType(eUnknownDataType), d, 0xA0004313u},
        {"no destination", s, none, 0xA0004314u},
        {"destination depth 0", s, ImageInfo(d).colorBitDepth(0), 0xA0004314u},
        {"destination width 0", s, ImageInfo(d).width(0), 0xA0004314u},
        {"unknown destination type", s, ImageInfo(d).dataType(eUnknownDataType), 0xA0004314u},
        {"other channel count", s, ImageInfo(d).channels(2), 0xA0004314u},
        {"other depth", s, ImageInfo(d).colorBitDepth(10), 0xA0004314u},
        {"other grid", s, ImageInfo(d).bayerGrid(eMultispectral), 0xA0004314u},
        {"other type", s, ImageInfo(d).dataType(eInt16), 0xA0004314u},
        {"other packing", s, ImageInfo(d).packing(ePlanar), 0xA0004314u},
        {"other channel layout", s, ImageInfo(d).channelLayout(0), 0xA0004314u},
        {"wider than the source", s, ImageInfo(d).width(11), 0xA0004314u},
        {"taller than the source", s, ImageInfo(d).height(9), 0xA0004314u},
        {"the source's own size", s, ImageInfo(d).width(10).height(8), 0xA0004314u},
        {"the source's width", s, ImageInfo(d).width(10), 0xA0004314u},
        {"the source's height", s, ImageInfo(d).height(8), 0xA0004314u},
        {"mosaic onto an odd width", raw.buf, ImageInfo(rawDst.buf).width(3), 0xA0004314u},
        {"mosaic onto an odd height", raw.buf, ImageInfo(rawDst.buf).height(3), 0xA0004314u},
        {"complex samples", complexSrc.buf, complexDst.buf, 0xA000430Cu},
        {"data type 12", typeTwelve, typeTwelveDst, 0xA000430Cu},
        {"colour neither interleaved nor planar", oddColour, oddColourDst, 0xA000430Cu},
        {"multispectral neither interleaved nor planar", oddMultispectral, oddMultispectralDst,
         0xA000430Cu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on a non-const copy of its destination, whose bytes are taken before and
        // after to show that a refused call writes nothing.
        SxImageBuf target = c.dst;
        const std::vector<unsigned char> before = zvtest::Bytes(target);
        EXPECT_EQ(Resample(c.src, target), c.status);
        EXPECT_EQ(zvtest::Bytes(target), before);
    }
}

TEST(Resample, OneAndEightThreadsGiveTheSameBytes)
{
    struct Case {
        int channels;
        ExPixelPacking packing;
        ExBayerGrid grid;
    };
    const Case cases[] = {{1, ePixel, eBayerNone},
                          {1, ePixel, eGRBG},
                          {3, ePixel, eBayerNone},
                          {4, ePlanar, eBayerNone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        // Odd, unequal sizes give uneven maps; the one-thread and eight-thread results must match
        // byte for byte.
        TestImage src(203, 151, c.channels, eUInt16, c.packing);
        src.buf.bayerGrid = c.grid;
        Randomize(src, 29);
        std::vector<unsigned char> results[2];
        // The thread count is saved and restored so that later tests in the same process run with
        // the default.
        const int saved = omp_get_max_threads();
        for (int i = 0; i < 2; ++i) {
            omp_set_num_threads(i == 0 ? 1 : 8);
            // A fresh destination on each pass, so the second result cannot inherit bytes written
            // by the first.
            TestImage dst(122, 90, c.channels, eUInt16, c.packing);
            dst.buf.bayerGrid = c.grid;
            EXPECT_EQ(Resample(src.buf, dst.buf), 0u);
            results[i] = zvtest::Bytes(dst.buf);
        }
        omp_set_num_threads(saved);
        EXPECT_EQ(results[0], results[1]);
    }
}

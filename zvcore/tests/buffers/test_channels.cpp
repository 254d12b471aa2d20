/*
 * Checks the channel routines of the buffers library against hand-built images: copying one
 * channel between images, and setting, swapping and inverting channels. Each test builds TestImage
 * objects, fills them with known samples, calls one routine, and compares the returned status and
 * the resulting samples. The expected values show how a logical channel maps to a memory position.
 * In 8-bit colour images of three or four channels, channel 0 (red) sits at position 2, channel 2
 * sits at position 0, and alpha stays at 3. The other layouts shown keep logical order. Refusal
 * tests take a snapshot of the destination's bytes first and require them unchanged after the
 * call.
 */
#include "rawbytes.h"
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/channels.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace zv;
using zvtest::TestImage;

using zvtest::Bytes;
using zvtest::Scribble;

// Each case gives a source layout and channel, a destination and channel, and a function `from`
// that names the source pixel and memory position each destination pixel must hold. When a Bayer
// grid is set, the source channel is a cell position 0..3. The destination is then half the source
// size, with one sample per 2 x 2 cell. For example, RGGB position 3 at destination (1, 0) reads
// source (3, 1).
TEST(CopyChannel, CopiesByLogicalChannelOrCellPosition)
{
    struct Case {
        const char* name;
        int srcW, srcH, srcChannels;
        ExImageDataType type;
        ExBayerGrid grid;
        // Logical channel, or cell position when the source has a Bayer grid.
        int srcChannel;
        int dstW, dstH, dstChannels, dstChannel;
        // dst sample at memory position dstPos of pixel (x, y) = src sample (sx, sy, sPos)
        std::function<void(int x, int y, int& sx, int& sy, int& sPos)> from;
        // Memory position that dstChannel maps to in the destination, e.g. 0 for channel 2 of
        // 8-bit colour; every other position must keep its prior bytes.
        int dstPos;
    };
    // The BGGR case shows that the half size rounds down: 7 x 5 gives 3 x 2, so column 6 and row 4
    // are never read. The int64 case shows that a non-8-bit type keeps logical order even with
    // five channels.
    const Case cases[] = {
        {"uint16 colour, channel 1 to 2", 4, 3, 3, eUInt16, eBayerNone, 1, 4, 3, 3, 2,
         [](int x, int y, int& sx, int& sy, int& p) { sx = x, sy = y, p = 1; }, 2},
        {"uint8 colour layout 1, red into mono", 4, 3, 3, eUInt8, eBayerNone, 0, 4, 3, 1, 0,
         [](int x, int y, int& sx, int& sy, int& p) { sx = x, sy = y, p = 2; }, 0},
        {"uint8 colour, mono into blue", 4, 3, 1, eUInt8, eBayerNone, 0, 4, 3, 3, 2,
         [](int x, int y, int& sx, int& sy, int& p) { sx = x, sy = y, p = 0; }, 0},
        {"RGGB 6x4 position 3 (blue)", 6, 4, 1, eUInt8, eRGGB, 3, 3, 2, 1, 0,
         [](int x, int y, int& sx, int& sy, int& p) { sx = 2 * x + 1, sy = 2 * y + 1, p = 0; }, 0},
        {"RGGB 6x4 position 0 (red)", 6, 4, 1, eUInt8, eRGGB, 0, 3, 2, 1, 0,
         [](int x, int y, int& sx, int& sy, int& p) { sx = 2 * x, sy = 2 * y, p = 0; }, 0},
        {"BGGR 7x5 position 1, last row and column unread", 7, 5, 1, eUInt16, eBGGR, 1, 3, 2, 1, 0,
         [](int x, int y, int& sx, int& sy, int& p) { sx = 2 * x + 1, sy = 2 * y, p = 0; }, 0},
        {"int64 five channels, channel 3", 2, 2, 5, eInt64, eBayerNone, 3, 2, 2, 2, 1,
         [](int x, int y, int& sx, int& sy, int& p) { sx = x, sy = y, p = 3; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage src(c.srcW, c.srcH, c.srcChannels, c.type);
        // The grid is what turns the one-channel source into a mosaic; cases with eBayerNone read
        // whole pixels.
        src.buf.bayerGrid = c.grid;
        // Writes one sample in the case's type; every type other than uint8 and uint16 is written
        // as int64.
        const auto put = [&](int x, int y, int k, int v) {
            if (c.type == eUInt8)
                src.set<std::uint8_t>(x, y, k, std::uint8_t(v));
            else if (c.type == eUInt16)
                src.set<std::uint16_t>(x, y, k, std::uint16_t(v));
            else
                src.set<std::int64_t>(x, y, k, v);
        };
        // Counting from 1 in memory order reaches at most 36 here, so even 8-bit samples stay
        // distinct, and a read from the wrong pixel or position gives a different value.
        int next = 1; // every sample its own value
        for (int y = 0; y < c.srcH; ++y)
            for (int x = 0; x < c.srcW; ++x)
                for (int k = 0; k < c.srcChannels; ++k)
                    put(x, y, k, next++);
        TestImage dst(c.dstW, c.dstH, c.dstChannels, c.type);
        // Gives the destination prior content that the copy must leave alone outside dstPos.
        Scribble(dst.buf);
        // A const view of the source, so get reads it through the same const accessor it uses for
        // the destination.
        const TestImage& s = src;
        const auto get = [&](const TestImage& img, int x, int y, int k) -> std::int64_t {
            if (c.type == eUInt8)
                return img.at<std::uint8_t>(x, y, k);
            if (c.type == eUInt16)
                return img.at<std::uint16_t>(x, y, k);
            return img.at<std::int64_t>(x, y, k);
        };
        // Records every sample at the other destination positions, in loop order, before the copy.
        std::vector<std::int64_t> others;
        for (int y = 0; y < c.dstH; ++y)
            for (int x = 0; x < c.dstW; ++x)
                for (int k = 0; k < c.dstChannels; ++k)
                    if (k != c.dstPos)
                        others.push_back(get(dst, x, y, k));

        // Status 0 is success. ASSERT ends the test on a refusal, because the sample checks below
        // would be meaningless.
        ASSERT_EQ(CopyChannel(src.buf, c.srcChannel, dst.buf, c.dstChannel), 0u);
        std::vector<std::int64_t> othersAfter;
        for (int y = 0; y < c.dstH; ++y)
            for (int x = 0; x < c.dstW; ++x) {
                int sx = 0, sy = 0, sp = 0;
                // Maps destination (x, y) to the source pixel and position it must have received.
                c.from(x, y, sx, sy, sp);
                EXPECT_EQ(get(dst, x, y, c.dstPos), get(s, sx, sy, sp)) << x << "," << y;
                for (int k = 0; k < c.dstChannels; ++k)
                    if (k != c.dstPos)
                        othersAfter.push_back(get(dst, x, y, k));
            }
        // Gathered in the same order as others, so equality means no other position changed.
        EXPECT_EQ(othersAfter, others);
    }
}

// The source planes hold 1..6, 11..16 and 21..26. Copying channel 2 into channel 0 puts plane 2
// into plane 0, and planes 1 and 2 of the destination stay zero. Stride 0 keeps the builder's own
// stride, while 40 pads each 6-byte row, so the two images differ in row pitch.
TEST(CopyChannel, PlanarPlaneWithEqualOrDifferentStrides)
{
    TestImage src(3, 2, 3, eUInt16, ePlanar);
    src.fill<std::uint16_t>({1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26});
    for (int stride : {0, 40}) {
        SCOPED_TRACE(stride);
        TestImage dst(3, 2, 3, eUInt16, ePlanar, stride);
        ASSERT_EQ(CopyChannel(src.buf, 2, dst.buf, 0), 0u);
        EXPECT_EQ(dst.samples<std::uint16_t>(),
                  (std::vector<std::uint16_t>{21, 22, 23, 24, 25, 26, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0}));
    }
}

// Each refusal case pairs a call with the status it must return, and the destination's bytes must
// match a snapshot taken before the call. By case, 0xA0004313u means a missing source and
// 0xA0004314u a source channel or cell position out of range. 0xA0004315u means a destination that
// is missing or of the wrong size, type or channel count, and 0xA0004316u a destination channel
// out of range. eStatusUnsupported and eStatusFailed cover layouts, grids and allocators the copy
// refuses.
TEST(CopyChannel, RefusalsLeaveTheDestinationUnchanged)
{
    TestImage colour(4, 4, 3, eUInt16);
    TestImage colourHalf(2, 2, 3, eUInt16);
    // Channel 4 of this five-channel image is refused, while channel 3 of a five-channel image
    // copies in the first test.
    TestImage five(4, 4, 5, eUInt16);
    TestImage monoSame(4, 4, 1, eUInt16);
    TestImage raw(6, 4, 1, eUInt8);
    raw.buf.bayerGrid = eRGGB;
    // A mosaic source copies only into a one-channel image of half its size. rawHalf has that
    // shape, rawSizeDst keeps the full size, and rawHalfColour has three channels.
    TestImage rawSizeDst(6, 4, 1, eUInt8);
    TestImage rawHalfColour(3, 2, 3, eUInt8);
    TestImage rawHalf(3, 2, 1, eUInt8);
    TestImage spectral(4, 4, 1, eUInt16);
    spectral.buf.bayerGrid = eMultispectral;
    TestImage badGrid(4, 4, 1, eUInt16);
    // An ExBayerGrid made from 7, for which the copy must return eStatusFailed.
    badGrid.buf.bayerGrid = ExBayerGrid(7);
    TestImage badGridDst(2, 2, 1, eUInt16);
    TestImage complexImg(4, 4, 1, eComplex);
    TestImage complexDst(4, 4, 1, eComplex);
    // A planar raw image records its grid; its planes are whole images of their own.
    TestImage planarRaw(4, 4, 4, eUInt16, ePlanar);
    planarRaw.buf.bayerGrid = eRGGB;
    // Half size is refused for a planar raw source, unlike an interleaved mosaic, because each of
    // its planes is copied as a whole image.
    TestImage planarHalf(2, 2, 4, eUInt16, ePlanar);
    // A four-plane multispectral source, for which channel 6 lies beyond its planes.
    TestImage planarSpectral(4, 4, 4, eUInt16, ePlanar);
    planarSpectral.buf.bayerGrid = eMultispectral;
    TestImage planarSame(4, 4, 4, eUInt16, ePlanar);
    TestImage otherAllocator(4, 4, 4, eUInt16, ePlanar);
    otherAllocator.buf.allocator = 0x1234; // no copy function between allocators
    TestImage otherAllocatorPadded(4, 4, 4, eUInt16, ePlanar, 64);
    otherAllocatorPadded.buf.allocator = 0x1234;
    // Default-constructed buffer, used as the missing source or destination.
    SxImageBuf none;

    struct Case {
        const char* name;
        // References into the images above, which outlive the cases array.
        const SxImageBuf& src;
        int srcChannel;
        SxImageBuf& dst;
        int dstChannel;
        unsigned int status;
    };
    const Case cases[] = {
        {"no source", none, 0, monoSame.buf, 0, 0xA0004313u},
        {"five channels, channel 4", five.buf, 4, colour.buf, 0, 0xA0004314u},
        {"channel beyond the source", colour.buf, 3, monoSame.buf, 0, 0xA0004314u},
        {"negative channel", colour.buf, -1, monoSame.buf, 0, 0xA0004314u},
        {"cell position 4", raw.buf, 4, rawHalf.buf, 0, 0xA0004314u},
        {"no destination", colour.buf, 0, none, 0, 0xA0004315u},
        {"half-size destination", colour.buf, 0, colourHalf.buf, 0, 0xA0004315u},
        {"other type", colour.buf, 0, complexDst.buf, 0, 0xA0004315u},
        {"mosaic into full size", raw.buf, 3, rawSizeDst.buf, 0, 0xA0004315u},
        {"mosaic cell into colour", raw.buf, 3, rawHalfColour.buf, 0, 0xA0004315u},
        {"planar raw into half size", planarRaw.buf, 0, planarHalf.buf, 0, 0xA0004315u},
        {"planar mosaic beyond its planes", planarSpectral.buf, 6, planarSame.buf, 0, 0xA0004314u},
        {"destination channel", colour.buf, 0, monoSame.buf, 1, 0xA0004316u},
        {"negative destination channel", colour.buf, 0, monoSame.buf, -1, 0xA0004316u},
        {"interleaved multispectral", spectral.buf, 0, monoSame.buf, 0, eStatusUnsupported},
        {"complex samples", complexImg.buf, 0, complexDst.buf, 0, eStatusUnsupported},
        {"grid out of range", badGrid.buf, 0, badGridDst.buf, 0, eStatusFailed},
        {"copy between allocators", planarSame.buf, 1, otherAllocator.buf, 2, eStatusFailed},
        {"row copies between allocators", planarSame.buf, 1, otherAllocatorPadded.buf, 2,
         eStatusFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Snapshot taken before the call. Any write, even a partial one made before a later check
        // fails, shows in the comparison below.
        const std::vector<unsigned char> before = Bytes(c.dst);
        EXPECT_EQ(CopyChannel(c.src, c.srcChannel, c.dst, c.dstChannel), c.status);
        EXPECT_EQ(Bytes(c.dst), before);
    }
}

// A planar raw image's channel is a whole plane, not a cell position. Channel 3 of the 2 x 1 GRBG
// source is plane 3 (7, 8), and it is copied unchanged into plane 1 of a same-size destination.
TEST(CopyChannel, PlanarRawPlaneOfEqualSizeIsCopied)
{
    TestImage planarRaw(2, 1, 4, eUInt8, ePlanar);
    planarRaw.buf.bayerGrid = eGRBG;
    planarRaw.fill<std::uint8_t>({1, 2, 3, 4, 5, 6, 7, 8});
    TestImage dst(2, 1, 4, eUInt8, ePlanar);
    ASSERT_EQ(CopyChannel(planarRaw.buf, 3, dst.buf, 1), 0u);
    EXPECT_EQ(dst.samples<std::uint8_t>(), (std::vector<std::uint8_t>{0, 0, 7, 8, 0, 0, 0, 0}));
}

// CopyChannelPlanarToPixel copies one plane of a planar source into one channel of an interleaved
// destination of the same size and type.
TEST(CopyChannelPlanarToPixel, MovesPlanesIntoChannels)
{
    // Complex samples move whole, 16 bytes each.
    TestImage src(2, 1, 2, eComplex, ePlanar);
    Scribble(src.buf, 3);
    TestImage dst(2, 1, 3, eComplex);
    ASSERT_EQ(CopyChannelPlanarToPixel(src.buf, 1, dst.buf, 2), 0u);
    for (int x = 0; x < 2; ++x) {
        // Plane 1 of a one-row source starts one stride in. Destination channel 2 of pixel x lies
        // (x * 3 + 2) samples of 16 bytes in.
        EXPECT_EQ(std::memcmp(dst.buf.data + (x * 3 + 2) * 16,
                              src.buf.data + src.buf.stride + x * 16, 16),
                  0);
        // Channels 0 and 1 must still read zero.
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(dst.at<std::uint64_t>(x, 0, k), 0u);
    }

    // 8-bit colour: channel 0 lies at memory position 2.
    TestImage plane(2, 2, 1, eUInt8, ePlanar);
    plane.fill<std::uint8_t>({1, 2, 3, 4});
    TestImage rgb(2, 2, 3, eUInt8);
    // Plane values 1..4 land at position 2 of the four pixels, one each.
    ASSERT_EQ(CopyChannelPlanarToPixel(plane.buf, 0, rgb.buf, 0), 0u);
    EXPECT_EQ(rgb.samples<std::uint8_t>(),
              (std::vector<std::uint8_t>{0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4}));
}

// 0xA0004313u means a missing or interleaved source, and 0xA0004314u a plane out of range.
// 0xA0004315u means a missing, planar, narrower or other-typed destination, and 0xA0004316u a
// destination channel out of range.
TEST(CopyChannelPlanarToPixel, ArgumentChecks)
{
    TestImage planar(2, 2, 3, eUInt16, ePlanar);
    TestImage interleaved(2, 2, 3, eUInt16);
    TestImage small(1, 2, 3, eUInt16);
    TestImage bytes(2, 2, 3, eUInt8);
    TestImage planarDst(2, 2, 3, eUInt16, ePlanar);
    SxImageBuf none;
    EXPECT_EQ(CopyChannelPlanarToPixel(none, 0, interleaved.buf, 0), 0xA0004313u);
    EXPECT_EQ(CopyChannelPlanarToPixel(interleaved.buf, 0, interleaved.buf, 0), 0xA0004313u);
    EXPECT_EQ(CopyChannelPlanarToPixel(planar.buf, 3, interleaved.buf, 0), 0xA0004314u);
    EXPECT_EQ(CopyChannelPlanarToPixel(planar.buf, -1, interleaved.buf, 0), 0xA0004314u);
    EXPECT_EQ(CopyChannelPlanarToPixel(planar.buf, 0, none, 0), 0xA0004315u);
    EXPECT_EQ(CopyChannelPlanarToPixel(planar.buf, 0, planarDst.buf, 0), 0xA0004315u);
    EXPECT_EQ(CopyChannelPlanarToPixel(planar.buf, 0, small.buf, 0), 0xA0004315u);
    EXPECT_EQ(CopyChannelPlanarToPixel(planar.buf, 0, bytes.buf, 0), 0xA0004315u);
    EXPECT_EQ(CopyChannelPlanarToPixel(planar.buf, 0, interleaved.buf, 3), 0xA0004316u);
}

// SetChannel writes one value to one channel of every pixel, bit for bit, keeping only as many low
// bytes as a sample holds. All other channels stay zero.
TEST(SetChannel, StoresTheLowBytesAtTheChannelsPosition)
{
    struct Case {
        const char* name;
        int channels;
        ExImageDataType type;
        ExPixelPacking packing;
        int channel;
        std::uint64_t value;
        int position;           // memory position (plane) written
        std::uint64_t expected; // sample bits read back
    };
    // "float 1" stores the bits 0x00000001, not 1.0. The integer cases show the cut to sample
    // width: 0x1FF keeps 0xFF, and 0xABCD1234u keeps 0x1234.
    const Case cases[] = {
        {"float 1 is a bit pattern", 1, eFloat, ePixel, 0, 1, 0, 0x00000001u},
        {"float bits of 1.0", 2, eFloat, ePixel, 1, 0x3F800000u, 1, 0x3F800000u},
        {"uint8 0x1FF", 1, eUInt8, ePixel, 0, 0x1FF, 0, 0xFF},
        {"uint16 upper bytes dropped", 3, eUInt16, ePixel, 0, 0xABCD1234u, 0, 0x1234},
        {"uint8 colour red", 3, eUInt8, ePixel, 0, 7, 2, 7},
        {"uint8 display alpha", 4, eUInt8, ePixel, 3, 255, 3, 255},
        {"double bits", 1, eDouble, ePixel, 0, 0x4000000000000000u, 0, 0x4000000000000000u},
        {"planar uint8 red plane", 3, eUInt8, ePlanar, 0, 9, 0, 9},
        {"planar int64", 2, eInt64, ePlanar, 1, 0xFEDCBA9876543210u, 1, 0xFEDCBA9876543210u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage img(3, 2, c.channels, c.type, c.packing);
        ASSERT_EQ(SetChannel(img.buf, c.channel, c.value), 0u);
        // Bytes per sample, used to locate and read each sample by hand.
        const int e = DataTypeSampleSize(c.type);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int k = 0; k < c.channels; ++k) {
                    std::uint64_t v = 0;
                    // In a planar image, plane k starts k * height * stride in, with height 2
                    // here. In an interleaved image, the sample is at row y, then index x *
                    // channels + k. The int64 cast keeps the plane offset out of int arithmetic.
                    const unsigned char* p =
                        c.packing == ePlanar
                            ? img.buf.data + std::int64_t(k) * 2 * img.buf.stride +
                                  y * img.buf.stride + x * e
                            : img.buf.data + y * img.buf.stride + (x * c.channels + k) * e;
                    // Copies the sample's e bytes into the start of v, which began at zero.
                    std::memcpy(&v, p, size_t(e));
                    EXPECT_EQ(v, k == c.position ? c.expected : 0u) << x << "," << y << "," << k;
                }
    }
}

// The mask selects pixels whose mask byte is non-zero (1, 2 and 255 here). The mask is 3 x 2 with
// a 40-byte stride, so its rows must be found by its own stride. The value 0x10005 is stored as 5
// in uint16 channel 2, position 2, of pixels 0, 2 and 4.
TEST(SetChannel, MaskSelectsPixelsByItsOwnStride)
{
    TestImage img(3, 2, 3, eUInt16);
    TestImage mask(3, 2, 1, eUInt8, ePixel, 40);
    mask.fill<std::uint8_t>({1, 0, 2, 0, 255, 0});
    ASSERT_EQ(SetChannel(img.buf, 2, mask.buf, 0x10005), 0u);
    EXPECT_EQ(img.samples<std::uint16_t>(),
              (std::vector<std::uint16_t>{0, 0, 5, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 5, 0, 0, 0}));

    // The mask's type plays no part: its bytes are read.
    TestImage planar(2, 1, 2, eUInt8, ePlanar);
    // A 2 x 1 uint16 mask, whose bytes are read one per pixel rather than one sample per pixel.
    TestImage wideMask(2, 1, 1, eUInt16);
    wideMask.buf.data[1] = 1; // second byte of the first sample: pixel 1
    // Only plane 1 of pixel 1 becomes 4.
    ASSERT_EQ(SetChannel(planar.buf, 1, wideMask.buf, 4), 0u);
    EXPECT_EQ(planar.samples<std::uint8_t>(), (std::vector<std::uint8_t>{0, 0, 0, 4}));
}

// Every call here must be refused, so img must still match its snapshot at the end. With a mask,
// 0xA0004315u covers a missing mask and one narrower or shorter than the image, and complex
// samples are refused in both forms.
TEST(SetChannel, ArgumentChecks)
{
    TestImage img(4, 3, 4, eUInt8);
    TestImage mask(4, 3, 1, eUInt8);
    TestImage narrowMask(3, 3, 1, eUInt8);
    TestImage shortMask(4, 2, 1, eUInt8);
    TestImage complexImg(4, 3, 1, eComplex);
    SxImageBuf none;
    const std::vector<unsigned char> before = Bytes(img.buf);
    EXPECT_EQ(SetChannel(none, 0, 1), 0xA0004313u);
    EXPECT_EQ(SetChannel(img.buf, 4, 1), 0xA0004314u);
    EXPECT_EQ(SetChannel(img.buf, -1, 1), 0xA0004314u);
    EXPECT_EQ(SetChannel(complexImg.buf, 0, 1), eStatusUnsupported);
    EXPECT_EQ(SetChannel(none, 0, mask.buf, 1), 0xA0004313u);
    EXPECT_EQ(SetChannel(img.buf, 4, mask.buf, 1), 0xA0004314u);
    EXPECT_EQ(SetChannel(img.buf, 0, none, 1), 0xA0004315u);
    EXPECT_EQ(SetChannel(img.buf, 0, narrowMask.buf, 1), 0xA0004315u);
    EXPECT_EQ(SetChannel(img.buf, 0, shortMask.buf, 1), 0xA0004315u);
    EXPECT_EQ(SetChannel(complexImg.buf, 0, mask.buf, 1), eStatusUnsupported);
    EXPECT_EQ(Bytes(img.buf), before);
}

// SwapChannels exchanges the memory positions that two logical channels map to.
TEST(SwapChannels, ExchangesMemoryPositionsOfLogicalChannels)
{
    // uint8 colour of layout 1: green (position 1) and red (position 2) change places.
    TestImage bgr(2, 1, 3, eUInt8);
    bgr.fill<std::uint8_t>({1, 2, 3, 4, 5, 6});
    ASSERT_EQ(SwapChannels(bgr.buf, 0, 1), 0u);
    EXPECT_EQ(bgr.samples<std::uint8_t>(), (std::vector<std::uint8_t>{1, 3, 2, 4, 6, 5}));
    // Swapping a channel with itself succeeds and changes nothing.
    ASSERT_EQ(SwapChannels(bgr.buf, 2, 2), 0u);
    EXPECT_EQ(bgr.samples<std::uint8_t>(), (std::vector<std::uint8_t>{1, 3, 2, 4, 6, 5}));

    // Float samples move bit for bit, a NaN payload included.
    TestImage floats(1, 1, 2, eFloat);
    // Set through uint32 so the NaN's exact bits can be compared after the swap.
    floats.set<std::uint32_t>(0, 0, 0, 0x7FC01234u);
    floats.set<std::uint32_t>(0, 0, 1, 0x3F800000u);
    ASSERT_EQ(SwapChannels(floats.buf, 0, 1), 0u);
    EXPECT_EQ(floats.at<std::uint32_t>(0, 0, 0), 0x3F800000u);
    EXPECT_EQ(floats.at<std::uint32_t>(0, 0, 1), 0x7FC01234u);

    TestImage planar(2, 2, 3, eUInt8, ePlanar);
    TestImage complexImg(2, 2, 3, eComplex);
    SxImageBuf none;
    // A missing or planar image gives 0xA0004313u. The first channel out of range gives
    // 0xA0004314u and the second 0xA0004315u. Complex samples give eStatusUnsupported.
    EXPECT_EQ(SwapChannels(none, 0, 1), 0xA0004313u);
    EXPECT_EQ(SwapChannels(planar.buf, 0, 1), 0xA0004313u);
    EXPECT_EQ(SwapChannels(bgr.buf, 3, 0), 0xA0004314u);
    EXPECT_EQ(SwapChannels(bgr.buf, 0, -1), 0xA0004315u);
    EXPECT_EQ(SwapChannels(complexImg.buf, 0, 1), eStatusUnsupported);
}

// SwapRedAndBlue exchanges positions 0 and 2 of an interleaved colour image. In the 16-bit pixels,
// 1, 2, 3, 4 become 3, 2, 1, 4, with alpha staying put.
TEST(SwapRedAndBlue, KeepsAlphaAndChecksTheShapeFirst)
{
    TestImage rgba(1, 2, 4, eUInt16);
    rgba.fill<std::uint16_t>({1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(SwapRedAndBlue(rgba.buf), 0u);
    EXPECT_EQ(rgba.samples<std::uint16_t>(), (std::vector<std::uint16_t>{3, 2, 1, 4, 7, 6, 5, 8}));

    TestImage mono(2, 2, 1, eUInt8);
    TestImage planar(2, 2, 3, eUInt8, ePlanar);
    // This three-channel shape passes the shape check, so the missing data gives eStatusFailed.
    // The mono and planar images get 0xA0004313u even though they have data, which shows the shape
    // is checked first.
    SxImageBuf noData;
    noData.channels = 3;
    EXPECT_EQ(SwapRedAndBlue(mono.buf), 0xA0004313u);
    EXPECT_EQ(SwapRedAndBlue(planar.buf), 0xA0004313u);
    EXPECT_EQ(SwapRedAndBlue(noData), eStatusFailed);
}

// Invert replaces each selected unsigned sample by its complement over the full sample width, e.g.
// 255 - 10 = 245 for uint8.
TEST(Invert, ComplementsUnsignedSamples)
{
    // Interleaved display image: alpha (position 3) stays.
    TestImage bgra(2, 1, 4, eUInt8);
    bgra.fill<std::uint8_t>({0, 1, 254, 9, 10, 20, 30, 40});
    ASSERT_EQ(Invert(bgra.buf), 0u);
    EXPECT_EQ(bgra.samples<std::uint8_t>(),
              (std::vector<std::uint8_t>{255, 254, 1, 9, 245, 235, 225, 40}));

    // The same samples as planes: the alpha plane too.
    TestImage planes(1, 1, 4, eUInt8, ePlanar);
    planes.fill<std::uint8_t>({0, 1, 254, 9});
    ASSERT_EQ(Invert(planes.buf), 0u);
    // All four planes are inverted, so 9 becomes 246.
    EXPECT_EQ(planes.samples<std::uint8_t>(), (std::vector<std::uint8_t>{255, 254, 1, 246}));

    // The colour depth plays no part.
    TestImage twelveBit(2, 1, 1, eUInt16, ePixel, 0, 12);
    twelveBit.fill<std::uint16_t>({100, 4095});
    ASSERT_EQ(Invert(twelveBit.buf), 0u);
    EXPECT_EQ(twelveBit.samples<std::uint16_t>(), (std::vector<std::uint16_t>{65435, 61440}));

    TestImage wide(1, 1, 2, eUInt32);
    wide.fill<std::uint32_t>({0, 4000000000u});
    ASSERT_EQ(Invert(wide.buf), 0u);
    // 4294967295 - 4000000000 = 294967295.
    EXPECT_EQ(wide.samples<std::uint32_t>(), (std::vector<std::uint32_t>{4294967295u, 294967295u}));

    TestImage wider(1, 1, 1, eUInt64);
    wider.fill<std::uint64_t>({5});
    ASSERT_EQ(Invert(wider.buf), 0u);
    // 2^64 - 1 - 5.
    EXPECT_EQ(wider.at<std::uint64_t>(0, 0), 18446744073709551610u);

    // A 3-channel image of bytes inverts all three.
    TestImage bgr(1, 1, 3, eUInt8);
    bgr.fill<std::uint8_t>({1, 2, 3});
    ASSERT_EQ(Invert(bgr.buf), 0u);
    EXPECT_EQ(bgr.samples<std::uint8_t>(), (std::vector<std::uint8_t>{254, 253, 252}));
}

// Signed, floating, complex and int64 types are refused by both Invert and InvertChannel, with the
// bytes untouched. A missing image gives 0xA0004313u.
TEST(Invert, RefusesOtherTypesAndChangesNothing)
{
    SxImageBuf none;
    EXPECT_EQ(Invert(none), 0xA0004313u);
    for (ExImageDataType type : {eInt8, eInt16, eInt32, eFloat, eDouble, eComplex, eInt64}) {
        SCOPED_TRACE(type);
        TestImage img(3, 2, 1, type);
        Scribble(img.buf);
        const std::vector<unsigned char> before = Bytes(img.buf);
        EXPECT_EQ(Invert(img.buf), eStatusUnsupported);
        EXPECT_EQ(InvertChannel(img.buf, 0), eStatusUnsupported);
        EXPECT_EQ(Bytes(img.buf), before);
    }
}

// InvertChannel complements one logical channel, alpha included. Channel 3 turns 3 and 40 into 252
// and 215. Channel 0, at position 2, turns 2 and 30 into 253 and 225. In planar uint16, channel 1
// is plane 1, so 3 and 4 become 65532 and 65531.
TEST(InvertChannel, ComplementsOneChannelAlphaIncluded)
{
    TestImage bgra(2, 1, 4, eUInt8);
    bgra.fill<std::uint8_t>({0, 1, 2, 3, 10, 20, 30, 40});
    ASSERT_EQ(InvertChannel(bgra.buf, 3), 0u);
    ASSERT_EQ(InvertChannel(bgra.buf, 0), 0u); // red lies at position 2
    EXPECT_EQ(bgra.samples<std::uint8_t>(),
              (std::vector<std::uint8_t>{0, 1, 253, 252, 10, 20, 225, 215}));

    TestImage planes(2, 1, 2, eUInt16, ePlanar);
    planes.fill<std::uint16_t>({1, 2, 3, 4});
    ASSERT_EQ(InvertChannel(planes.buf, 1), 0u);
    EXPECT_EQ(planes.samples<std::uint16_t>(), (std::vector<std::uint16_t>{1, 2, 65532, 65531}));

    SxImageBuf none;
    EXPECT_EQ(InvertChannel(none, 0), 0xA0004313u);
    EXPECT_EQ(InvertChannel(bgra.buf, -1), 0xA0004314u);
    EXPECT_EQ(InvertChannel(bgra.buf, 4), 0xA0004314u);
}

/*
 * Checks that grey-to-colour conversion copies each grey sample into the three colour samples of
 * every destination pixel. For four-channel destinations it also writes a caller-given value into
 * the fourth sample. Images are built with TestImage and read back through Pixels, so each
 * expected vector holds exactly width × height × channels samples even where rows are padded. The
 * last test scribbles over the destinations and checks, byte for byte, that every refused call
 * leaves them untouched and returns its status.
 */
#include "rawbytes.h"
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/greytocolour.h"

using namespace zv;
using zvtest::Bytes;
using zvtest::Scribble;
using zvtest::TestImage;

namespace {

// Memory samples of every pixel of a colour image, pixel after pixel.
template <class T> std::vector<T> Pixels(const TestImage& img) { return img.samples<T>(); }

} // namespace

// Every expected pixel is g, g, g, fourth whatever the destination's channel layout. The three
// colour samples are equal, so only the fourth position could show a reordering, and layouts 0, 1
// and 2 all leave the value last. The value is 16-bit while the samples are bytes, so 0x1FF (511)
// arrives as its low byte 0xFF (255).
TEST(ConvertMonoToRGBA, GreyIntoTheColourBytesAndTheValueIntoTheFourth)
{
    // 3 x 2 grey image with a padded stride; destination strides padded differently.
    struct Case {
        const char* name;
        int layout;
        std::uint16_t value;
        std::uint8_t fourth;
    };
    const Case cases[] = {
        {"value 0, layout 1", 1, 0, 0},
        {"value 0x1FF keeps its low byte", 1, 0x1FF, 0xFF},
        {"layout 2 gives the same bytes", 2, 0x80, 0x80},
        {"layout 0", 0, 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage grey(3, 2, 1, eUInt8, ePixel, 5);
        grey.fill<std::uint8_t>({10, 20, 30, 40, 50, 250});
        TestImage rgba(3, 2, 4, eUInt8, ePixel, 17);
        // The builder takes no channel layout, so the layout is set on the buffer after
        // construction.
        rgba.buf.channelLayout = c.layout;
        // ASSERT returns from the whole test, so a refusal here also skips the remaining cases.
        ASSERT_EQ(ConvertMonoToRGBA(grey.buf, rgba.buf, c.value), 0u);
        std::vector<std::uint8_t> expected;
        for (std::uint8_t g : std::initializer_list<std::uint8_t>{10, 20, 30, 40, 50, 250})
            expected.insert(expected.end(), {g, g, g, c.fourth});
        EXPECT_EQ(Pixels<std::uint8_t>(rgba), expected);
    }
}

// With 16-bit samples the fourth value is stored whole as 65535 rather than cut to a byte. The
// signed type gets the same bit patterns: 40000 and 65535 are written and read back as unsigned
// words, so no sign handling may alter them.
TEST(ConvertMonoToRGBA, SixteenBitSamplesAndTheFullValue)
{
    for (ExImageDataType type : {eUInt16, eInt16}) {
        SCOPED_TRACE(type);
        TestImage grey(2, 2, 1, type, ePixel, 7);
        grey.fill<std::uint16_t>({0, 1000, 40000, 65535});
        TestImage rgba(2, 2, 4, type, ePixel, 40);
        ASSERT_EQ(ConvertMonoToRGBA(grey.buf, rgba.buf, 65535), 0u);
        EXPECT_EQ(Pixels<std::uint16_t>(rgba),
                  (std::vector<std::uint16_t>{0, 0, 0, 65535, 1000, 1000, 1000, 65535, 40000, 40000,
                                              40000, 65535, 65535, 65535, 65535, 65535}));
    }
}

TEST(ConvertMonoToRGB, GreyIntoThreeSamplesOfEightAndSixteenBitImages)
{
    // 0x80 and 0xFF in a signed 8-bit image must be copied as raw bytes, unchanged by their sign.
    TestImage bytes(2, 2, 1, eInt8, ePixel, 3);
    bytes.fill<std::uint8_t>({1, 0x80, 0xFF, 9});
    TestImage bytesRgb(2, 2, 3, eInt8, ePixel, 9);
    ASSERT_EQ(ConvertMonoToRGB(bytes.buf, bytesRgb.buf), 0u);
    EXPECT_EQ(Pixels<std::uint8_t>(bytesRgb),
              (std::vector<std::uint8_t>{1, 1, 1, 0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF, 9, 9, 9}));

    TestImage words(3, 1, 1, eUInt16);
    words.fill<std::uint16_t>({4095, 2, 60000});
    TestImage wordsRgb(3, 1, 3, eUInt16);
    ASSERT_EQ(ConvertMonoToRGB(words.buf, wordsRgb.buf), 0u);
    EXPECT_EQ(Pixels<std::uint16_t>(wordsRgb),
              (std::vector<std::uint16_t>{4095, 4095, 4095, 2, 2, 2, 60000, 60000, 60000}));
}

TEST(ConvertMonoToRGB, PlanarMonoAndAnyBitDepthAreAccepted)
{
    // A one-channel planar source is accepted, while planar destinations are refused in the test
    // below.
    TestImage grey(2, 1, 1, eUInt8, ePlanar);
    grey.fill<std::uint8_t>({5, 6});
    // The seventh argument, 5, is the destination's colour bit depth. The conversion leaves it
    // alone even though it writes full 8-bit samples.
    TestImage rgb(2, 1, 3, eUInt8, ePixel, 0, 5);
    ASSERT_EQ(ConvertMonoToRGB(grey.buf, rgb.buf), 0u);
    EXPECT_EQ(Pixels<std::uint8_t>(rgb), (std::vector<std::uint8_t>{5, 5, 5, 6, 6, 6}));
    EXPECT_EQ(rgb.buf.colorBitDepth, 5); // the destination keeps its own depth

    TestImage rgba(2, 1, 4, eUInt8);
    // The fourth value 1 is written as is into each pixel's last byte.
    ASSERT_EQ(ConvertMonoToRGBA(grey.buf, rgba.buf, 1), 0u);
    EXPECT_EQ(Pixels<std::uint8_t>(rgba), (std::vector<std::uint8_t>{5, 5, 5, 1, 6, 6, 6, 1}));
}

// Each case pairs one fault with otherwise matching images, so the status shows which check
// refused. Source faults give one code, destination mismatches another, and sample types the
// converter does not handle give eStatusUnsupported. In the type cases the source and both
// destinations share the type, so only the type is at fault.
TEST(ConvertMonoToColour, RefusalsLeaveTheDestinationUnchanged)
{
    TestImage grey(4, 3, 1, eUInt8);
    TestImage colourSrc(4, 3, 3, eUInt8);
    TestImage rgb(4, 3, 3, eUInt8);
    TestImage rgba(4, 3, 4, eUInt8);
    TestImage rgb16(4, 3, 3, eUInt16);
    TestImage rgba16(4, 3, 4, eUInt16);
    TestImage narrow3(3, 3, 3, eUInt8), narrow4(3, 3, 4, eUInt8);
    TestImage low3(4, 2, 3, eUInt8), low4(4, 2, 4, eUInt8);
    TestImage planar3(4, 3, 3, eUInt8, ePlanar), planar4(4, 3, 4, eUInt8, ePlanar);
    TestImage floatGrey(4, 3, 1, eFloat), float3(4, 3, 3, eFloat), float4(4, 3, 4, eFloat);
    TestImage intGrey(4, 3, 1, eInt32), int3(4, 3, 3, eInt32), int4(4, 3, 4, eInt32);
    TestImage complexGrey(4, 3, 1, eComplex), complex3(4, 3, 3, eComplex),
        complex4(4, 3, 4, eComplex);
    // Unknown types: byte images relabelled after allocation.
    TestImage unknownGrey(4, 3, 1, eUInt8), unknown3(4, 3, 3, eUInt8), unknown4(4, 3, 4, eUInt8);
    // Relabelling after allocation keeps memory and sizes that match the source while the type
    // becomes 0 or 12, a value for which GetImageTypeSize returns 0.
    for (TestImage* img : {&unknownGrey, &unknown3, &unknown4})
        img->buf.dataType = ExImageDataType(0);
    TestImage beyondGrey(4, 3, 1, eUInt8), beyond3(4, 3, 3, eUInt8), beyond4(4, 3, 4, eUInt8);
    for (TestImage* img : {&beyondGrey, &beyond3, &beyond4})
        img->buf.dataType = ExImageDataType(12);
    // A default record, with no data and isValid false, used as the missing source or destination.
    SxImageBuf none;

    struct Case {
        const char* name;
        const SxImageBuf& src;
        // References let each case point at the images declared above. In "wrong channel count"
        // the RGBA buffer sits in the three-channel slot and the RGB buffer in the four-channel
        // one.
        SxImageBuf& dst3;
        SxImageBuf& dst4;
        unsigned int status;
    };
    const Case cases[] = {
        {"no source", none, rgb.buf, rgba.buf, 0xA0004313u},
        {"colour source", colourSrc.buf, rgb.buf, rgba.buf, 0xA0004313u},
        {"no destination", grey.buf, none, none, 0xA0004314u},
        {"wrong channel count", grey.buf, rgba.buf, rgb.buf, 0xA0004314u},
        {"other data type", grey.buf, rgb16.buf, rgba16.buf, 0xA0004314u},
        {"other width", grey.buf, narrow3.buf, narrow4.buf, 0xA0004314u},
        {"other height", grey.buf, low3.buf, low4.buf, 0xA0004314u},
        {"planar destination", grey.buf, planar3.buf, planar4.buf, 0xA0004314u},
        {"float", floatGrey.buf, float3.buf, float4.buf, eStatusUnsupported},
        {"int32", intGrey.buf, int3.buf, int4.buf, eStatusUnsupported},
        {"complex", complexGrey.buf, complex3.buf, complex4.buf, eStatusUnsupported},
        {"type 0", unknownGrey.buf, unknown3.buf, unknown4.buf, eStatusUnsupported},
        {"type 12", beyondGrey.buf, beyond3.buf, beyond4.buf, eStatusUnsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scribbling gives the destinations known contents first, so the comparison cannot pass
        // only because the memory happened to match.
        Scribble(c.dst3);
        Scribble(c.dst4, 2);
        // Snapshots are taken after scribbling and compared after both calls. In "no destination"
        // both slots are the same empty record.
        const std::vector<unsigned char> before3 = Bytes(c.dst3), before4 = Bytes(c.dst4);
        EXPECT_EQ(ConvertMonoToRGB(c.src, c.dst3), c.status);
        EXPECT_EQ(ConvertMonoToRGBA(c.src, c.dst4, 9), c.status);
        EXPECT_EQ(Bytes(c.dst3), before3);
        EXPECT_EQ(Bytes(c.dst4), before4);
    }
}

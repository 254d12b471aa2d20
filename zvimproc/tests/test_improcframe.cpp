#include "imageinfo.h"

#include "zvimproc/histograms/improcframe_p.h"

#include <gtest/gtest.h>

using namespace zv;

// Which fields each of the shared two-image checks looks at: samples compared one for one
// (size, depth, type, packing), a destination laid out as the source (pixels, size,
// channels, packing) and one of the source's whole format (pixels and every format field).
TEST(ImageProcessingChecks, FieldsThatTwoImagesShare)
{
    unsigned char pixel = 0;
    const SxImageBuf src = quiltest::ImageInfo(5, 4, 3, eUInt16, 12).stride(32).data(&pixel);
    struct Case {
        const char* what;
        SxImageBuf other;
        bool sameSamples, sourceGeometry, formatOf;
    };
    const Case cases[] = {
        {"itself", src, true, true, true},
        {"stride", quiltest::ImageInfo(src).stride(64), true, true, true},
        {"no pixels", quiltest::ImageInfo(src).data(nullptr), true, false, false},
        {"width", quiltest::ImageInfo(src).width(4), false, false, false},
        {"height", quiltest::ImageInfo(src).height(5), false, false, false},
        {"channels", quiltest::ImageInfo(src).channels(1), true, false, false},
        {"bit depth", quiltest::ImageInfo(src).colorBitDepth(16), false, true, false},
        {"data type", quiltest::ImageInfo(src).dataType(eUInt8), false, true, false},
        {"packing", quiltest::ImageInfo(src).packing(ePlanar), false, false, false},
        {"channel layout", quiltest::ImageInfo(src).channelLayout(0), true, true, false},
        {"Bayer grid", quiltest::ImageInfo(src).bayerGrid(eGBRG), true, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(improc::SameSamples(src, c.other), c.sameSamples) << c.what;
        EXPECT_EQ(improc::SameSamples(c.other, src), c.sameSamples) << c.what;
        EXPECT_EQ(improc::HasSourceGeometry(c.other, src), c.sourceGeometry) << c.what;
        EXPECT_EQ(improc::HasFormatOf(c.other, src), c.formatOf) << c.what;
    }
}

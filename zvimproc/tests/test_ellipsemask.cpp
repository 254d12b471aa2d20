/*
 * Tests the ellipse mask generators by drawing each mono mask as rows of characters and comparing
 * them with hand-drawn pictures. They cover angles that reduce by half turns, huge angles that
 * must still succeed, the output format with its stride padding and RGB colour layout, and
 * refusals that return a code and leave the buffer unallocated. Mono draws, converts and frees in
 * one call, so each case starts from an empty record.
 */
#include "zvcore/tests/imagebuilder.h"

#include "zvimproc/histograms/masks/ellipsemask.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zv;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The mask as rows of '#' (foreground 255) and '.' (background 0).
std::vector<std::string> Picture(const SxImageBuf& img)
{
    std::vector<std::string> rows;
    for (int y = 0; y < img.height; ++y) {
        std::string row;
        for (int x = 0; x < img.width; ++x)
            row += img.data[std::int64_t(y) * img.stride + x] == 255 ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> Mono(int a, int b, double angle)
{
    SxImageBuf img;
    // A zero status is success; the buffer is freed right after conversion, so only the character
    // rows outlive the call.
    EXPECT_EQ(EllipseMaskMono(img, a, b, angle, 0, 255), 0u);
    const std::vector<std::string> rows = Picture(img);
    FreeBuffer(img);
    return rows;
}

using Rows = std::vector<std::string>;

} // namespace

TEST(EllipseMask, WorkedExamplesPixelByPixel)
{
    // The box at angle 0 is 2a+1 wide and 2b+1 high, e.g. a=3, b=2 gives the 7 x 5 picture of the
    // first case.
    struct Case {
        int a, b;
        double angle;
        Rows expected;
    } cases[] = {
        {3, 2, 0, {"..###..", "#######", "#######", "#######", "..###.."}},
        {1, 1, 0.7, {".#.", "###", ".#."}},
        {1, 1, -2.5, {".#.", "###", ".#."}},
        {3, 1, kPi / 2, {".#.", ".#.", ".#.", "###", ".#.", ".#.", ".#."}},
        // Rotated: the centre row is the one row that is not symmetric about its centre.
        {3, 1, 9 * kPi / 64, {".#.....", "#####..", ".####..", "..#####", ".....#."}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mono(c.a, c.b, c.angle), c.expected) << c.a << " " << c.b << " " << c.angle;
}

TEST(EllipseMask, AnglesReduceByHalfTurns)
{
    EXPECT_EQ(Mono(3, 2, kPi), Mono(3, 2, 0));
    EXPECT_EQ(Mono(3, 1, -kPi / 2), Mono(3, 1, kPi / 2));
    // Adding 4 pi and subtracting 3 pi both leave the mask unchanged, as the angle is reduced
    // modulo a half turn.
    EXPECT_EQ(Mono(5, 2, 9 * kPi / 64 + 4 * kPi), Mono(5, 2, 9 * kPi / 64));
    EXPECT_EQ(Mono(5, 2, 9 * kPi / 64 - 3 * kPi), Mono(5, 2, 9 * kPi / 64));
    // Within atan(1/a) of 0 or pi the box is (2a+1) x (2b+1); of pi/2, (2b+1) x (2a+1).
    const double near = std::atan(1.0 / 6) * 0.9;
    // Each of these angles lies within 0.9 atan(1/6) of 0 or pi, so a=6, b=2 keeps its 13 x 5 box.
    for (double angle : {near, kPi - near, -near}) {
        const Rows r = Mono(6, 2, angle);
        EXPECT_EQ(r.size(), 5u);
        EXPECT_EQ(r[0].size(), 13u);
    }
    // Near pi/2 the same ellipse stands upright: 5 wide, 13 high.
    const Rows upright = Mono(6, 2, kPi / 2 + near);
    EXPECT_EQ(upright.size(), 13u);
    EXPECT_EQ(upright[0].size(), 5u);
    // A circle is the same at every angle.
    EXPECT_EQ(Mono(4, 4, 1.234), Mono(4, 4, 0));
    EXPECT_EQ(Mono(4, 4, 0).size(), 9u);
}

TEST(EllipseMask, HugeAnglesAreReducedWithoutOverflow)
{
    // Quotients beyond 32 bits: any size the drawing takes is fine, it must not fail.
    for (double angle : {1e12, -1e15, 1e300}) {
        SxImageBuf img;
        // ASSERT stops the loop before FreeBuffer, so a failing angle never frees an unset buffer.
        ASSERT_EQ(EllipseMaskMono(img, 4, 2, angle, 0, 255), 0u) << angle;
        EXPECT_GE(img.width, 5);
        EXPECT_GE(img.height, 5);
        FreeBuffer(img);
    }
}

TEST(EllipseMask, DestinationFormatAndPadding)
{
    SxImageBuf mono;
    ASSERT_EQ(EllipseMaskMono(mono, 3, 2, 0, 7, 9), 0u);
    EXPECT_EQ(mono.width, 7);
    EXPECT_EQ(mono.height, 5);
    // Row bytes are rounded up to a multiple of four: 7 becomes 8 here, and 9 becomes 12 for RGB
    // below.
    EXPECT_EQ(mono.stride, 8);
    EXPECT_EQ(mono.channels, 1);
    EXPECT_EQ(mono.dataType, eUInt8);
    EXPECT_EQ(mono.colorBitDepth, 8);
    EXPECT_EQ(mono.packing, ePixel);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(mono.data[y * 8 + 7], 7) << y; // padding holds the background
    EXPECT_EQ(mono.data[0], 7);
    // Offset 8 is row 1, column 0, which is foreground because the middle rows of a=3, b=2 are
    // full.
    EXPECT_EQ(mono.data[8], 9);
    FreeBuffer(mono);

    const std::uint8_t bg[3] = {1, 2, 3}, fg[3] = {10, 20, 30};
    SxImageBuf rgb;
    rgb.bayerGrid = eRGGB; // kept from the empty record
    ASSERT_EQ(EllipseMaskRgb(rgb, 1, 1, 0, bg, fg), 0u);
    EXPECT_EQ(rgb.width, 3);
    EXPECT_EQ(rgb.height, 3);
    EXPECT_EQ(rgb.stride, 12);
    EXPECT_EQ(rgb.channels, 3);
    EXPECT_EQ(rgb.bayerGrid, eRGGB);
    const std::vector<std::uint8_t> row0(rgb.data, rgb.data + 9);
    // In row 0 of the radius-1 disc only the centre is foreground; each pixel holds its three
    // channel bytes in order.
    EXPECT_EQ(row0, (std::vector<std::uint8_t>{1, 2, 3, 10, 20, 30, 1, 2, 3}));
    const std::vector<std::uint8_t> row1(rgb.data + 12, rgb.data + 21);
    EXPECT_EQ(row1, (std::vector<std::uint8_t>{10, 20, 30, 10, 20, 30, 10, 20, 30}));
    FreeBuffer(rgb);
}

TEST(EllipseMask, RefusalsAllocateNothing)
{
    const std::uint8_t c[3] = {0, 0, 0};
    zvtest::TestImage held(2, 2, 1, eUInt8);
    SxImageBuf before = held.buf;
    // A record that already holds data is refused with this code and its data pointer and width
    // stay as they were.
    EXPECT_EQ(EllipseMaskMono(held.buf, 3, 2, 0, 0, 255), 0xA0004313u);
    EXPECT_EQ(held.buf.data, before.data);
    EXPECT_EQ(held.buf.width, 2);

    struct Case {
        int a, b;
        double angle;
        unsigned int code;
    } cases[] = {
        {0, 0, 0, 0xA0004314u},
        {-3, 1, 0, 0xA0004314u},
        {3, 0, 0, 0xA0004315u},
        {3, 4, 0, 0xA0004315u},
        {3, 2, std::nan(""), 0xA0004316u},
        {3, 2, INFINITY, 0xA0004316u},
        {3, 2, -INFINITY, 0xA0004316u},
        // The width 2a + 1 does not fit a 32-bit field.
        {1 << 30, 1, 0, 0xA0004314u},
        {2147483647, 2147483647, 1.0, 0xA0004314u},
    };
    for (const Case& k : cases) {
        SxImageBuf img;
        EXPECT_EQ(EllipseMaskMono(img, k.a, k.b, k.angle, 0, 255), k.code) << k.a << " " << k.b;
        EXPECT_EQ(img.data, nullptr);
        // The RGB form refuses with the same codes; the colours play no part in the checks.
        EXPECT_EQ(EllipseMaskRgb(img, k.a, k.b, k.angle, c, c), k.code) << k.a << " " << k.b;
        EXPECT_EQ(img.data, nullptr);
    }
}

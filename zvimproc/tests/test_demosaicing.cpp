/*
 * Tests the Demosaic function and its reusable work buffer. A single 2 x 2 cell checks plane
 * placement, colour order and clamping, and a 4 x 4 mosaic checks bilinear enlargement of each
 * plane against an independent fixed-point model. Other tests confirm that one buffer, from
 * DemosaicAllocBuffer, gives the same bytes as a fresh one across different sources. They also
 * check which infos and rectangles can get a buffer, and that each refused call returns its status
 * and leaves the destination bytes as they were.
 */
#include "resamplingtest.h"

#include "logcapture.h"

#include "zvimproc/operations/demosaicing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>

namespace {

using restest::Alloc;
using restest::At;
using restest::Bytes;
using restest::ErrorLine;
using restest::Positions;
using zv::ScopedBuffer;

// The samples of a 2 x 2 cell by position: top-left, top-right, bottom-left, bottom-right.
using Cell = std::array<std::uint32_t, 4>;

// A single cell gives planes of one pixel each, enlarged to the cell: all four pixels hold
// red, (green1 + green2) >> 1 and blue of the cell, clamped to the colour bit depth.
TEST(Demosaic, OneCellFillsItsFourPixels)
{
    // memory lists the first three stored samples of every output pixel. A fourth channel, when
    // present, must keep its fill.
    struct Case {
        const char* name;
        zv::ExImageDataType type;
        int bits;
        zv::ExBayerGrid grid;
        int channels;
        Cell cell;
        std::array<std::uint32_t, 3> memory; // the first three samples of every pixel
    };
    // In the first case the greens 31 and 40 give (31 + 40) >> 1 = 35.
    const std::vector<Case> cases = {
        // r, g1 / g2, b = 200, 31 / 40, 9: memory order blue, green, red for 8-bit samples.
        {"uint8 RGGB", zv::eUInt8, 8, zv::eRGGB, 3, {200, 31, 40, 9}, {9, 35, 200}},
        {"uint8 BGGR", zv::eUInt8, 8, zv::eBGGR, 4, {9, 31, 40, 200}, {9, 35, 200}},
        {"uint8 GBRG", zv::eUInt8, 8, zv::eGBRG, 3, {31, 9, 200, 40}, {9, 35, 200}},
        {"uint8 GRBG", zv::eUInt8, 8, zv::eGRBG, 4, {31, 200, 9, 40}, {9, 35, 200}},
        // Wider samples in order red, green, blue.
        {"uint16 RGGB", zv::eUInt16, 16, zv::eRGGB, 4, {60000, 1001, 2002, 7}, {60000, 1501, 7}},
        {"uint16 GRBG", zv::eUInt16, 16, zv::eGRBG, 3, {1001, 60000, 7, 2002}, {60000, 1501, 7}},
        // 12 bits: samples above 4095 are clamped before the greens are averaged.
        {"12-bit RGGB",
         zv::eUInt16,
         12,
         zv::eRGGB,
         4,
         {5000, 4095, 4001, 65535},
         {4095, 4048, 4095}},
        {"12-bit in range", zv::eUInt16, 12, zv::eRGGB, 3, {4095, 0, 4095, 3}, {4095, 2047, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedBuffer src, dst;
        Alloc(src, 2, 2, 1, c.type, c.bits);
        src.get().bayerGrid = c.grid;
        // The destination is filled with 0x3C bytes, so any sample the call does not write can be
        // recognised.
        Alloc(dst, 2, 2, c.channels, c.type, c.bits, 0x3C);
        // Cell samples are indexed 2 * y + x, the position order of Cell.
        restest::Fill(src.get(), [&](int x, int y, int) { return c.cell[std::size_t(2 * y + x)]; });
        ASSERT_EQ(zv::Demosaic(src.get(), dst.get(), nullptr), 0u);
        // A 16-bit sample made of two fill bytes reads as 0x3C3C.
        const std::uint64_t untouched = c.type == zv::eUInt8 ? 0x3Cu : 0x3C3Cu;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(At(dst.get(), x, y, k), c.memory[std::size_t(k)]) << x << y << k;
                if (c.channels == 4) {
                    EXPECT_EQ(At(dst.get(), x, y, 3), untouched);
                }
            }
    }
}

// One plane of 2 x 2 enlarged to 4 x 4: outputs 0 and 1 repeat input 0, outputs 2 and 3 are
// (3 in0 + in1) / 4 and (in0 + 3 in1) / 4 in 16.16 fixed point, rows first.
std::array<std::array<std::uint32_t, 4>, 4> Enlarged(const std::array<std::uint32_t, 4>& plane)
{
    // The weights 49152 and 16384 are 0.75 and 0.25 in 16.16. For a = 100 and b = 40000 the third
    // output is (4915200 + 655360000) >> 16 = 10075. Since the weights sum to 65536, 16-bit inputs
    // never overflow 32 bits.
    const auto line = [](std::uint32_t a, std::uint32_t b) {
        return std::array<std::uint32_t, 4>{a, a, (49152u * a + 16384u * b) >> 16,
                                            (16384u * a + 49152u * b) >> 16};
    };
    const auto top = line(plane[0], plane[1]);
    const auto bottom = line(plane[2], plane[3]);
    std::array<std::array<std::uint32_t, 4>, 4> out{};
    // Columns are enlarged from the already enlarged rows, so the vertical pass works on rounded
    // row values, as Demosaic is expected to do.
    for (int x = 0; x < 4; ++x) {
        const auto column = line(top[std::size_t(x)], bottom[std::size_t(x)]);
        for (int y = 0; y < 4; ++y)
            out[std::size_t(y)][std::size_t(x)] = column[std::size_t(y)];
    }
    return out;
}

// The four grids share the same planes, so only the placement of the samples in the mosaic changes
// between rounds.
TEST(Demosaic, PlanesAreInterpolatedToFullSize)
{
    // Planes R, G1, B, G2 of a 4 x 4 mosaic, each 2 x 2, values spread over 16 bits.
    const std::array<std::array<std::uint32_t, 4>, 4> planes = {{{100, 40000, 65535, 3},
                                                                 {500, 9000, 17, 30001},
                                                                 {65000, 0, 1234, 5678},
                                                                 {777, 64001, 2, 40000}}};
    for (zv::ExBayerGrid grid : {zv::eBGGR, zv::eRGGB, zv::eGBRG, zv::eGRBG}) {
        SCOPED_TRACE(testing::Message() << "grid " << grid);
        const std::array<int, 4> at = Positions(grid);
        ScopedBuffer src, dst;
        Alloc(src, 4, 4, 1, zv::eUInt16, 16);
        src.get().bayerGrid = grid;
        Alloc(dst, 4, 4, 3, zv::eUInt16, 16);
        // A pixel's position in its cell picks the plane whose grid position matches. Its cell
        // coordinates then pick the sample inside that 2 x 2 plane.
        restest::Fill(src.get(), [&](int x, int y, int) {
            const int position = 2 * (y % 2) + x % 2;
            const int plane = int(std::find(at.begin(), at.end(), position) - at.begin());
            return planes[std::size_t(plane)][std::size_t(2 * (y / 2) + x / 2)];
        });
        ASSERT_EQ(zv::Demosaic(src.get(), dst.get(), nullptr), 0u);
        const auto r = Enlarged(planes[0]), g1 = Enlarged(planes[1]), b = Enlarged(planes[2]),
                   g2 = Enlarged(planes[3]);
        for (std::size_t y = 0; y < 4; ++y)
            for (std::size_t x = 0; x < 4; ++x) {
                EXPECT_EQ(At(dst.get(), int(x), int(y), 0), r[y][x]);
                // Each green plane is enlarged on its own before the two are averaged.
                EXPECT_EQ(At(dst.get(), int(x), int(y), 1), (g1[y][x] + g2[y][x]) >> 1);
                EXPECT_EQ(At(dst.get(), int(x), int(y), 2), b[y][x]);
            }
    }
}

// A mosaic of `width` x `height` with varied samples below 2^bits.
void Mosaic(ScopedBuffer& img, int width, int height, zv::ExImageDataType type, int bits,
            std::uint32_t seed)
{
    Alloc(img, width, height, 1, type, bits);
    img.get().bayerGrid = zv::eGRBG;
    restest::Fill(img.get(), [&](int x, int y, int) {
        // The grid is always GRBG. The seed changes every sample, so two mosaics with different
        // seeds differ throughout.
        return (std::uint32_t(x) * 2654435761u + std::uint32_t(y) * 40503u + seed) % (1u << bits);
    });
}

TEST(Demosaic, ReusedBufferGivesWhatAFreshOneGives)
{
    struct Case {
        zv::ExImageDataType type;
        int bits;
        QRect rect;
    };
    // The 16-bit case uses a rectangle inside the mosaic, so the buffer is also sized for a
    // rectangle and not only for the whole image.
    for (const Case& c :
         {Case{zv::eUInt8, 8, QRect(0, 0, 18, 12)}, Case{zv::eUInt16, 12, QRect(4, 2, 10, 8)}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        ScopedBuffer first, second;
        Mosaic(first, 18, 12, c.type, c.bits, 1);
        Mosaic(second, 18, 12, c.type, c.bits, 99);
        quiltest::LogCapture log;
        // The buffer is allocated once for the first mosaic and the rectangle, then reused for
        // sources with other content.
        void* buffer = zv::DemosaicAllocBuffer(first.get(), c.rect);
        ASSERT_NE(buffer, nullptr);
        // Returning to the first source after the second shows that nothing left in the buffer
        // changes a later result.
        for (ScopedBuffer* src : {&first, &second, &first}) {
            ScopedBuffer reused, fresh;
            Alloc(reused, c.rect.width(), c.rect.height(), 3, c.type, c.bits);
            Alloc(fresh, c.rect.width(), c.rect.height(), 3, c.type, c.bits);
            ASSERT_EQ(zv::Demosaic(src->get(), c.rect, reused.get(), buffer), 0u);
            ASSERT_EQ(zv::Demosaic(src->get(), c.rect, fresh.get(), nullptr), 0u);
            EXPECT_EQ(Bytes(reused.get()), Bytes(fresh.get()));
        }
        zv::DemosaicFreeBuffer(buffer);
        EXPECT_EQ(log.lines(), QStringList());
    }
}

TEST(Demosaic, WorkBufferNeedsAMonoMosaicAndACellRectangle)
{
    zv::SxImageInfo mono;
    mono.width = 8;
    mono.height = 6;
    mono.channels = 1;
    mono.dataType = zv::eUInt16;
    mono.colorBitDepth = 12;
    mono.bayerGrid = zv::eRGGB;
    struct Case {
        const char* name;
        std::function<void(zv::SxImageInfo&)> change;
        // Whole-image and rectangle forms both refuse bad input with one logged line and a null
        // buffer.
        QRect rect;          // null: the whole-image form
        const char* message; // null: a buffer, no message
    };
    const char* notMono = "Input image must be mono image.";
    const char* roi = "Invalid ROI.";
    // A multispectral grid still gets a buffer, while a grid of none is refused as not mono. An
    // odd width counts as a bad region even in the whole-image form.
    const std::vector<Case> cases = {
        {"whole image", [](auto&) {}, QRect(), nullptr},
        {"rectangle", [](auto&) {}, QRect(2, 2, 4, 4), nullptr},
        {"multispectral grid", [](auto& i) { i.bayerGrid = zv::eMultispectral; }, QRect(), nullptr},
        {"no grid", [](auto& i) { i.bayerGrid = zv::eBayerNone; }, QRect(), notMono},
        {"three channels", [](auto& i) { i.channels = 3; }, QRect(), notMono},
        {"odd width", [](auto& i) { i.width = 7; }, QRect(), roi},
        {"odd height", [](auto&) {}, QRect(0, 0, 8, 5), roi},
        {"past the right edge", [](auto&) {}, QRect(2, 0, 8, 6), roi},
        {"above the top", [](auto&) {}, QRect(0, -2, 8, 4), roi},
        {"empty", [](auto&) {}, QRect(2, 2, 0, 4), roi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zv::SxImageInfo info = mono;
        c.change(info);
        quiltest::LogCapture log;
        void* buffer =
            c.rect.isNull() ? zv::DemosaicAllocBuffer(info) : zv::DemosaicAllocBuffer(info, c.rect);
        EXPECT_EQ(buffer != nullptr, c.message == nullptr);
        EXPECT_EQ(log.lines(), c.message ? QStringList{ErrorLine(c.message)} : QStringList{});
        zv::DemosaicFreeBuffer(buffer);
    }
    // Freeing a null buffer is accepted.
    zv::DemosaicFreeBuffer(nullptr);
}

// Each refusal leaves the destination as it was.
TEST(Demosaic, RefusalsLeaveTheDestination)
{
    struct Case {
        const char* name;
        std::function<void(zv::SxImageBuf& src, QRect& rect, zv::SxImageBuf& dst)> change;
        // The source faults, rectangle faults and destination faults each share a status. A
        // multispectral grid or an unsupported sample type returns 0xA0000000u.
        unsigned int status;
    };
    // Sets both sample types at once with bit depth 0, so only the type itself is refused.
    const auto type = [](zv::ExImageDataType t) {
        return [t](zv::SxImageBuf& s, QRect&, zv::SxImageBuf& d) {
            s.dataType = d.dataType = t;
            s.colorBitDepth = d.colorBitDepth = 0;
        };
    };
    const std::vector<Case> cases = {
        {"source without pixels", [](auto& s, auto&, auto&) { s.data = nullptr; }, 0xA0004313u},
        {"source of three channels", [](auto& s, auto&, auto&) { s.channels = 3; }, 0xA0004313u},
        {"source without grid", [](auto& s, auto&, auto&) { s.bayerGrid = zv::eBayerNone; },
         0xA0004313u},
        {"planar source", [](auto& s, auto&, auto&) { s.packing = zv::ePlanar; }, 0xA0004313u},
        {"rectangle 3 wide", [](auto&, auto& r, auto& d) { r.setWidth(3), d.width = 3; },
         0xA0004314u},
        {"rectangle 5 high", [](auto&, auto& r, auto& d) { r.setHeight(5), d.height = 5; },
         0xA0004314u},
        {"rectangle past the right edge", [](auto&, auto& r, auto&) { r.moveLeft(2); },
         0xA0004314u},
        {"empty rectangle", [](auto&, auto& r, auto& d) { r = QRect(0, 0, 0, 0), d.width = 0; },
         0xA0004314u},
        {"destination of half size",
         [](auto&, auto&, auto& d) {
             d.width /= 2;
             d.height /= 2;
         },
         0xA0004315u},
        {"destination without pixels", [](auto&, auto&, auto& d) { d.data = nullptr; },
         0xA0004315u},
        {"destination of two channels", [](auto&, auto&, auto& d) { d.channels = 2; }, 0xA0004315u},
        {"planar destination", [](auto&, auto&, auto& d) { d.packing = zv::ePlanar; }, 0xA0004315u},
        {"destination of another type", [](auto&, auto&, auto& d) { d.dataType = zv::eInt16; },
         0xA0004315u},
        {"multispectral grid", [](auto& s, auto&, auto&) { s.bayerGrid = zv::eMultispectral; },
         0xA0000000u},
        {"int16", type(zv::eInt16), 0xA0000000u},
        {"float", type(zv::eFloat), 0xA0000000u},
        {"uint32", type(zv::eUInt32), 0xA0000000u},
        {"uint64", type(zv::eUInt64), 0xA0000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for 8-byte samples: the buffers are allocated eight times too wide.
        ScopedBuffer src, dst;
        // 64 one-byte samples cover 8 pixels of 8-byte samples, and 64 x 3 bytes cover 8
        // three-channel 8-byte pixels.
        Alloc(src, 8 * 8, 6, 1, zv::eUInt8, 8, 0x77);
        Alloc(dst, 8 * 8, 6, 3, zv::eUInt8, 8, 0x5A);
        // s and d are copies of the descriptors over the same pixels, so the cases can change
        // fields while the bytes stay in the original buffers.
        zv::SxImageBuf s = src.get();
        zv::SxImageBuf d = dst.get();
        s.width = d.width = 8;
        s.bayerGrid = zv::eRGGB;
        QRect rect(0, 0, 8, 6);
        c.change(s, rect, d);
        // The bytes are read through the unchanged descriptor, so the comparison covers the whole
        // real buffer.
        const std::vector<unsigned char> before = Bytes(dst.get());
        EXPECT_EQ(zv::Demosaic(s, rect, d, nullptr), c.status);
        EXPECT_EQ(Bytes(dst.get()), before);
    }
}

TEST(Demosaic, WorkBufferOfAnotherSizeOrDepthFails)
{
    ScopedBuffer src, dst;
    Mosaic(src, 8, 6, zv::eUInt16, 12, 5);
    Alloc(dst, 8, 6, 3, zv::eUInt16, 12);
    zv::SxImageInfo other = src.get();
    other.colorBitDepth = 16;
    for (void* buffer :
         {zv::DemosaicAllocBuffer(src.get(), QRect(0, 0, 4, 6)), zv::DemosaicAllocBuffer(other)}) {
        ASSERT_NE(buffer, nullptr);
        const std::vector<unsigned char> before = Bytes(dst.get());
        EXPECT_EQ(zv::Demosaic(src.get(), dst.get(), buffer), 0xA0000000u);
        EXPECT_EQ(Bytes(dst.get()), before);
        zv::DemosaicFreeBuffer(buffer);
    }
}

} // namespace

// Writes random images and what the pixel conversions make of them as .npy files into the
// folder given as the only argument, for check_pixel_conversions.py to compare with numpy
// slicing. Every image gets a padded stride, so that row addressing shows.

#include "zvcore/buffers/channels.h"
#include "zvcore/buffers/demosaic.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/mosaic.h"
#include "zvcore/buffers/packing.h"
#include "zvcore/buffers/status.h"

#include "dumptool.h"
#include "zvcore/buffers/transpose.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace zv;

namespace {

// A fixed seed, so every run writes the same arrays.
std::mt19937 g_random(20261214);
std::string g_folder;
quiltest::StepCheck g_check;

struct Image {
    Image(int w, int h, int channels, ExImageDataType type, ExPixelPacking packing = ePixel)
    {
        const int e = DataTypeSampleSize(type);
        // Each row gets 24 bytes of padding past its samples. For example, 37 interleaved pixels
        // of three 8-bit channels give 111 + 24 = 135 bytes per row.
        const int row = w * e * (packing == ePlanar ? 1 : channels);
        g_check(AllocBuffer(buf, w, h, channels, type, row + 24, 0, packing, true,
                            eNoCompression) == eStatusOk,
                "allocation");
    }
    ~Image() { FreeBuffer(buf); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    SxImageBuf buf;
};

void Randomize(SxImageBuf& img)
{
    // dataSize covers the padding, so the gaps between rows are random as well.
    for (std::uint64_t i = 0; i < img.dataSize; ++i)
        img.data[i] = std::uint8_t(g_random());
}

const char* Descr(ExImageDataType type)
{
    // Numpy dtype strings indexed by the numeric value of ExImageDataType, so their order must
    // follow that enum.
    static const char* const kDescr[] = {"",    "|i1", "|u1", "<i2",  "<u2", "<i4",
                                         "<u4", "<f4", "<f8", "<c16", "<i8", "<u8"};
    return kDescr[type];
}

// The samples without padding, shaped (height, width, channels) or (planes, height, width).
void Save(const SxImageBuf& img, const std::string& name)
{
    const bool planar = img.packing == ePlanar;
    const std::string shape =
        planar ? std::to_string(img.channels) + ", " + std::to_string(img.height) + ", " +
                     std::to_string(img.width)
               : std::to_string(img.height) + ", " + std::to_string(img.width) + ", " +
                     std::to_string(img.channels);
    // A Python dict literal in the form the npy header expects, with the shape written as a tuple.
    std::string header = std::string("{'descr': '") + Descr(img.dataType) +
                         "', 'fortran_order': False, 'shape': (" + shape + "), }";
    // The magic (8 bytes), the length (2 bytes) and the header with its newline must total a
    // multiple of 64. For example, a 70-character dict gives (10 + 70) % 64 = 16, so 47 spaces are
    // added and the newline makes 118, for 128 bytes in all.
    header.append(63 - (10 + header.size()) % 64, ' ');
    header += '\n';
    std::ofstream out(g_folder + "/" + name + ".npy", std::ios::binary);
    // The npy magic followed by format version 1.0.
    out.write("\x93NUMPY\x01\x00", 8);
    // Version 1.0 stores the header length as two little-endian bytes.
    const unsigned char length[2] = {std::uint8_t(header.size() & 0xFF),
                                     std::uint8_t(header.size() >> 8)};
    out.write(reinterpret_cast<const char*>(length), 2);
    out << header;
    g_check(quiltest::WriteSamples(out, img), "writing " + name);
}

// The enum's number as text, used in file names.
std::string TypeName(ExImageDataType type) { return std::to_string(int(type)); }

// Interleaved -> planar -> interleaved.
void Packing()
{
    struct Case {
        ExImageDataType type;
        int channels;
    };
    const Case cases[] = {{eUInt8, 2},  {eUInt8, 3},  {eUInt8, 4}, {eUInt16, 3},
                          {eInt16, 2},  {eUInt16, 5}, {eFloat, 4}, {eInt32, 2},
                          {eDouble, 2}, {eUInt64, 4}, {eInt64, 5}};
    for (const Case& c : cases) {
        const std::string name = "pack_" + TypeName(c.type) + "_" + std::to_string(c.channels);
        Image src(37, 23, c.channels, c.type);
        Image planes(37, 23, c.channels, c.type, ePlanar);
        Image back(37, 23, c.channels, c.type);
        Randomize(src.buf);
        g_check(ConvertPackPixelToPlanar(src.buf, planes.buf) == eStatusOk, name);
        // Three channels go back through ConvertPlanarToRGB. Any other count is copied back plane
        // by plane, each logical channel k going to the physical position that
        // ChannelIndexLogicalToPhysical gives for the destination.
        if (c.channels == 3) {
            g_check(ConvertPlanarToRGB(planes.buf, back.buf) == eStatusOk, name);
        } else {
            for (int k = 0; k < c.channels; ++k)
                g_check(CopyChannelPlanarToPixel(planes.buf, k, back.buf,
                                                 ChannelIndexLogicalToPhysical(k, back.buf)) ==
                            eStatusOk,
                        name);
        }
        Save(src.buf, name + "_src");
        Save(planes.buf, name + "_planes");
        Save(back.buf, name + "_back");
    }
}

// Raw mosaic -> R, G1, B, G2 planes -> raw, for every grid.
void Mosaic()
{
    // Walks the grid values from eBGGR to eGRBG, which assumes those enum values are consecutive.
    for (int grid = eBGGR; grid <= eGRBG; ++grid) {
        for (ExImageDataType type : {eUInt8, eUInt16, eDouble}) {
            const std::string name = "raw_" + std::to_string(grid) + "_" + TypeName(type);
            // A 34 x 18 mosaic splits into four 17 x 9 planes, so the planar image is half as wide
            // and half as high.
            Image raw(34, 18, 1, type);
            raw.buf.bayerGrid = ExBayerGrid(grid);
            Image planes(17, 9, 4, type, ePlanar);
            Image back(34, 18, 1, type);
            Randomize(raw.buf);
            g_check(ConvertPackPixelToPlanar(raw.buf, planes.buf) == eStatusOk, name);
            g_check(ConvertPlanarRawToRaw(planes.buf, back.buf, ExBayerGrid(grid)) == eStatusOk,
                    name);
            Save(raw.buf, name + "_src");
            Save(planes.buf, name + "_planes");
            Save(back.buf, name + "_back");
        }
    }
}

// Transpose twice and mirror twice.
void Geometry()
{
    struct Case {
        ExImageDataType type;
        int channels;
        ExPixelPacking packing;
    };
    const Case cases[] = {{eUInt8, 1, ePixel},   {eUInt8, 3, ePixel}, {eUInt16, 1, ePixel},
                          {eUInt16, 3, ePlanar}, {eFloat, 4, ePixel}, {eDouble, 2, ePlanar},
                          {eComplex, 1, ePixel}, {eUInt64, 3, ePixel}};
    for (const Case& c : cases) {
        const std::string name = "geo_" + TypeName(c.type) + "_" + std::to_string(c.channels) +
                                 "_" + std::to_string(int(c.packing));
        // Transposing swaps width and height: the 45 x 71 source becomes 71 x 45, and the second
        // transpose returns to 45 x 71.
        Image src(45, 71, c.channels, c.type, c.packing);
        Image once(71, 45, c.channels, c.type, c.packing);
        Image twice(45, 71, c.channels, c.type, c.packing);
        Randomize(src.buf);
        g_check(Transpose(src.buf, once.buf) == eStatusOk, name);
        g_check(Transpose(once.buf, twice.buf) == eStatusOk, name);
        Save(src.buf, name + "_src");
        Save(once.buf, name + "_t");
        Save(twice.buf, name + "_tt");
        // ReverseColOrder changes src in place, so the mirror saves come after the transpose
        // saves, which need the unmirrored source.
        g_check(ReverseColOrder(src.buf) == eStatusOk, name);
        Save(src.buf, name + "_m");
        g_check(ReverseColOrder(src.buf) == eStatusOk, name);
        Save(src.buf, name + "_mm");
    }
}

// Cell positions and simple demosaicing of a rectangle with odd edges.
void Demosaic()
{
    for (int grid = eBGGR; grid <= eGRBG; ++grid) {
        const std::string name = "demosaic_" + std::to_string(grid);
        // 41 x 29 gives odd edges. Each cell plane below is 20 x 14, the whole 2 x 2 cells, since
        // 41 / 2 and 29 / 2 round down.
        Image raw(41, 29, 1, eUInt16);
        Randomize(raw.buf);
        raw.buf.bayerGrid = ExBayerGrid(grid);
        Save(raw.buf, name + "_src");
        for (int p = 0; p < 4; ++p) {
            Image cell(20, 14, 1, eUInt16);
            // Channel p of the one-channel mosaic selects one of its four cell positions, each
            // saved as its own array.
            g_check(CopyChannel(raw.buf, p, cell.buf, 0) == eStatusOk, name);
            Save(cell.buf, name + "_cell" + std::to_string(p));
        }
        // rect (3, 5, 35, 21): cells from (2, 4), 17 x 10 of them.
        Image colour(17, 10, 3, eUInt16);
        g_check(DemosaicSimple(raw.buf, QRect(3, 5, 35, 21), colour.buf, ExBayerGrid(grid)) ==
                    eStatusOk,
                name);
        Save(colour.buf, name + "_rgb");
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Exits with 2 when the output folder argument is missing, before anything is written.
    if (!quiltest::HasArguments(argc, argv, 1, "<output folder>"))
        return 2;
    g_folder = argv[1];
    Packing();
    Mosaic();
    Geometry();
    Demosaic();
    return g_check.exitCode();
}

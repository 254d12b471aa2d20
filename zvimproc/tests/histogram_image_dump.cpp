// Reads an image and its masks written by check_histogram_image.py, runs the image histogram
// functions that fit its layout and writes their counters back (every plane in turn, 32-bit
// counters), so that the script can compare them with numpy's own counting.
//
// histogram_image_dump <folder> <width> <height> <channels> <bits> <packing> <bayer grid>

#include "zvimproc/histograms/histogram_image.h"

#include "zvcore/buffers/memory.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace zv;

namespace {

bool ReadInto(const std::string& path, SxImageBuf& img)
{
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(img.data), std::streamsize(img.dataSize));
    return bool(in);
}

void WritePlanes(const std::string& path, const CxImageHistogram& h)
{
    std::ofstream out(path, std::ios::binary);
    for (int p = 0; p < h.planes; ++p)
        out.write(reinterpret_cast<const char*>(h.data[p]),
                  std::streamsize(std::size_t(h.levels) * sizeof(std::uint32_t)));
}

int Fail(const char* step, unsigned int status)
{
    std::fprintf(stderr, "%s failed: 0x%08X\n", step, status);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: histogram_image_dump folder w h channels bits packing grid\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]), channels = std::atoi(argv[4]);
    const int bits = std::atoi(argv[5]);
    const auto packing = ExPixelPacking(std::atoi(argv[6]));
    const auto grid = ExBayerGrid(std::atoi(argv[7]));
    const ExImageDataType type = bits <= 8 ? eUInt8 : eUInt16;
    const int e = bits <= 8 ? 1 : 2;
    const int stride = packing == ePlanar ? w * e : w * channels * e; // rows as numpy packs them

    SxImageBuf img, mask, colours;
    if (AllocBuffer(img, w, h, channels, type, stride, bits, packing, false, eNoCompression) ||
        AllocBuffer(mask, w, h, 1, eUInt8, w, 8, ePixel, false, eNoCompression) ||
        AllocBuffer(colours, w, h, 3, eUInt8, w, 8, ePlanar, false, eNoCompression))
        return 3;
    img.bayerGrid = grid;
    if (!ReadInto(dir + "/image.raw", img) || !ReadInto(dir + "/mask.raw", mask) ||
        !ReadInto(dir + "/colours.raw", colours))
        return 4;
    const std::string out = dir + "/";
    const int levels = 1 << bits;

    CxImageHistogram whole;
    whole.init(channels, levels, 0);
    if (unsigned int s = Histogram(img, whole))
        return Fail("whole", s);
    WritePlanes(out + "whole.out", whole);

    if (packing == ePixel) {
        CxImageHistogram ex;
        if (unsigned int s = HistogramEx(img, ex))
            return Fail("display", s);
        WritePlanes(out + "ex.out", ex);
    }

    if (channels == 3 || channels == 4) {
        CxImageHistogram all, masked, perColour;
        all.init(4, levels, 0);
        masked.init(4, levels, 0);
        perColour.init(4, levels, 0);
        if (unsigned int s = HistogramRGBGrayFromRGB(img, all))
            return Fail("colour grey", s);
        if (unsigned int s = HistogramRGBGrayFromRGBMasked(img, masked, mask))
            return Fail("colour grey masked", s);
        if (unsigned int s = HistogramRGBGrayFromRGBMasked(img, colours, perColour))
            return Fail("colour grey per colour", s);
        WritePlanes(out + "rgbgray.out", all);
        WritePlanes(out + "rgbgray_masked.out", masked);
        WritePlanes(out + "percolour.out", perColour);
    }

    if (channels == 4) {
        CxImageHistogram grey;
        grey.init(2, levels, 0);
        if (unsigned int s = HistogramGrayFromRGB(img, grey, 1))
            return Fail("grey", s);
        WritePlanes(out + "grey.out", grey);
    }

    if (channels == 4 && packing == ePlanar) {
        CxImageHistogram raw, rawMasked;
        raw.init(4, levels, 0);
        rawMasked.init(4, levels, 0);
        if (unsigned int s = HistogramRGBGrayFromRawPlanar(img, raw))
            return Fail("raw", s);
        if (unsigned int s = HistogramRGBGrayFromRawPlanarMasked(img, mask, rawMasked))
            return Fail("raw masked", s);
        WritePlanes(out + "raw.out", raw);
        WritePlanes(out + "raw_masked.out", rawMasked);
    }

    FreeBuffer(img);
    FreeBuffer(mask);
    FreeBuffer(colours);
    return 0;
}

// Reads an image and its masks written by check_histogram_image.py, runs the image histogram
// functions that fit its layout and writes their counters back (every plane in turn, 32-bit
// counters), so that the script can compare them with numpy's own counting.
//
// histogram_image_dump <folder> <width> <height> <channels> <bits> <packing> <bayer grid>

#include "zvimproc/histograms/histogram_image.h"

#include "dumptool.h"

#include "zvcore/buffers/scopedbuffer.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace zv;
using quiltest::Fail;
using quiltest::ReadInto;

namespace {

// WritePlanes writes every plane back to back, levels uint32 counters each, in native byte order
// with no header.
void WritePlanes(const std::string& path, const CxImageHistogram& h)
{
    std::ofstream out(path, std::ios::binary);
    for (int p = 0; p < h.planes; ++p)
        out.write(reinterpret_cast<const char*>(h.data[p]),
                  std::streamsize(std::size_t(h.levels) * sizeof(std::uint32_t)));
}

} // namespace

int main(int argc, char** argv)
{
    // The folder plus six numbers are required; with fewer the tool returns 2 before any
    // allocation.
    if (!quiltest::HasArguments(argc, argv, 7, "folder w h channels bits packing grid"))
        return 2;
    const std::string dir = argv[1];
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]), channels = std::atoi(argv[4]);
    const int bits = std::atoi(argv[5]);
    const auto packing = ExPixelPacking(std::atoi(argv[6]));
    const auto grid = ExBayerGrid(std::atoi(argv[7]));
    const ExImageDataType type = quiltest::SampleTypeForBits(bits);

    ScopedBuffer images[3]; // freed on every way out
    SxImageBuf &img = images[0].buf, &mask = images[1].buf, &colours = images[2].buf;
    // colours is a planar three-channel 8-bit image, read from its own file, that serves the
    // per-colour call.
    if (quiltest::AllocPacked(img, w, h, channels, type, bits, packing) ||
        quiltest::AllocPacked(mask, w, h, 1, eUInt8, 8) ||
        quiltest::AllocPacked(colours, w, h, 3, eUInt8, 8, ePlanar))
        return 3;
    // The Bayer grid is set on the buffer's description before reading; the read fills only pixel
    // memory.
    img.bayerGrid = grid;
    if (!ReadInto(dir + "/image.raw", img) || !ReadInto(dir + "/mask.raw", mask) ||
        !ReadInto(dir + "/colours.raw", colours))
        return 4;
    const std::string out = dir + "/";
    const int levels = 1 << bits;

    CxImageHistogram whole;
    // One plane per channel.
    whole.init(channels, levels, 0);
    if (unsigned int s = Histogram(img, whole))
        return Fail("whole", s);
    WritePlanes(out + "whole.out", whole);

    // ex is passed without init, so its plane count and size are whatever HistogramEx sets; this
    // call runs only for interleaved packing.
    if (packing == ePixel) {
        CxImageHistogram ex;
        if (unsigned int s = HistogramEx(img, ex))
            return Fail("display", s);
        WritePlanes(out + "ex.out", ex);
    }

    // The colour-and-grey calls run for three or four channels, each into four planes.
    if (channels == 3 || channels == 4) {
        CxImageHistogram all, masked, perColour;
        all.init(4, levels, 0);
        masked.init(4, levels, 0);
        perColour.init(4, levels, 0);
        if (unsigned int s = HistogramRGBGrayFromRGB(img, all))
            return Fail("colour grey", s);
        if (unsigned int s = HistogramRGBGrayFromRGBMasked(img, masked, mask))
            return Fail("colour grey masked", s);
        // Here the planar colour image goes in the second argument and the histogram in the third,
        // unlike the masked call above.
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

    // The raw forms run only for four planar channels.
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

    // Exit 0 is reached only when every call that ran succeeded and its file was written.
    return 0;
}

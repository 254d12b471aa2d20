// Reads an image pair and a mask written by check_histograms.py, runs the histogram
// functions over them and writes their counters back, so that the script can compare them
// with numpy's own counting.
//
// histogram_dump <folder> <width> <height> <channels> <bits> <packing>
//                <rect x> <rect y> <rect width> <rect height> <channel> <row> <column>

#include "zvimproc/histograms/histogram_joint.h"
#include "zvimproc/histograms/histogram_line.h"
#include "zvimproc/histograms/histogram_masked.h"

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

// Write dumps the vector's raw bytes in native byte order with no header, so the reader must
// already know the element type; the file's length divided by sizeof(T) gives the count.
template <class T> void Write(const std::string& path, const std::vector<T>& values)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()),
              std::streamsize(values.size() * sizeof(T)));
}

// AllPlanes joins the planes in order, each levels counters long; for example 3 planes of 256
// levels give 768 counters, plane 1 starting at index 256.
std::vector<std::uint32_t> AllPlanes(const CxImageHistogram& h)
{
    std::vector<std::uint32_t> v;
    for (int p = 0; p < h.planes; ++p)
        v.insert(v.end(), h.data[p], h.data[p] + h.levels);
    return v;
}

// (plane, row, column, count) of every stored entry.
std::vector<std::int32_t> Items(CxImageHistogramSparse2D& h)
{
    std::vector<std::int32_t> v;
    for (int p = 0; p < h.planes(); ++p) {
        QList<CxImageHistogramSparse2D::Item> items;
        // items fills the list for plane p, and each entry becomes four int32 values; a file of
        // 160 bytes therefore holds 10 entries.
        h.items(p, items);
        for (const auto& item : items)
            v.insert(v.end(), {p, item.row, item.col, item.value});
    }
    return v;
}

} // namespace

int main(int argc, char** argv)
{
    // The folder plus twelve numbers are required; with fewer the tool stops with 2 before
    // allocating anything.
    if (!quiltest::HasArguments(argc, argv, 13,
                                "folder w h channels bits packing x y rw rh channel row column"))
        return 2;
    const std::string dir = argv[1];
    int a[12];
    // atoi turns text that is not a number into 0, so a bad argument becomes a zero value rather
    // than an error.
    for (int i = 0; i < 12; ++i)
        a[i] = std::atoi(argv[i + 2]);
    const int w = a[0], h = a[1], channels = a[2], bits = a[3];
    const auto packing = ExPixelPacking(a[4]);
    const QRect rect(a[5], a[6], a[7], a[8]);
    const int channel = a[9], row = a[10], column = a[11];
    const ExImageDataType type = quiltest::SampleTypeForBits(bits);

    ScopedBuffer images[3]; // freed on every way out
    SxImageBuf &first = images[0].buf, &second = images[1].buf, &mask = images[2].buf;
    // Exit codes tell the script where it stopped: 3 when allocation fails, 4 when a file holds
    // too few bytes, Fail's result when a histogram call refuses. The mask is one-channel 8-bit
    // whatever the image is.
    if (quiltest::AllocPacked(first, w, h, channels, type, bits, packing) ||
        quiltest::AllocPacked(second, w, h, channels, type, bits, packing) ||
        quiltest::AllocPacked(mask, w, h, 1, eUInt8, 8))
        return 3;
    if (!ReadInto(dir + "/first.raw", first) || !ReadInto(dir + "/second.raw", second) ||
        !ReadInto(dir + "/mask.raw", mask))
        return 4;

    // For example, 12 bits give 4096 counters per plane.
    const int levels = 1 << bits;
    CxImageHistogram hist;
    hist.init(channels, levels, 4);
    if (unsigned int s = HistogramMasked(first, mask, hist))
        return Fail("masked", s);
    Write(dir + "/masked.out", AllPlanes(hist));

    CxImageHistogram one;
    one.init(2, levels, 0);
    int count = 0;
    // The result lands in plane 1 of the two-plane histogram (the argument 1), and only that plane
    // is dumped.
    if (unsigned int s = HistogramMasked(first, mask, rect, channel, one, 1, count))
        return Fail("rectangle", s);
    // rect.out begins with the count the call reported, followed by the levels counters of plane
    // 1.
    std::vector<std::uint32_t> rectOut{std::uint32_t(count)};
    rectOut.insert(rectOut.end(), one.data[1], one.data[1] + levels);
    Write(dir + "/rect.out", rectOut);

    // The same hist object is passed again to the row and column calls.
    if (unsigned int s = RowHistogramMasked(first, mask, row, hist))
        return Fail("row", s);
    Write(dir + "/row.out", AllPlanes(hist));
    if (unsigned int s = ColHistogramMasked(first, mask, column, hist))
        return Fail("column", s);
    Write(dir + "/col.out", AllPlanes(hist));

    CxImageHistogramSparse2D joint(channels, levels);
    if (unsigned int s = HistogramMasked2D(first, second, mask, joint))
        return Fail("joint", s);
    Write(dir + "/joint.out", Items(joint));

    CxImageHistogramSparse2D pair(1, levels);
    // Each channel is paired with its mirror in the second image: with 3 channels and channel 0,
    // channel 2 of the second image.
    if (unsigned int s = Histogram2D(first, channel, second, channels - 1 - channel, pair))
        return Fail("pair", s);
    Write(dir + "/pair.out", Items(pair));

    // The dense form runs only at 8 bits or fewer; its dump holds levels by levels counters, row v
    // for first-image value v.
    if (bits <= 8) {
        CxImageHistogram2D dense;
        dense.init(1, levels);
        if (unsigned int s = HistogramMasked2D(first, channel, second, channel, mask, dense))
            return Fail("dense", s);
        std::vector<std::int32_t> counters;
        for (int v = 0; v < levels; ++v)
            counters.insert(counters.end(), dense[0][v], dense[0][v] + levels);
        Write(dir + "/dense.out", counters);
    }

    return 0;
}

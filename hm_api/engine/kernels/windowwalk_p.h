#pragma once

// The serpentine walk of the window-based calculators (rectangle and ellipse). The output
// rectangle is visited row by row in alternating directions, so that the window moves by
// one pixel right, left or down at every step and its histogram changes only by the samples
// at the window's edges. A window is described by offsets from its centre pixel: all of its
// points, and for each step the points that leave and enter it.
//
// Two forms of the walk share the order of the pixels:
// - the plain walk, on one thread, brings the window from the previous selected pixel to
//   the next one and counts it afresh after a pixel outside the input mask; the calculator
//   counts with the image histogram functions;
// - the band walk counts the first window of a band of output rows fully and then moves the
//   window at every pixel, also across pixels outside the input mask, applying the leaving
//   and entering samples to occupied counters. Bands are independent, so they run on all
//   threads, and each window's counters equal a fresh count of that window.

#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/engine/kernels/entropykernels_p.h"
#include "hm_api/engine/kernels/occupiedcounts_p.h"
#include "hm_api/engine/kernels/planarsample_p.h"

#include "zvcore/buffers/imagebuf.h"

#include <QList>
#include <QPoint>
#include <QRect>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace hm::detail {

// The input planes whose samples make up the window histogram.
inline std::vector<int> WindowPlanes(GainKind kind, int channel)
{
    return IsGreen(kind) ? std::vector<int>{1, 3} : std::vector<int>{channel};
}

// What a gain step reads fits: the channel or the greens exist in the images it needs, the
// mask covers the first image and the output plane exists. The histogram functions would
// refuse the same, but the fast steps read the buffers directly.
inline bool WindowInputsFit(const InputData* input, const OutputData* output, GainKind kind,
                            int channel, int outputPlane)
{
    if (!input || !output || input->images().isEmpty() || outputPlane < 0 ||
        outputPlane >= output->image().channels || channel < 0)
        return false;
    const zv::SxImageBuf& first = input->images().first();
    const zv::SxImageBuf& mask = input->mask();
    const int lastPlane = IsGreen(kind) ? 3 : channel;
    if (lastPlane >= first.channels || !mask.data || mask.channels != 1 ||
        mask.dataType != zv::eUInt8 || mask.width != first.width || mask.height != first.height)
        return false;
    if (!IsPair(kind))
        return true;
    if (input->images().size() < 2)
        return false;
    const zv::SxImageBuf& second = input->images().at(1);
    return second.data && lastPlane < second.channels && second.width == first.width &&
           second.height == first.height && second.dataType == first.dataType;
}

// The centre pixel of a gain: the samples that the gain changes (v; a, b; g1, g3; a1, a3,
// b1, b3) and the values that its combination key appends to the counters (v; a, b; the
// greens in ascending order, of the first image, then of the second).
struct Centre {
    unsigned values[4] = {};
    unsigned key[4] = {};
    int keyCount = 0;
};

template <class T> Centre CentreAt(GainKind kind, const InputData& input, int channel, int x, int y)
{
    const zv::SxImageBuf& first = input.images().first();
    Centre c;
    switch (kind) {
    case GainKind::Removal:
        c.values[0] = c.key[0] = PlanarSample<T>(first, channel, x, y);
        c.keyCount = 1;
        break;
    case GainKind::Replacement:
        c.values[0] = c.key[0] = PlanarSample<T>(first, channel, x, y);
        c.values[1] = c.key[1] = PlanarSample<T>(input.images().at(1), channel, x, y);
        c.keyCount = 2;
        break;
    case GainKind::GreenReplacement:
        c.values[2] = PlanarSample<T>(input.images().at(1), 1, x, y);
        c.values[3] = PlanarSample<T>(input.images().at(1), 3, x, y);
        c.key[2] = std::min(c.values[2], c.values[3]);
        c.key[3] = std::max(c.values[2], c.values[3]);
        c.keyCount = 2;
        [[fallthrough]];
    case GainKind::GreenRemoval:
        c.values[0] = PlanarSample<T>(first, 1, x, y);
        c.values[1] = PlanarSample<T>(first, 3, x, y);
        c.key[0] = std::min(c.values[0], c.values[1]);
        c.key[1] = std::max(c.values[0], c.values[1]);
        c.keyCount += 2;
        break;
    }
    return c;
}

// How the window reached the current pixel.
enum class Move { Full, Right, Left, Down };

// Mask coordinates (column, row) of the ends of the runs of a window image (a non-zero byte
// is part of the window): the first and last pixel of every run in a row, the first and
// last pixel of every run in a column. Rows are scanned from row 0, columns from column 0.
struct EdgePoints {
    QList<QPoint> left;
    QList<QPoint> right;
    QList<QPoint> top;
    QList<QPoint> bottom;
};

inline EdgePoints FindEdgePoints(const zv::SxImageBuf& window)
{
    EdgePoints e;
    const auto on = [&window](int x, int y) {
        return x >= 0 && y >= 0 && x < window.width && y < window.height &&
               window.data[std::size_t(y) * std::size_t(window.stride) + std::size_t(x)] != 0;
    };
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x)
            if (on(x, y)) {
                if (!on(x - 1, y))
                    e.left.append(QPoint(x, y));
                if (!on(x + 1, y))
                    e.right.append(QPoint(x, y));
            }
    for (int x = 0; x < window.width; ++x)
        for (int y = 0; y < window.height; ++y)
            if (on(x, y)) {
                if (!on(x, y - 1))
                    e.top.append(QPoint(x, y));
                if (!on(x, y + 1))
                    e.bottom.append(QPoint(x, y));
            }
    return e;
}

// A window as offsets from its centre pixel. For a step, the leaving points are those of
// the previous window, expressed from the new centre.
struct WindowOffsets {
    std::vector<QPoint> all;
    std::vector<QPoint> leaving[3]; // Right, Left, Down
    std::vector<QPoint> entering[3];
};

// The offsets of a window whose points, given in window coordinates, are `points`, with
// edges `e` and centre (cx, cy). A step right loses the left ends of the rows of the
// previous window and gains the right ends of the new one; left and down alike.
inline WindowOffsets OffsetsOf(const std::vector<QPoint>& points, const EdgePoints& e, int cx,
                               int cy)
{
    WindowOffsets w;
    const QPoint centre(cx, cy);
    const auto shifted = [&centre](const QList<QPoint>& list, QPoint by) {
        std::vector<QPoint> out;
        out.reserve(std::size_t(list.size()));
        for (const QPoint& p : list)
            out.push_back(p - centre + by);
        return out;
    };
    w.all.reserve(points.size());
    for (const QPoint& p : points)
        w.all.push_back(p - centre);
    w.leaving[0] = shifted(e.left, QPoint(-1, 0));
    w.entering[0] = shifted(e.right, QPoint(0, 0));
    w.leaving[1] = shifted(e.right, QPoint(1, 0));
    w.entering[1] = shifted(e.left, QPoint(0, 0));
    w.leaving[2] = shifted(e.top, QPoint(0, -1));
    w.entering[2] = shifted(e.bottom, QPoint(0, 0));
    return w;
}

// The offsets of a window image (a non-zero byte is part of it) centred on its middle pixel.
inline WindowOffsets OffsetsOfWindowImage(const zv::SxImageBuf& window, const EdgePoints& e)
{
    std::vector<QPoint> points;
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x)
            if (window.data[std::size_t(y) * std::size_t(window.stride) + std::size_t(x)] != 0)
                points.emplace_back(x, y);
    return OffsetsOf(points, e, window.width / 2, window.height / 2);
}

// The full rectangle of (2 hw + 1) x (2 hh + 1) pixels: its runs are its rows and columns.
inline WindowOffsets RectangleOffsets(int hw, int hh)
{
    EdgePoints e;
    std::vector<QPoint> points;
    for (int y = 0; y <= 2 * hh; ++y) {
        e.left.append(QPoint(0, y));
        e.right.append(QPoint(2 * hw, y));
        for (int x = 0; x <= 2 * hw; ++x)
            points.emplace_back(x, y);
    }
    for (int x = 0; x <= 2 * hw; ++x) {
        e.top.append(QPoint(x, 0));
        e.bottom.append(QPoint(x, 2 * hh));
    }
    return OffsetsOf(points, e, hw, hh);
}

// Where the pixel at (x, y) of a walk along `rect` goes: serpentine rows, even rows (counted
// from the rectangle's top) left to right, odd rows right to left.
inline int WalkX(const QRect& rect, int row, int i)
{
    return row % 2 == 0 ? rect.left() + i : rect.right() - i;
}

// Sample (x, y) of output plane p, output coordinates.
inline void PutGain(zv::SxImageBuf& out, int plane, int x, int y, double gain)
{
    unsigned char* row =
        out.data +
        (std::size_t(plane) * std::size_t(out.height) + std::size_t(y)) * std::size_t(out.stride);
    std::memcpy(row + std::size_t(x) * sizeof(double), &gain, sizeof(double));
}

// The plain walk over `rect` (input coordinates) on the calling thread. At each selected
// pixel update(move, x, y) brings the window there (Full: count it afresh) and returns false
// on a failed count; gain(x, y) then gives the pixel's gain. Pixels outside the mask get 0.0
// and are no previous pixel. cancelled() is asked after each row.
template <class Update, class Gain, class Cancelled>
bool PlainWalk(const QRect& rect, const zv::SxImageBuf& mask, zv::SxImageBuf& out, int plane,
               Update&& update, Gain&& gain, Cancelled&& cancelled)
{
    int px = -1;
    int py = -1;
    for (int r = 0; r < rect.height(); ++r) {
        const int y = rect.top() + r;
        for (int i = 0; i < rect.width(); ++i) {
            const int x = WalkX(rect, r, i);
            if (mask.data[std::size_t(y) * std::size_t(mask.stride) + std::size_t(x)] == 0) {
                PutGain(out, plane, x - rect.left(), r, 0.0);
                continue;
            }
            Move move = Move::Full;
            if (y == py && x == px + 1)
                move = Move::Right;
            else if (y == py && x == px - 1)
                move = Move::Left;
            else if (x == px && y == py + 1)
                move = Move::Down;
            if (!update(move, x, y))
                return false;
            PutGain(out, plane, x - rect.left(), r, gain(x, y));
            px = x;
            py = y;
        }
        if (cancelled())
            return false;
    }
    return true;
}

// Byte distances of a window's offsets in an image of `stride` bytes per row and `sample`
// bytes per sample, and in the mask.
struct WindowDeltas {
    struct Delta {
        std::ptrdiff_t sample;
        std::ptrdiff_t mask;
    };
    std::vector<Delta> all;
    std::vector<Delta> leaving[3];
    std::vector<Delta> entering[3];

    WindowDeltas(const WindowOffsets& w, int stride, int sample, int maskStride)
    {
        const auto convert = [&](const std::vector<QPoint>& points) {
            std::vector<Delta> d;
            d.reserve(points.size());
            for (const QPoint& p : points)
                d.push_back({std::ptrdiff_t(p.y()) * stride + std::ptrdiff_t(p.x()) * sample,
                             std::ptrdiff_t(p.y()) * maskStride + p.x()});
            return d;
        };
        all = convert(w.all);
        for (int i = 0; i < 3; ++i) {
            leaving[i] = convert(w.leaving[i]);
            entering[i] = convert(w.entering[i]);
        }
    }
};

// The rows of the input that a band walk reads, copied with row strides of an odd number of
// cache lines: in an image whose rows lie 2048 or 4096 bytes apart, the samples of one window
// column would all fall into the same few sets of the first-level cache.
struct BandLayout {
    std::ptrdiff_t stride = 0;     // bytes per copied row of samples
    std::ptrdiff_t maskStride = 0; // bytes per copied row of the mask
    int above = 0;                 // rows the window's points reach above the centre
    int below = 0;                 // and below it
    int sampleBytes = 1;
    // The mask selects every pixel of the image: it is neither copied nor read.
    bool allSelected = false;
};

inline std::ptrdiff_t PaddedStride(std::size_t bytes)
{
    std::size_t lines = (bytes + 63) / 64;
    if (lines % 2 == 0)
        ++lines;
    return std::ptrdiff_t(lines * 64);
}

// Every mask byte over the image's width and height is non-zero; false also for a mask that
// is not one byte a pixel or smaller than the image.
inline bool MaskSelectsAll(const zv::SxImageBuf& mask, int width, int height)
{
    if (!mask.data || mask.channels != 1 || mask.dataType != zv::eUInt8 || mask.width < width ||
        mask.height < height)
        return false;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = mask.data + std::size_t(y) * std::size_t(mask.stride);
        if (std::memchr(row, 0, std::size_t(width)))
            return false;
    }
    return true;
}

inline BandLayout MakeBandLayout(const WindowOffsets& w, const zv::SxImageBuf& img, int sampleBytes,
                                 bool allSelected)
{
    BandLayout b;
    b.sampleBytes = sampleBytes;
    b.stride = PaddedStride(std::size_t(img.width) * std::size_t(sampleBytes));
    b.maskStride = PaddedStride(std::size_t(img.width));
    b.allSelected = allSelected;
    const auto reach = [&b](const std::vector<QPoint>& points) {
        for (const QPoint& p : points) {
            b.above = std::max(b.above, -p.y());
            b.below = std::max(b.below, p.y());
        }
    };
    reach(w.all);
    for (int i = 0; i < 3; ++i) {
        reach(w.leaving[i]);
        reach(w.entering[i]);
    }
    return b;
}

// A thread's copy of a band's rows: the planes one after the other, then the mask.
struct BandRows {
    std::vector<unsigned char> samples;
    std::vector<unsigned char> mask;
    std::ptrdiff_t planeBytes = 0;
    int top = 0; // image row of the first copied row
};

// What a thread of the band walk keeps between its bands: the window's counters and the copy.
template <class Counts> struct WalkScratch {
    Counts counts;
    BandRows band;
};

// Copies the rows of `planes` of img (and of the mask) that output rows [first, last) of rect
// read. The vectors grow as needed and throw std::bad_alloc when they cannot.
inline void CopyBand(const BandLayout& layout, const zv::SxImageBuf& img,
                     const zv::SxImageBuf& mask, const std::vector<int>& planes, const QRect& rect,
                     int first, int last, BandRows& band)
{
    band.top = std::max(0, rect.top() + first - layout.above);
    const int bottom = std::min(img.height, rect.top() + last + layout.below);
    const std::size_t rows = std::size_t(std::max(0, bottom - band.top));
    band.planeBytes = std::ptrdiff_t(rows) * layout.stride;
    band.samples.resize(planes.size() * std::size_t(band.planeBytes));
    const std::size_t rowBytes = std::size_t(img.width) * std::size_t(layout.sampleBytes);
    unsigned char* to = band.samples.data();
    for (const int p : planes)
        for (std::size_t r = 0; r < rows; ++r, to += layout.stride)
            std::memcpy(to,
                        img.data +
                            (std::size_t(p) * std::size_t(img.height) + std::size_t(band.top) + r) *
                                std::size_t(img.stride),
                        rowBytes);
    if (layout.allSelected)
        return;
    band.mask.resize(rows * std::size_t(layout.maskStride));
    for (std::size_t r = 0; r < rows; ++r)
        std::memcpy(band.mask.data() + r * std::size_t(layout.maskStride),
                    mask.data + (std::size_t(band.top) + r) * std::size_t(mask.stride),
                    std::size_t(img.width));
}

// The band walk over output rows [first, last) of `rect`, reading a band copied by CopyBand
// with `deltas` made for the layout's strides. The window's counters h (zeroed here first)
// hold the samples of Planes planes (one, or the two greens) at the selected window pixels;
// n counts the selected pixels. gain(h, n, x, y) gives the gain of a selected pixel (image
// coordinates) and must leave h as it found it. Pixels outside the mask get 0.0. cancelled()
// is asked after each row.
template <class T, int Planes, bool AllSelected, class Counts, class Gain, class Cancelled>
bool WalkBand(const WindowDeltas& deltas, const BandLayout& layout, const BandRows& band,
              const QRect& rect, zv::SxImageBuf& out, int outPlane, int first, int last, Counts& h,
              Gain&& gain, Cancelled&& cancelled)
{
    h.clear();
    qint32 n = AllSelected ? qint32(deltas.all.size()) : 0;
    const std::ptrdiff_t planeBytes = band.planeBytes;
    const auto apply = [&](const std::vector<WindowDeltas::Delta>& list, const unsigned char* s0,
                           const unsigned char* m0, auto entering) {
        constexpr bool kEntering = decltype(entering)::value;
        for (const WindowDeltas::Delta& d : list) {
            if constexpr (!AllSelected) {
                if (m0[d.mask] == 0)
                    continue;
                n += kEntering ? 1 : -1;
            }
            for (int p = 0; p < Planes; ++p) {
                T v;
                std::memcpy(&v, s0 + p * planeBytes + d.sample, sizeof(T));
                if constexpr (kEntering)
                    h.add(unsigned(v));
                else
                    h.remove(unsigned(v));
            }
        }
    };
    const std::true_type in;
    const std::false_type out_;

    for (int r = first; r < last; ++r) {
        const int y = rect.top() + r;
        const std::ptrdiff_t row = y - band.top;
        const unsigned char* samples = band.samples.data() + row * layout.stride;
        const unsigned char* maskRow =
            AllSelected ? nullptr : band.mask.data() + row * layout.maskStride;
        for (int i = 0; i < rect.width(); ++i) {
            const int x = WalkX(rect, r, i);
            const unsigned char* s0 = samples + std::ptrdiff_t(x) * std::ptrdiff_t(sizeof(T));
            const unsigned char* m0 = AllSelected ? nullptr : maskRow + x;
            if (r == first && i == 0) {
                apply(deltas.all, s0, m0, in);
            } else {
                // Right along even rows, left along odd ones, down at a row's end.
                const int step = i == 0 ? 2 : (r % 2 == 0 ? 0 : 1);
                apply(deltas.leaving[step], s0, m0, out_);
                apply(deltas.entering[step], s0, m0, in);
            }
            const bool selected = AllSelected || *m0 != 0;
            PutGain(out, outPlane, x - rect.left(), r, selected ? gain(h, n, x, y) : 0.0);
        }
        if (cancelled())
            return false;
    }
    return true;
}

} // namespace hm::detail

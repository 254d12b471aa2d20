#pragma once

// Private to the buffer operations of zvcore (buffers/, core/image/image.cpp) and of zvimproc
// (through histograms/improcframe_p.h); no other library, plug-in or program includes it.
//
// The frame every buffer operation is built on: argument helpers, 64-bit addressing,
// dispatch by data type or sample size, and sample- and channel-wise workers over the row
// loops of zvcore/core/services/parallel.h. An operation checks its arguments in its own
// order, then hands a per-sample or per-row kernel to these templates; the kernel is the only
// code an operation writes itself. Operations answer with status codes; the few whose failure
// must also be logged (the whole-buffer CopyBuffer, the sparse matrix) include
// zvcore/core/log/log.h themselves.

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/buffers/imagebuf_p.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/services/parallel.h"

#include <QRect>

#include <complex>
#include <cstdint>
#include <cstring>

namespace zv::frame {

// ---- Arguments --------------------------------------------------------------------------

inline bool HasData(const SxImageBuf& img) { return img.data != nullptr; }

inline bool IsInterleavedOrPlanar(const SxImageInfo& img)
{
    return img.packing == ePixel || img.packing == ePlanar;
}

// A rectangle inside an image. The operations agree on rectangles of positive size, which
// must lie wholly within the image; they differ in which empty ones (a side of 0 or less) they
// let through. The rule below and its strict form are the common one; a check that lets other
// empty rectangles through says how it differs.

// An empty rectangle is inside every image; any other must lie wholly within it.
inline bool RectInside(const QRect& rect, const SxImageInfo& img)
{
    if (rect.isEmpty())
        return true;
    return rect.left() >= 0 && rect.top() >= 0 &&
           std::int64_t(rect.left()) + rect.width() <= img.width &&
           std::int64_t(rect.top()) + rect.height() <= img.height;
}

// Strict containment: a non-empty rectangle inside the image.
inline bool RectContained(const QRect& rect, const SxImageInfo& img)
{
    return !rect.isEmpty() && RectInside(rect, img);
}

// Clipping the rectangle to the image leaves its size. Unlike RectInside, a null rectangle
// passes wherever it lies, one with a negative side never, and one with a single side of 0
// only where it runs between two columns (rows) of the image, its other side inside.
inline bool RectUnclipped(const QRect& rect, const SxImageInfo& img)
{
    return rect.intersected(QRect(0, 0, img.width, img.height)).size() == rect.size();
}

// ---- Addressing ---------------------------------------------------------------------------

// Unaligned-safe sample access: strides need not be multiples of the sample size.
template <class T> inline T Load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T> inline void Store(unsigned char* p, T v) { std::memcpy(p, &v, sizeof(T)); }

inline unsigned char* PlaneData(const SxImageBuf& img, int plane)
{
    return img.data + std::int64_t(plane) * img.height * img.stride;
}

inline unsigned char* RowData(const SxImageBuf& img, int y, int plane = 0)
{
    return PlaneData(img, plane) + std::int64_t(y) * img.stride;
}

// Rows of samples: a whole interleaved image, or one plane of a planar image.
struct SampleRows {
    unsigned char* data = nullptr;
    std::int64_t stride = 0;
    int rows = 0;
    std::int64_t samplesPerRow = 0;

    unsigned char* row(int y) const { return data + std::int64_t(y) * stride; }
};

// An interleaved image is one grid of samples, a planar image one grid per plane.
inline int GridCount(const SxImageInfo& img) { return img.packing == ePlanar ? img.channels : 1; }

inline SampleRows Grid(const SxImageBuf& img, int index)
{
    const bool planar = img.packing == ePlanar;
    return {PlaneData(img, planar ? index : 0), img.stride, img.height,
            std::int64_t(img.width) * (planar ? 1 : img.channels)};
}

// One channel of an image as rows of samples a fixed number of bytes apart: a channel of an
// interleaved image, a plane of a planar one, or one position of every cell of a mosaic.
struct ChannelRows {
    unsigned char* data = nullptr; // sample (0, 0)
    std::int64_t stride = 0;       // bytes from a row to the next
    std::int64_t step = 0;         // bytes from a pixel to the next

    unsigned char* at(std::int64_t x, std::int64_t y) const { return data + y * stride + x * step; }
    // The same channel seen from (x, y) as its origin.
    ChannelRows from(std::int64_t x, std::int64_t y) const { return {at(x, y), stride, step}; }
};

// Memory position `position` of every pixel, addressed as interleaved whatever the packing.
inline ChannelRows PixelChannel(const SxImageBuf& img, int position)
{
    const std::int64_t e = DataTypeSampleSize(img.dataType);
    return {img.data + position * e, img.stride, e * img.channels};
}

inline ChannelRows PlaneChannel(const SxImageBuf& img, int plane)
{
    return {PlaneData(img, plane), img.stride, DataTypeSampleSize(img.dataType)};
}

// A sample of every pixel (interleaved) or a plane (planar), by memory position.
inline ChannelRows ChannelAt(const SxImageBuf& img, int position)
{
    return img.packing == ePlanar ? PlaneChannel(img, position) : PixelChannel(img, position);
}

// ---- Dispatch -----------------------------------------------------------------------------

template <class T> struct Tag {
    using type = T;
};

template <class... Ts> struct TypeList {};

template <class T> inline constexpr int DataTypeOf = -1;
template <> inline constexpr int DataTypeOf<std::int8_t> = eInt8;
template <> inline constexpr int DataTypeOf<std::uint8_t> = eUInt8;
template <> inline constexpr int DataTypeOf<std::int16_t> = eInt16;
template <> inline constexpr int DataTypeOf<std::uint16_t> = eUInt16;
template <> inline constexpr int DataTypeOf<std::int32_t> = eInt32;
template <> inline constexpr int DataTypeOf<std::uint32_t> = eUInt32;
template <> inline constexpr int DataTypeOf<float> = eFloat;
template <> inline constexpr int DataTypeOf<double> = eDouble;
template <> inline constexpr int DataTypeOf<std::complex<double>> = eComplex;
template <> inline constexpr int DataTypeOf<std::int64_t> = eInt64;
template <> inline constexpr int DataTypeOf<std::uint64_t> = eUInt64;

using UnsignedTypes = TypeList<std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t>;
using FloatTypes = TypeList<float, double>;
using NumericTypes = TypeList<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                              std::uint32_t, float, double, std::int64_t, std::uint64_t>;

// Calls f(Tag<T>{}) for the T of the list whose data type is `type`; false when none is.
template <class... Ts, class F> bool DispatchType(int type, TypeList<Ts...>, F&& f)
{
    return ((type == DataTypeOf<Ts> ? (f(Tag<Ts>{}), true) : false) || ...);
}

// Raw samples moved bit for bit, chosen by their width in bytes.
struct Raw16 {
    std::uint64_t lo, hi;
};

template <int Bytes> struct RawSampleOf;
template <> struct RawSampleOf<1> {
    using type = std::uint8_t;
};
template <> struct RawSampleOf<2> {
    using type = std::uint16_t;
};
template <> struct RawSampleOf<4> {
    using type = std::uint32_t;
};
template <> struct RawSampleOf<8> {
    using type = std::uint64_t;
};
template <> struct RawSampleOf<16> {
    using type = Raw16;
};

// Calls f(Tag<raw type>{}) for the sample width `bytes` when it is one of Sizes...
template <int... Sizes, class F> bool DispatchSampleSize(int bytes, F&& f)
{
    return ((bytes == Sizes ? (f(Tag<typename RawSampleOf<Sizes>::type>{}), true) : false) || ...);
}

// ---- Sample-wise workers -----------------------------------------------------------------

// dst sample i of every row of every grid = op(src sample i), S and D being the sample types.
// Planar images go plane by plane, one parallel loop each.
template <class S, class D, class Op>
void MapSamples(const SxImageBuf& src, SxImageBuf& dst, const Op& op)
{
    for (int g = 0; g < GridCount(src); ++g) {
        const SampleRows s = Grid(src, g);
        const SampleRows d = Grid(dst, g);
        parallel::ForRows(s.rows, [&](int y) {
            const unsigned char* sp = s.row(y);
            unsigned char* dp = d.row(y);
            for (std::int64_t i = 0; i < s.samplesPerRow; ++i)
                Store<D>(dp + i * std::int64_t(sizeof(D)),
                         op(Load<S>(sp + i * std::int64_t(sizeof(S)))));
        });
    }
}

// Every sample of img replaced by op(sample), in place.
template <class T, class Op> void MapSamplesInPlace(SxImageBuf& img, const Op& op)
{
    MapSamples<T, T>(img, img, op);
}

// ---- Channel-wise workers ------------------------------------------------------------------

// dst(x, y) = op(src(x, y)) for width x height samples, rows in parallel. The two channels
// may be one: every sample is read before it is written.
template <class S, class D, class Op>
void MapChannel(const ChannelRows& src, const ChannelRows& dst, std::int64_t width, int height,
                const Op& op)
{
    parallel::ForRows(height, [&](int y) {
        const unsigned char* s = src.at(0, y);
        unsigned char* d = dst.at(0, y);
        for (std::int64_t x = 0; x < width; ++x)
            Store<D>(d + x * dst.step, op(Load<S>(s + x * src.step)));
    });
}

// Samples moved bit for bit from one channel to another.
template <class T>
void CopyChannelSamples(const ChannelRows& src, const ChannelRows& dst, std::int64_t width,
                        int height)
{
    MapChannel<T, T>(src, dst, width, height, [](T v) { return v; });
}

// The status of a conversion handed on to another operation: any failure becomes a failed step.
inline unsigned int Delegated(unsigned int status)
{
    return status == eStatusOk ? eStatusOk : eStatusFailed;
}

} // namespace zv::frame

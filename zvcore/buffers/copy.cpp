/*
 * Copies pixels between image buffers in several ways. Whole images go as one block when both data
 * sizes match, and row by row otherwise. Rectangles are placed at a point, either clipped to the
 * destination or checked against it, and masked rectangles are copied pixel by pixel. Crop and
 * AllocAndCopyBuffer allocate their target and then call CopyBuffer, and sub-image views share the
 * source's memory. Row copies go through MemCpy with both allocators, with rows in parallel.
 */
#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/opframe_p.h"
#include "zvcore/core/log/log.h"

#include <algorithm>

namespace zv {

using namespace frame;

namespace {

// Copies the part of rect that lands inside dst when placed at point, whole rows at a
// time; planar images plane by plane. False when a row copy failed.
bool CopyRectRows(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst, const QPoint& point,
                  int bytesPerSample)
{
    const std::int64_t px = point.x();
    const std::int64_t py = point.y();
    const std::int64_t x0 = std::max<std::int64_t>(px, 0);
    const std::int64_t y0 = std::max<std::int64_t>(py, 0);
    // The placed rectangle is clipped on every side. For example, point (-3, 5) with a 10x4 rect
    // in an 8x6 dst gives x0 0, x1 7, y0 5, y1 6: one row of 7 pixels.
    const std::int64_t x1 = std::min<std::int64_t>(px + rect.width(), dst.width);
    const std::int64_t y1 = std::min<std::int64_t>(py + rect.height(), dst.height);
    if (x1 <= x0 || y1 <= y0)
        return true;

    const bool planar = src.packing == ePlanar;
    // A plane holds one sample per pixel, while an interleaved pixel holds every channel.
    const std::int64_t pixelBytes = std::int64_t(bytesPerSample) * (planar ? 1 : src.channels);
    // Clipping at the left or top moves the source start by the same amount; in the example above,
    // srcLeft is rect.left() + 3.
    const std::int64_t srcLeft = rect.left() + (x0 - px);
    const std::int64_t srcTop = rect.top() + (y0 - py);
    const std::int64_t rowBytes = (x1 - x0) * pixelBytes;

    bool ok = true;
    // There is one pass per GridCount(src), and each pass hands its index p to RowData for both
    // images.
    for (int p = 0; p < GridCount(src); ++p) {
        const auto row = [&](int r) {
            return MemCpy(RowData(dst, int(y0 + r), p) + x0 * pixelBytes,
                          RowData(src, int(srcTop + r), p) + srcLeft * pixelBytes,
                          std::uint64_t(rowBytes), dst.allocator, src.allocator) == eStatusOk;
        };
        // ForRows is evaluated before ok, so a failed pass never skips the later passes.
        ok = parallel::ForRows(int(y1 - y0), row, parallel::Dynamic()) && ok;
    }
    return ok;
}

template <class T>
void CopyMaskedPixels(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst,
                      const QPoint& point, const SxImageBuf& mask)
{
    // Four entries are enough here: src has 1, 3 or 4 channels, and dst has no more channels than
    // src and never 2.
    int srcPos[4];
    int dstPos[4];
    for (int k = 0; k < dst.channels; ++k) {
        srcPos[k] = ChannelIndexLogicalToPhysical(k, src);
        dstPos[k] = ChannelIndexLogicalToPhysical(k, dst);
    }
    const std::int64_t srcPixel = std::int64_t(src.channels) * sizeof(T);
    const std::int64_t dstPixel = std::int64_t(dst.channels) * sizeof(T);
    for (int r = 0; r < rect.height(); ++r) {
        // The mask has dst's size, so it is read at the destination pixel, one byte per pixel.
        const unsigned char* m = RowData(mask, point.y() + r) + point.x();
        const unsigned char* s = RowData(src, rect.top() + r) + rect.left() * srcPixel;
        unsigned char* d = RowData(dst, point.y() + r) + point.x() * dstPixel;
        for (int x = 0; x < rect.width(); ++x) {
            if (m[x] == 0)
                continue;
            // Only dst's logical channels are written, each mapped separately in both images, so a
            // 4-channel src copied into a 3-channel dst loses its alpha.
            for (int k = 0; k < dst.channels; ++k)
                Store<T>(d + x * dstPixel + dstPos[k] * std::int64_t(sizeof(T)),
                         Load<T>(s + x * srcPixel + srcPos[k] * std::int64_t(sizeof(T))));
        }
    }
}

// Bytes of one block copy: an interleaved image's last row ends at its last sample, so that
// a sub-image view reaching its parent's bottom-right corner is not read beyond that corner.
std::uint64_t BlockSize(const SxImageBuf& src)
{
    const std::uint64_t size = BufferDataSize(src);
    if (src.packing != ePixel || src.compression != eNoCompression)
        return size;
    // For example, width 100, 3 channels, uint8 and stride 320 leave a 20-byte tail, so the block
    // copy is 20 bytes shorter than BufferDataSize.
    const std::int64_t rowBytes =
        std::int64_t(src.width) * src.channels * DataTypeSampleSize(src.dataType);
    const std::int64_t tail = std::int64_t(src.stride) - rowBytes;
    return tail > 0 ? size - std::uint64_t(tail) : size;
}

} // namespace

unsigned int CopyBuffer(const SxImageBuf& src, SxImageBuf& dst)
{
    if (!HasData(src) || src.dataType == eUnknownDataType)
        return InvalidArgument(1);
    if (!HasData(dst) || !SameSize(src, dst) || dst.channels != src.channels ||
        dst.dataType != src.dataType || (src.channels > 1 && dst.packing != src.packing))
        return InvalidArgument(2);

    const std::uint64_t size = BufferDataSize(src);
    // Equal data sizes allow one block copy. Otherwise, for example with different strides, the
    // checked rectangle copy of the whole image runs row by row.
    const unsigned int status =
        size == BufferDataSize(dst)
            ? MemCpy(dst.data, src.data, BlockSize(src), dst.allocator, src.allocator)
            : CopyBuffer(src, QRect(0, 0, src.width, src.height), dst, QPoint(0, 0), true);
    if (status != eStatusOk) {
        LogError(QStringLiteral("Failed to copy the image buffer."));
        return eStatusFailed;
    }
    return eStatusOk;
}

unsigned int CopyBuffer(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst,
                        const QPoint& point, bool checkTarget)
{
    if (!HasData(src))
        return InvalidArgument(1);
    if (!RectInside(rect, src))
        return InvalidArgument(2);
    if (!HasData(dst) || dst.channels != src.channels || dst.dataType != src.dataType ||
        (src.channels > 1 && dst.packing != src.packing))
        return InvalidArgument(3);
    // Without checkTarget, a rectangle lying partly or wholly outside dst is accepted and clipped
    // by CopyRectRows.
    if (checkTarget && !RectInside(QRect(point, rect.size()), dst))
        return InvalidArgument(4);
    if (src.packing != ePixel && src.packing != ePlanar)
        return eStatusUnsupported;
    if (src.dataType < eInt8 || src.dataType > eComplex)
        return eStatusUnsupported;

    const int e = DataTypeSampleSize(src.dataType);
    return CopyRectRows(src, rect, dst, point, e) ? eStatusOk : eStatusFailed;
}

unsigned int CopyBuffer(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst,
                        const QPoint& point, const SxImageBuf& mask, bool /*flag*/)
{
    const bool shortSamples = src.dataType == eUInt8 || src.dataType == eUInt16;
    const bool mono = src.channels == 1;
    const bool colour = (src.channels == 3 || src.channels == 4) && src.packing == ePixel;
    // Only uint8 and uint16 sources are accepted, with one channel or with 3 or 4 interleaved
    // channels.
    if (!HasData(src) || !shortSamples || !(mono || colour))
        return InvalidArgument(1);
    if (!RectInside(rect, src))
        return InvalidArgument(2);
    if (!HasData(dst) || dst.channels > src.channels || dst.dataType != src.dataType ||
        dst.packing != src.packing || dst.channels == 2)
        return InvalidArgument(3);
    if (!RectInside(QRect(point, rect.size()), dst))
        return InvalidArgument(4);
    if (!HasData(mask) || mask.channels != 1 || mask.dataType != eUInt8 || !SameSize(mask, dst))
        return InvalidArgument(5);

    switch (src.dataType) {
    case eInt8:
    case eUInt8:
        CopyMaskedPixels<std::uint8_t>(src, rect, dst, point, mask);
        return eStatusOk;
    case eInt16:
    case eUInt16:
        CopyMaskedPixels<std::uint16_t>(src, rect, dst, point, mask);
        return eStatusOk;
    default:
        return eStatusUnsupported;
    }
}

unsigned int AllocAndCopyBuffer(const SxImageBuf& src, SxImageBuf& dst)
{
    const unsigned int status =
        AllocBuffer(dst, src.width, src.height, src.channels, src.dataType, src.stride,
                    src.colorBitDepth, src.packing, false, src.compression);
    dst.channelLayout = src.channelLayout;
    dst.bayerGrid = src.bayerGrid;
    dst.mosaicHeight = src.mosaicHeight;
    dst.mosaicWidth = src.mosaicWidth;
    if (status != eStatusOk)
        return eStatusFailed;
    return CopyBuffer(src, dst);
}

unsigned int Crop(SxImageBuf& img, const QRect& rect)
{
    SxImageBuf t;
    if (!HasData(img))
        return InvalidArgument(1);
    if (!RectInside(rect, img))
        return InvalidArgument(2);
    if (rect.width() == img.width && rect.height() == img.height)
        return eStatusOk;
    if (AllocBuffer(t, rect.width(), rect.height(), img.channels, img.dataType, 0,
                    img.colorBitDepth, img.packing, false, eNoCompression) != eStatusOk)
        return eStatusOutOfMemory;
    if (CopyBuffer(img, rect, t, QPoint(0, 0), true) != eStatusOk) {
        FreeBuffer(t);
        return eStatusFailed;
    }
    // The old memory is released only after the copy has succeeded, so any failure leaves img as
    // it was.
    FreeBuffer(img);
    img = t;
    return eStatusOk;
}

unsigned int ShallowSubImage(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst)
{
    if (!HasData(src) || src.packing != ePixel)
        return InvalidArgument(1);
    if (!RectInside(rect, src))
        return InvalidArgument(2);
    // whole is taken first because dst may be src itself, and writing dst would otherwise change
    // the fields that are read below.
    const SxImageBuf whole = src; // src and dst may be one record
    dst = whole;
    dst.width = rect.width();
    dst.height = rect.height();
    const int e = DataTypeSampleSize(whole.dataType);
    if (e != 1 && e != 2 && e != 4 && e != 8)
        return eStatusUnsupported;
    // The view keeps src's stride, so its rows step through the parent's memory. For example, rect
    // at (4, 2) in a 3-channel uint16 image with stride 1000 starts 2*1000 + 4*3*2 = 2024 bytes
    // in.
    dst.data = whole.data + std::int64_t(rect.top()) * whole.stride +
               std::int64_t(rect.left()) * whole.channels * e;
    return eStatusOk;
}

} // namespace zv

/*
 * Builds images enlarged by a border around a source, so that neighbourhood operations can reach
 * the edges. AllocSafeBorderImage only sizes and allocates the enlarged buffer. InitSafeBorder
 * allocates it and copies the source into the middle. CreateImageWithMirroredBorder copies a
 * source rectangle into an already allocated dst, then Mirror reflects the edge pixels outward
 * into the border. AllocAndCreateMirroredBorderImage chains the allocation and the mirroring, so
 * the mirroring checks run against the buffer just allocated.
 */
#include "zvimproc/operations/borders.h"
#include "zvimproc/histograms/improcframe_p.h"

#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/memory.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace zv {

using namespace improc;

namespace {

// Both ends are inclusive, so a border may be exactly as wide as the image or rectangle.
bool Within(int value, int limit) { return value >= 0 && value <= limit; }

// size + first + second when it is a valid image extent.
bool Enlarged(int size, int first, int second, int& out)
{
    // The sum is taken in 64 bits, so an extent above INT_MAX is refused instead of wrapping to a
    // small or negative width.
    const std::int64_t sum = std::int64_t(size) + first + second;
    if (sum > std::numeric_limits<int>::max())
        return false;
    out = int(sum);
    return true;
}

// A rectangle of non-negative size whose every pixel lies in the image. Unlike RectInside, an
// empty one is held to the same terms (corner not negative, far edges within the image).
bool RectWithin(const QRect& rect, const SxImageInfo& img)
{
    // The far edges are summed in 64 bits so that a left near INT_MAX cannot wrap and pass. An
    // empty rectangle at (img.width, 0) is accepted.
    return rect.width() >= 0 && rect.height() >= 0 && rect.left() >= 0 && rect.top() >= 0 &&
           std::int64_t(rect.left()) + rect.width() <= img.width &&
           std::int64_t(rect.top()) + rect.height() <= img.height;
}

bool IsMirrorSource(const SxImageBuf& src)
{
    return src.packing == ePixel && HasData(src) &&
           (src.channels == 1 || src.channels == 3 || src.channels == 4);
}

// dst has the (interleaved) source's pixel format and the size of a block of width x height
// with the borders.
bool IsMirrorDestination(const SxImageBuf& dst, const SxImageInfo& src, std::int64_t width,
                         std::int64_t height, int left, int top, int right, int bottom)
{
    // width and height are 64-bit, so adding the borders cannot overflow before the comparison.
    return HasData(dst) && SamePixelFormat(dst, src) && dst.width == width + left + right &&
           dst.height == height + top + bottom;
}

// The border of the rectangle's copy in the middle of dst, read from the source: the side
// strips row by row in parallel, then the corners.
template <class Raw>
bool Mirror(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst, int left, int top, int right,
            int bottom)
{
    const std::int64_t pixel = std::int64_t(sizeof(Raw)) * src.channels;
    const int rl = rect.left(), rt = rect.top(), rw = rect.width(), rh = rect.height();
    // rb is the rectangle's last row: rt = 5 and rh = 10 give rb = 14.
    const int rb = rt + rh - 1;
    const int dw = dst.width, dh = dst.height;
    const auto from = [&](int x, int y) { return RowData(src, y) + x * pixel; };
    const auto to = [&](int x, int y) { return RowData(dst, y) + x * pixel; };
    const auto copyPixel = [&](int dx, int dy, int sx, int sy) {
        std::memcpy(to(dx, dy), from(sx, sy), std::size_t(pixel));
    };
    // Fills only the columns left .. left + rw - 1 of dst row dy. Its side borders are written by
    // the column passes.
    const auto copyRow = [&](int dy, int sy) {
        return MemCpy(to(left, dy), from(rl, sy), std::uint64_t(rw * pixel), dst.allocator,
                      src.allocator) == eStatusOk;
    };
    const parallel::Schedule rows = parallel::Dynamic(1);

    // Top strip: dst row top - 1 - y takes rectangle row y. With top = 2, rows 1 and 0 get
    // rectangle rows 0 and 1 (b a | a b).
    if (!parallel::ForRows(
            top, [&](int y) { return copyRow(top - 1 - y, rt + y); }, rows))
        return false;
    // Bottom strip: with bottom = 2, y = 0 writes dst row dh - 1 from rb - 1, and y = 1 writes dh
    // - 2 from rb, so the row below the copy repeats the last row.
    if (!parallel::ForRows(
            bottom, [&](int y) { return copyRow(dh - 1 - y, rb + 1 - bottom + y); }, rows))
        return false;
    // Left strip: column left - 1 - x repeats rectangle column x. These passes use memcpy, which
    // reports nothing, so their result is not tested.
    parallel::ForRows(
        rh,
        [&](int y) {
            for (int x = 0; x < left; ++x)
                copyPixel(left - 1 - x, top + y, rl + x, rt + y);
        },
        rows);
    // Right strip: with right = 2, column dw - 2 takes the last rectangle column and dw - 1 the
    // one before it.
    parallel::ForRows(
        rh,
        [&](int y) {
            for (int x = 0; x < right; ++x)
                copyPixel(dw - right + x, top + y, rl + rw - 1 - x, rt + y);
        },
        rows);

    // The corners are reflected in both axes straight from the source, so they do not depend on
    // the strips. They run serially.
    for (int y = 0; y < top; ++y) {
        for (int x = 0; x < left; ++x)
            copyPixel(left - 1 - x, top - 1 - y, rl + x, rt + y);
        for (int x = 0; x < right; ++x)
            copyPixel(dw - right + x, top - 1 - y, rl + rw - 1 - x, rt + y);
    }
    for (int y = 0; y < bottom; ++y) {
        for (int x = 0; x < left; ++x)
            copyPixel(left - 1 - x, dh - bottom + y, rl + x, rb - y);
        for (int x = 0; x < right; ++x)
            copyPixel(dw - right + x, dh - bottom + y, rl + rw - 1 - x, rb - y);
    }
    return true;
}

} // namespace

unsigned int AllocSafeBorderImage(const SxImageInfo& info, SxImageBuf& dst, int left, int top,
                                  int right, int bottom)
{
    // dst at position 2 is not checked. The borders are coded 3 .. 6 as left, right, top, bottom.
    if (info.packing != ePixel)
        return InvalidArgument(1);
    if (!Within(left, info.width))
        return InvalidArgument(3);
    if (!Within(right, info.width))
        return InvalidArgument(4);
    if (!Within(top, info.height))
        return InvalidArgument(5);
    if (!Within(bottom, info.height))
        return InvalidArgument(6);

    SxImageInfo enlarged = info;
    if (!Enlarged(info.width, left, right, enlarged.width) ||
        !Enlarged(info.height, top, bottom, enlarged.height))
        return eStatusFailed;
    // A stride of 0 lets AllocBuffer choose one.
    enlarged.stride = 0;
    // Only the description part of dst is assigned. The fields SxImageBuf adds keep their values,
    // except data, which is cleared next.
    static_cast<SxImageInfo&>(dst) = enlarged;
    dst.data = nullptr;
    return AllocBuffer(dst, dst, true);
}

unsigned int InitSafeBorder(const SxImageBuf& src, SxImageBuf& dst, int left, int top, int right,
                            int bottom)
{
    if (!HasData(src))
        return InvalidArgument(1);
    // Here the borders are coded in parameter order, left, top, right, bottom, and have no upper
    // bound.
    if (left < 0)
        return InvalidArgument(3);
    if (top < 0)
        return InvalidArgument(4);
    if (right < 0)
        return InvalidArgument(5);
    if (bottom < 0)
        return InvalidArgument(6);

    SxImageBuf enlarged = src;
    if (!Enlarged(src.width, left, right, enlarged.width) ||
        !Enlarged(src.height, top, bottom, enlarged.height))
        return eStatusFailed;
    // Copying src also copied its data pointer. Clearing it makes AllocBuffer give dst a buffer of
    // its own.
    enlarged.data = nullptr;
    enlarged.stride = 0;
    dst = enlarged;
    // Every failure of the allocation or the copy is reported as eStatusFailed.
    if (AllocBuffer(dst, dst, true) != eStatusOk)
        return eStatusFailed;
    if (CopyBuffer(src, QRect(0, 0, src.width, src.height), dst, QPoint(left, top), true) !=
        eStatusOk)
        return eStatusFailed;
    return eStatusOk;
}

unsigned int CreateImageWithMirroredBorder(const SxImageBuf& src, SxImageBuf& dst, int left,
                                           int top, int right, int bottom)
{
    if (!IsMirrorSource(src))
        return InvalidArgument(1);
    if (!IsMirrorDestination(dst, src, src.width, src.height, left, top, right, bottom))
        return InvalidArgument(2);
    if (!Within(left, src.width))
        return InvalidArgument(3);
    if (!Within(right, src.width))
        return InvalidArgument(4);
    if (!Within(top, src.height))
        return InvalidArgument(5);
    if (!Within(bottom, src.height))
        return InvalidArgument(6);
    // The rectangle form repeats these checks with the full image, and they pass again.
    return CreateImageWithMirroredBorder(src, QRect(0, 0, src.width, src.height), dst, left, top,
                                         right, bottom);
}

unsigned int CreateImageWithMirroredBorder(const SxImageBuf& src, const QRect& rect,
                                           SxImageBuf& dst, int left, int top, int right,
                                           int bottom)
{
    if (!IsMirrorSource(src))
        return InvalidArgument(1);
    // Here dst is position 3 and the borders are 4 .. 7.
    if (!RectWithin(rect, src))
        return InvalidArgument(2);
    if (!IsMirrorDestination(dst, src, rect.width(), rect.height(), left, top, right, bottom))
        return InvalidArgument(3);
    // Borders no wider than the rectangle keep every mirrored read inside it. With rw = 3 and left
    // = 3, the outermost column reads rl + 2.
    if (!Within(left, rect.width()))
        return InvalidArgument(4);
    if (!Within(right, rect.width()))
        return InvalidArgument(5);
    if (!Within(top, rect.height()))
        return InvalidArgument(6);
    if (!Within(bottom, rect.height()))
        return InvalidArgument(7);

    // The middle is copied before the border, so a later failure leaves dst with the copy but no
    // border.
    if (CopyBuffer(src, rect, dst, QPoint(left, top), true) != eStatusOk)
        return eStatusFailed;
    // All-zero borders return here, so any sample size succeeds with just the copy.
    if (left == 0 && top == 0 && right == 0 && bottom == 0)
        return eStatusOk;
    bool mirrored = false;
    // DispatchSampleSize refuses sizes other than 1 or 2 bytes, and dst already holds the copy.
    if (!DispatchSampleSize<1, 2>(DataTypeSampleSize(src.dataType), [&](auto tag) {
            using Raw = typename decltype(tag)::type;
            mirrored = Mirror<Raw>(src, rect, dst, left, top, right, bottom);
        }))
        return eStatusUnsupported;
    return mirrored ? eStatusOk : eStatusFailed;
}

unsigned int AllocAndCreateMirroredBorderImage(const SxImageBuf& src, SxImageBuf& dst, int left,
                                               int top, int right, int bottom)
{
    // src is passed as its description. An allocation error such as a planar source is returned
    // unchanged as position 1.
    const unsigned int allocated = AllocSafeBorderImage(src, dst, left, top, right, bottom);
    if (Failed(allocated))
        return allocated;
    return CreateImageWithMirroredBorder(src, dst, left, top, right, bottom);
}

} // namespace zv

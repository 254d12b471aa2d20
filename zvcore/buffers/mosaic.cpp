/*
 * Splits a one-channel raw mosaic into four half-size planes and joins such planes back into a
 * mosaic, moving each sample bit for bit. Each public function checks its arguments, then picks a
 * raw sample type of 1, 2, 4 or 8 bytes from the data type's sample size and runs the matching
 * loop template. For each plane, CellOffset finds where that plane's sample sits inside a 2 x 2
 * cell under the grid. The loop then walks every second row and column from there, with rows in
 * parallel.
 */
#include "zvcore/buffers/mosaic.h"
#include "zvcore/buffers/mosaic_p.h"
#include "zvcore/buffers/opframe_p.h"

namespace zv {

using namespace frame;

namespace {

// Byte offset of a plane's sample inside a cell whose top-left sample is at 0.
std::int64_t CellOffset(ExBayerGrid grid, int plane, std::int64_t stride, int bytesPerSample)
{
    const ExCellPosition pos = BayerPlaneCell(grid, plane);
    // For RGGB, plane 2 (B) sits at cell position 3, which is row 1 and column 1. With 2-byte
    // samples its offset is therefore stride + 2.
    return CellRow(pos) * stride + CellColumn(pos) * std::int64_t(bytesPerSample);
}

template <class T>
void SplitMosaic(const SxImageBuf& src, const QRect& rect, ExBayerGrid grid, SxImageBuf& dst)
{
    constexpr std::int64_t e = sizeof(T);
    for (int p = 0; p < 4; ++p) {
        // The origin is the rectangle's top-left sample plus the plane's cell offset, so the
        // rectangle's top-left pixel acts as the cell origin wherever it lies.
        const unsigned char* origin =
            RowData(src, rect.top()) + rect.left() * e + CellOffset(grid, p, src.stride, int(e));
        parallel::ForRows(dst.height, [&](int j) {
            // Destination row j comes from cell row j, two source rows apiece. Source columns step
            // by two samples in the same way.
            const unsigned char* s = origin + 2 * std::int64_t(j) * src.stride;
            unsigned char* d = RowData(dst, j, p);
            for (int i = 0; i < dst.width; ++i)
                Store<T>(d + i * e, Load<T>(s + 2 * i * e));
        });
    }
}

template <class T> void JoinMosaic(const SxImageBuf& src, SxImageBuf& dst, ExBayerGrid grid)
{
    constexpr std::int64_t e = sizeof(T);
    for (int p = 0; p < 4; ++p) {
        // Joining always fills the whole dst from its top-left sample; there is no rectangle on
        // this side.
        unsigned char* origin = dst.data + CellOffset(grid, p, dst.stride, int(e));
        parallel::ForRows(src.height, [&](int j) {
            const unsigned char* s = RowData(src, j, p);
            unsigned char* d = origin + 2 * std::int64_t(j) * dst.stride;
            for (int i = 0; i < src.width; ++i)
                Store<T>(d + 2 * i * e, Load<T>(s + i * e));
        });
    }
}

} // namespace

unsigned int ConvertRawToPlanarRaw(const SxImageBuf& src, const QRect& rect, ExBayerGrid grid,
                                   SxImageBuf& dst)
{
    if (!HasData(src) || src.channels != 1)
        return InvalidArgument(1);
    // Even sides keep every cell whole. For example, a 6 x 4 rectangle needs 3 x 2 planes.
    if (!RectContained(rect, src) || rect.width() % 2 != 0 || rect.height() % 2 != 0)
        return InvalidArgument(2);
    if (!HasData(dst) || dst.dataType != src.dataType || dst.packing != ePlanar ||
        dst.channels != 4 || dst.colorBitDepth != src.colorBitDepth ||
        dst.width != rect.width() / 2 || dst.height != rect.height() / 2)
        return InvalidArgument(4);
    if (!IsBayerGrid(grid))
        return InvalidArgument(3);
    // The grid is recorded before dispatch, so dst's header is already changed even when the
    // sample size then turns out unsupported.
    dst.bayerGrid = grid;

    const bool handled =
        DispatchSampleSize<1, 2, 4, 8>(DataTypeSampleSize(src.dataType), [&](auto tag) {
            SplitMosaic<typename decltype(tag)::type>(src, rect, grid, dst);
        });
    return handled ? eStatusOk : eStatusUnsupported;
}

unsigned int ConvertPlanarRawToRaw(const SxImageBuf& src, SxImageBuf& dst, ExBayerGrid grid)
{
    if (!HasData(src) || src.channels != 4 || src.packing != ePlanar)
        return InvalidArgument(1);
    // The doubled sizes are compared in 64 bits, so twice a large plane width cannot overflow int.
    if (!HasData(dst) || dst.channels != 1 || dst.dataType != src.dataType ||
        dst.packing != ePixel || std::int64_t(dst.width) != 2 * std::int64_t(src.width) ||
        std::int64_t(dst.height) != 2 * std::int64_t(src.height))
        return InvalidArgument(2);
    if (!IsBayerGrid(grid))
        return InvalidArgument(3);

    const bool handled =
        DispatchSampleSize<1, 2, 4, 8>(DataTypeSampleSize(src.dataType), [&](auto tag) {
            JoinMosaic<typename decltype(tag)::type>(src, dst, grid);
        });
    return handled ? eStatusOk : eStatusUnsupported;
}

} // namespace zv

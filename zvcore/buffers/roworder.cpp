/*
 * Flips images upside down in place by swapping pairs of rows from the outside in; with an odd
 * height the middle row stays where it is.
 */
#include "zvcore/buffers/roworder.h"
#include "zvcore/buffers/opframe_p.h"

#include <algorithm>

namespace zv {

using namespace frame;

unsigned int ReverseRowOrder(SxImageBuf& img)
{
    if (!HasData(img))
        return InvalidArgument(1);
    // Any packing other than interleaved is flipped as one plane per channel.
    const int planes = img.packing == ePixel ? 1 : img.channels;
    const int half = img.height / 2;
    const std::int64_t stride = img.stride;
    for (int p = 0; p < planes; ++p) {
        // Whole strides, padding included, are swapped. The row pairs never overlap, so running
        // them in parallel is sound.
        parallel::ForRows(half, [&](int r) {
            unsigned char* top = RowData(img, r, p);
            std::swap_ranges(top, top + stride, RowData(img, img.height - 1 - r, p));
        });
    }
    return eStatusOk;
}

unsigned int ReverseMemRowOrder(unsigned char* data, int rows, int rowBytes)
{
    if (data == nullptr)
        return InvalidArgument(1);
    if (rowBytes < 0)
        return InvalidArgument(3);
    // Fewer than two rows do nothing. With 5 rows, rows 0 and 4 swap, then rows 1 and 3.
    for (int i = 0; i < rows / 2; ++i) {
        unsigned char* top = data + std::int64_t(i) * rowBytes;
        std::swap_ranges(top, top + rowBytes, data + std::int64_t(rows - 1 - i) * rowBytes);
    }
    return eStatusOk;
}

} // namespace zv

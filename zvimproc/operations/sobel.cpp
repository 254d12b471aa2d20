/*
 * Computes the 3 x 3 Sobel gradient magnitude of a one-channel uint8 or uint16 image into an int32
 * image. Sobel checks both buffers, then picks the sample type and hands the work to SobelRows.
 * SobelRows fills only the interior rows, spread over threads with a dynamic schedule. Destination
 * border pixels keep whatever they held before.
 */
#include "zvimproc/operations/sobel.h"

#include "zvimproc/histograms/improcframe_p.h"

#include <cmath>

namespace zv {

using namespace improc;

namespace {

// Each parallel index i is the interior row y = i + 1. Each row reads only its three source rows
// and writes only destination row y, so rows share no state.
template <class T> void SobelRows(const SxImageBuf& src, SxImageBuf& dst)
{
    const int width = src.width;
    constexpr std::int64_t e = sizeof(T);
    parallel::ForRows(
        src.height - 2,
        [&](int i) {
            const int y = i + 1;
            const unsigned char* up = RowData(src, y - 1);
            const unsigned char* mid = RowData(src, y);
            const unsigned char* down = RowData(src, y + 1);
            unsigned char* out = RowData(dst, y);
            // Samples are widened to int32 before the weighted sums, so the sums never wrap in the
            // narrow source type: at most 4 x 65535 = 262140 for uint16. The source is stepped by
            // e bytes per sample, the destination by 4.
            const auto p = [e](const unsigned char* row, int x) {
                return std::int32_t(Load<T>(row + x * e));
            };
            for (int x = 1; x < width - 1; ++x) {
                const std::int32_t gx = p(up, x + 1) + 2 * p(mid, x + 1) + p(down, x + 1) -
                                        p(up, x - 1) - 2 * p(mid, x - 1) - p(down, x - 1);
                const std::int32_t gy = p(down, x - 1) + 2 * p(down, x) + p(down, x + 1) -
                                        p(up, x - 1) - 2 * p(up, x) - p(up, x + 1);
                // The root is taken in double and truncated by the int32 cast: gx = 4 and gy = 3
                // give 5, and gx = gy = 1 gives 1.
                const double magnitude = std::sqrt(double(gx) * gx + double(gy) * gy);
                Store<std::int32_t>(out + std::int64_t(x) * 4, std::int32_t(magnitude));
            }
        },
        parallel::Dynamic());
}

} // namespace

unsigned int Sobel(const SxImageBuf& src, SxImageBuf& dst)
{
    if (!HasData(src) || src.channels != 1 || (src.dataType != eUInt8 && src.dataType != eUInt16))
        return InvalidArgument(1);
    if (!HasData(dst) || dst.channels != 1 || dst.dataType != eInt32 || !SameSize(dst, src))
        return InvalidArgument(2);
    // An image narrower or shorter than 3 pixels has no interior pixel, so success is returned
    // with nothing written.
    if (src.width < 3 || src.height < 3)
        return eStatusOk;
    if (src.dataType == eUInt8)
        SobelRows<std::uint8_t>(src, dst);
    else
        SobelRows<std::uint16_t>(src, dst);
    return eStatusOk;
}

} // namespace zv

/*
 * Divides image samples by the background sample at the same place, scales the result and writes
 * it back as 8- or 16-bit interleaved data. CorrectBackground writes the result into a separate
 * dst and runs its rows in parallel. BackgroundCorrection overwrites chosen logical channels of
 * img in place on the calling thread. Both check every argument before touching a pixel, pick the
 * sample word through DispatchSampleSize and clamp each quotient through Clamped. A zero
 * background sample gives 0 in the first and leaves the sample unchanged in the second.
 */
#include "zvimproc/operations/backgroundcorrection.h"
#include "zvimproc/histograms/improcframe_p.h"

#include "zvcore/buffers/floatcast.h"

#include <algorithm>
#include <vector>

namespace zv {

using namespace improc;

namespace {

bool IsColourCount(int channels) { return channels == 3 || channels == 4; }

bool IsCorrectable(const SxImageBuf& img)
{
    return HasData(img) && (img.dataType == eUInt8 || img.dataType == eUInt16) &&
           (img.channels == 1 || IsColourCount(img.channels)) && img.packing == ePixel;
}

// Mono pairs only with mono, but a 3-channel image pairs with a 4-channel background and the other
// way round, so the two pixel strides can differ.
bool PairsWith(const SxImageBuf& img, const SxImageBuf& background)
{
    return HasData(img) && SameSize(img, background) && img.packing == background.packing &&
           img.dataType == background.dataType &&
           ((img.channels == 1 && background.channels == 1) ||
            (IsColourCount(img.channels) && IsColourCount(background.channels)));
}

// v clamped to top and truncated toward zero; negative and NaN give 0.
template <class T> T Clamped(double v, double top) { return ClampToUnsigned<T>(std::min(top, v)); }

} // namespace

unsigned int CorrectBackground(const SxImageBuf& img, const SxImageBuf& background, SxImageBuf& dst,
                               double a, double b, const double* factors)
{
    if (!IsCorrectable(img))
        return InvalidArgument(1);
    // img is interleaved: so must the background and the destination be.
    if (!HasFormatOf(background, img))
        return InvalidArgument(2);
    if (!HasFormatOf(dst, img))
        return InvalidArgument(3);
    if (a < 0)
        return InvalidArgument(4);
    if (b < 0)
        return InvalidArgument(5);

    // For example, a = 2 and b = 3 give 1.5. When either is 0 the scale is 1, so a = 0 never
    // becomes a divisor.
    const double scale = a > 0 && b > 0 ? b / a : 1.0;
    const double top = double(LevelsForBits(img.colorBitDepth) - 1);
    // Only memory positions 0 .. 2 of a 3- or 4-channel pixel are computed, so position 3 of dst
    // keeps whatever it held.
    const int corrected = img.channels == 1 ? 1 : 3;
    // Each default factor equals top, so an image equal to its background maps to full scale. For
    // 8 bits, s = g = 100 gives 1 x 1 x 255 = 255.
    const std::vector<double> defaults(std::size_t(img.channels), top);
    const double* factor = factors ? factors : defaults.data();

    DispatchSampleSize<1, 2>(DataTypeSampleSize(img.dataType), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const std::int64_t step = std::int64_t(sizeof(T)) * img.channels;
        parallel::ForRows(
            img.height,
            [&](int y) {
                const unsigned char* s = RowData(img, y);
                const unsigned char* g = RowData(background, y);
                unsigned char* d = RowData(dst, y);
                for (int x = 0; x < img.width; ++x)
                    for (int k = 0; k < corrected; ++k) {
                        // For uint16 and 3 channels, step is 6, so x = 10, k = 2 gives byte 64.
                        const std::int64_t at = x * step + k * std::int64_t(sizeof(T));
                        const T under = Load<T>(g + at);
                        const double v =
                            under == 0
                                ? 0.0
                                : ((double(Load<T>(s + at)) / double(under)) * scale) * factor[k];
                        // For 8 bits, v = 300.7 gives 255 and v = 12.9 gives 12.
                        Store<T>(d + at, Clamped<T>(v, top));
                    }
            },
            parallel::Dynamic());
    });
    return eStatusOk;
}

unsigned int BackgroundCorrection(const SxImageBuf& background, SxImageBuf& img, int n,
                                  const double* factors)
{
    // The background is checked on its own first, so an empty background is reported at position 1
    // rather than through PairsWith at position 2.
    if (!HasData(background))
        return InvalidArgument(1);
    if (!PairsWith(img, background))
        return InvalidArgument(2);
    // n = 0 passes and writes nothing, but factors must still be given.
    if (n < 0 || n > std::min(img.channels, background.channels) || !factors)
        return InvalidArgument(3);
    // Pixels are walked as interleaved: planes would not be followed.
    if ((img.dataType != eUInt8 && img.dataType != eUInt16) ||
        (img.packing != ePixel && img.channels > 1))
        return eStatusUnsupported;

    // uint8 is fixed at 255 whatever colorBitDepth says, and only uint16 follows the bit depth.
    const double top =
        img.dataType == eUInt8 ? 255.0 : double(LevelsForBits(img.colorBitDepth) - 1);
    // The memory positions come from the background's layout and are used for img as well.
    std::vector<std::int64_t> positions;
    for (int k = 0; k < n; ++k)
        positions.push_back(ChannelIndexLogicalToPhysical(k, background));

    DispatchSampleSize<1, 2>(DataTypeSampleSize(img.dataType), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const std::int64_t e = sizeof(T);
        for (int y = 0; y < img.height; ++y) {
            const unsigned char* g = RowData(background, y);
            unsigned char* s = RowData(img, y);
            for (int x = 0; x < img.width; ++x)
                for (int k = 0; k < n; ++k) {
                    // Only the channel offset within a pixel is shared. Each image steps by its
                    // own channel count, because a 3-channel image may face a 4-channel
                    // background.
                    const std::int64_t at = positions[std::size_t(k)] * e;
                    const T under = Load<T>(g + x * e * background.channels + at);
                    unsigned char* p = s + x * e * img.channels + at;
                    if (under != 0)
                        Store<T>(p,
                                 Clamped<T>(double(Load<T>(p)) / double(under) * factors[k], top));
                }
        }
    });
    return eStatusOk;
}

} // namespace zv

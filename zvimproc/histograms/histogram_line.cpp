/*
 * Builds histograms of one row or one column, either one-dimensional into a CxImageHistogram or
 * joint into a one-plane sparse histogram. The six public functions forward to LineHistogram or
 * LineHistogram2D with a flag choosing row or column and the line's index. Both check their
 * arguments in order, then walk the line with a LineWalk. The one-dimensional path hands
 * ClearAndCount a reset callback; the joint path adds pairs through inc and clears nothing.
 */
#include "zvimproc/histograms/histogram_line.h"
#include "zvimproc/histograms/histogram_count_p.h"

namespace zv {

using namespace improc;

namespace {

// A mask covering at least the image: masks are read by the image's coordinates.
bool IsMaskCovering(const SxImageBuf& mask, const SxImageInfo& img)
{
    // Unlike IsMaskFor, a larger mask passes, because LineWalk reads it only at image coordinates.
    return HasData(mask) && mask.channels == 1 && mask.dataType == eUInt8 &&
           mask.width >= img.width && mask.height >= img.height;
}

// The line's position is the argument after the image (and the mask, when there is one).
unsigned int LineHistogram(const SxImageBuf& img, const SxImageBuf* mask, bool row, int index,
                           CxImageHistogram& hist)
{
    if (!IsCountable(img))
        return InvalidArgument(1);
    if (mask && !IsMaskCovering(*mask, img))
        return InvalidArgument(2);
    if (!IndexBelow(index, row ? img.height : img.width))
        return InvalidArgument(2);
    // Planes must equal the channel count exactly, while levels may exceed 2^bits; a 10-bit image
    // needs at least 1024.
    if (!hist.data || hist.planes != img.channels || hist.levels < LevelsForBits(img.colorBitDepth))
        return InvalidArgument(3);
    // An unsupported packing still empties the counters, whereas the argument faults above leave
    // the histogram untouched.
    if (!IsInterleavedOrPlanar(img)) {
        hist.reset();
        return eStatusUnsupported;
    }

    const LineWalk walk{mask, row, index, row ? img.width : img.height};
    // Reset is passed rather than called here, so a line holding a sample beyond the levels can be
    // refused with the histogram unchanged.
    return ClearAndCount(img, ChannelTaps(img, hist.data, img.channels), hist.levels, walk,
                         [&hist] { hist.reset(); });
}

unsigned int LineHistogram2D(const SxImageBuf& first, int firstChannel, const SxImageBuf& second,
                             int secondChannel, bool row, int index, CxImageHistogramSparse2D& hist)
{
    if (!IsCountable(first))
        return InvalidArgument(1);
    if (!IndexBelow(firstChannel, first.channels))
        return InvalidArgument(2);
    if (!HasData(second) || !SameSamples(first, second))
        return InvalidArgument(3);
    if (!IndexBelow(secondChannel, second.channels))
        return InvalidArgument(4);
    if (!IndexBelow(index, row ? first.height : first.width))
        return InvalidArgument(5);
    // Exact match: a 12-bit pair needs one plane of exactly 4096 levels.
    if (hist.planes() != 1 || hist.levels() != LevelsForBits(first.colorBitDepth))
        return InvalidArgument(5);
    if (!IsInterleavedOrPlanar(first))
        return eStatusUnsupported;

    const LineWalk walk{nullptr, row, index, row ? first.width : first.height};
    // The second image carries position 3 in a refusal code, and each pair reaches plane p through
    // inc.
    return CountPairs(first, 1, second, 3, OnePair(first, firstChannel, second, secondChannel),
                      hist.levels(), walk, [&hist](int p, int v, int u) { hist.inc(p, v, u); });
}

} // namespace

unsigned int RowHistogram(const SxImageBuf& img, int row, CxImageHistogram& hist)
{
    return LineHistogram(img, nullptr, true, row, hist);
}

unsigned int ColHistogram(const SxImageBuf& img, int column, CxImageHistogram& hist)
{
    return LineHistogram(img, nullptr, false, column, hist);
}

// The masked forms number the line and the histogram as the plain ones do.
unsigned int RowHistogramMasked(const SxImageBuf& img, const SxImageBuf& mask, int row,
                                CxImageHistogram& hist)
{
    return LineHistogram(img, &mask, true, row, hist);
}

unsigned int ColHistogramMasked(const SxImageBuf& img, const SxImageBuf& mask, int column,
                                CxImageHistogram& hist)
{
    return LineHistogram(img, &mask, false, column, hist);
}

unsigned int RowHistogram2D(const SxImageBuf& first, int firstChannel, const SxImageBuf& second,
                            int secondChannel, int row, CxImageHistogramSparse2D& hist)
{
    return LineHistogram2D(first, firstChannel, second, secondChannel, true, row, hist);
}

unsigned int ColHistogram2D(const SxImageBuf& first, int firstChannel, const SxImageBuf& second,
                            int secondChannel, int column, CxImageHistogramSparse2D& hist)
{
    return LineHistogram2D(first, firstChannel, second, secondChannel, false, column, hist);
}

} // namespace zv

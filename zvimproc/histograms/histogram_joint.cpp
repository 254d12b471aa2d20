/*
 * Builds joint histograms of two images into either the dense CxImageHistogram2D or the sparse
 * CxImageHistogramSparse2D. Each public form forwards to one of two templates, AllChannels or
 * OneChannel. These check the arguments in parameter order, then hand the pixel pairs to
 * CountPairs with a RectWalk over the whole image and an adder. Overloads of Levels, Adder,
 * FirstIsReadable, FitsOneChannel and TypeIsHandled are picked by the histogram kind, so one
 * template body serves both kinds and only what each kind accepts differs.
 */
#include "zvimproc/histograms/histogram_joint.h"
#include "zvimproc/histograms/histogram_count_p.h"

#include <vector>

namespace zv {

using namespace improc;

namespace {

// Covers the 8- and 16-bit integer types, signed or not; through TypeIsHandled, these are the only
// types the sparse one-channel forms take.
bool IsBitPatternType(const SxImageInfo& img)
{
    return img.dataType == eInt8 || img.dataType == eUInt8 || img.dataType == eInt16 ||
           img.dataType == eUInt16;
}

// Widened to 64 bits so the templates can compare either kind directly with LevelsForBits.
std::int64_t Levels(const CxImageHistogram2D& hist) { return hist.levels(); }
std::int64_t Levels(const CxImageHistogramSparse2D& hist) { return hist.levels(); }

// Adds each pair into the dense counters through plane row pointers fetched once.
struct DenseAdd {
    // One row-pointer table per plane, indexed [v][u]; increments are not bounds-checked, so v and
    // u must already lie below the levels.
    std::vector<int**> planes;
    explicit DenseAdd(const CxImageHistogram2D& hist)
    {
        for (int p = 0; p < hist.planes(); ++p)
            planes.push_back(hist[p]);
    }
    void operator()(int p, int v, int u) const { ++planes[std::size_t(p)][v][u]; }
};

struct SparseAdd {
    CxImageHistogramSparse2D& hist;
    void operator()(int p, int v, int u) const { hist.inc(p, v, u); }
};

DenseAdd Adder(CxImageHistogram2D& hist) { return DenseAdd(hist); }
SparseAdd Adder(CxImageHistogramSparse2D& hist) { return SparseAdd{hist}; }

// All channels, under a mask when one is given (it then comes before the histogram).
template <class Hist>
unsigned int AllChannels(const SxImageBuf& first, const SxImageBuf& second, const SxImageBuf* mask,
                         Hist& hist)
{
    // With a mask the histogram is the fourth argument, without one the third, matching the public
    // parameter lists.
    const int histPosition = mask ? 4 : 3;
    if (!IsCountable(first))
        return InvalidArgument(1);
    if (!HasFormatOf(second, first))
        return InvalidArgument(2);
    if (mask && !IsMaskFor(*mask, first))
        return InvalidArgument(3);
    // For example, an 8-bit three-channel pair needs exactly 3 planes and at least 256 levels; a
    // 300-level histogram passes here, unlike in the sparse one-channel check below.
    if (hist.planes() != first.channels || Levels(hist) < LevelsForBits(first.colorBitDepth))
        return InvalidArgument(histPosition);
    if (!IsInterleavedOrPlanar(first))
        return eStatusUnsupported;

    // The 1 and 2 after each image are their argument positions, used for the code of an image
    // whose sample does not fit.
    return CountPairs(first, 1, second, 2, ChannelPairs(first, second, first.channels),
                      Levels(hist), RectWalk{mask, QRect(0, 0, first.width, first.height)},
                      Adder(hist));
}

// What each histogram kind asks of the first image and of itself in the one-channel forms:
// the dense one counts any countable image into its first plane, the sparse one takes only
// 8- and 16-bit bit patterns into exactly one plane of exactly the image's levels.
bool FirstIsReadable(const SxImageBuf& first, const CxImageHistogram2D&)
{
    return IsCountable(first);
}
bool FirstIsReadable(const SxImageBuf& first, const CxImageHistogramSparse2D&)
{
    return HasData(first);
}
bool FitsOneChannel(const CxImageHistogram2D& hist, const SxImageInfo& first)
{
    return hist.planes() >= 1 && hist.levels() >= LevelsForBits(first.colorBitDepth);
}
bool FitsOneChannel(const CxImageHistogramSparse2D& hist, const SxImageInfo& first)
{
    return hist.planes() == 1 && hist.levels() == LevelsForBits(first.colorBitDepth);
}
bool TypeIsHandled(const SxImageInfo&, const CxImageHistogram2D&) { return true; }
bool TypeIsHandled(const SxImageInfo& first, const CxImageHistogramSparse2D&)
{
    return IsBitPatternType(first);
}

// One channel of each image, under a mask when one is given (it then comes before the
// histogram).
template <class Hist>
unsigned int OneChannel(const SxImageBuf& first, int firstChannel, const SxImageBuf& second,
                        int secondChannel, const SxImageBuf* mask, Hist& hist)
{
    // The histogram is argument 6 with a mask and 5 without.
    if (!FirstIsReadable(first, hist))
        return InvalidArgument(1);
    if (!IndexBelow(firstChannel, first.channels))
        return InvalidArgument(2);
    // The channel counts may differ, because SameSamples compares only size, depth, type and
    // packing.
    if (!HasData(second) || !SameSamples(first, second))
        return InvalidArgument(3);
    if (!IndexBelow(secondChannel, second.channels))
        return InvalidArgument(4);
    if (mask && !IsMaskFor(*mask, first))
        return InvalidArgument(5);
    if (!FitsOneChannel(hist, first))
        return InvalidArgument(mask ? 6 : 5);
    // For example, an int16 image is refused as argument 1 by a dense histogram, because
    // IsCountable excludes signed types by default. A sparse histogram takes it as a bit pattern,
    // while a float image passes its data check but gets the unsupported status here.
    if (!TypeIsHandled(first, hist) || !IsInterleavedOrPlanar(first))
        return eStatusUnsupported;

    // The second image is argument 3 in the one-channel forms.
    return CountPairs(first, 1, second, 3, OnePair(first, firstChannel, second, secondChannel),
                      Levels(hist), RectWalk{mask, QRect(0, 0, first.width, first.height)},
                      Adder(hist));
}

} // namespace

unsigned int Histogram2D(const SxImageBuf& first, const SxImageBuf& second,
                         CxImageHistogramSparse2D& hist)
{
    return AllChannels(first, second, nullptr, hist);
}

unsigned int Histogram2D(const SxImageBuf& first, int firstChannel, const SxImageBuf& second,
                         int secondChannel, CxImageHistogramSparse2D& hist)
{
    return OneChannel(first, firstChannel, second, secondChannel, nullptr, hist);
}

unsigned int HistogramMasked2D(const SxImageBuf& first, const SxImageBuf& second,
                               const SxImageBuf& mask, CxImageHistogram2D& hist)
{
    return AllChannels(first, second, &mask, hist);
}

unsigned int HistogramMasked2D(const SxImageBuf& first, const SxImageBuf& second,
                               const SxImageBuf& mask, CxImageHistogramSparse2D& hist)
{
    return AllChannels(first, second, &mask, hist);
}

unsigned int HistogramMasked2D(const SxImageBuf& first, int firstChannel, const SxImageBuf& second,
                               int secondChannel, const SxImageBuf& mask, CxImageHistogram2D& hist)
{
    return OneChannel(first, firstChannel, second, secondChannel, &mask, hist);
}

unsigned int HistogramMasked2D(const SxImageBuf& first, int firstChannel, const SxImageBuf& second,
                               int secondChannel, const SxImageBuf& mask,
                               CxImageHistogramSparse2D& hist)
{
    return OneChannel(first, firstChannel, second, secondChannel, &mask, hist);
}

} // namespace zv

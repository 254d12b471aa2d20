#include "zvimproc/operations/histogramequalisation.h"
#include "zvimproc/histograms/histogram_image.h"
#include "zvimproc/histograms/improcframe_p.h"
#include "zvimproc/operations/histogramequalisation_p.h"

#include "zvcore/buffers/floatcast.h"

#include <algorithm>

namespace zv {

using namespace improc;

namespace {

// The types a source may have; the histogram counts only the unsigned ones.
bool IsShortInteger(const SxImageBuf& img)
{
    return HasData(img) && (img.dataType == eInt8 || img.dataType == eUInt8 ||
                            img.dataType == eInt16 || img.dataType == eUInt16);
}

// The image's histogram into hist, one plane per channel and 2^bits levels; false when it
// cannot be made (among others for a sample at or above 2^bits).
bool CountImage(const SxImageBuf& img, CxImageHistogram& hist)
{
    // Checked first so that a deep colour depth never sizes the counters.
    if (!IsCountable(img))
        return false;
    hist.init(img.channels, int(LevelsForBits(img.colorBitDepth)), 0);
    return Histogram(img, hist) == eStatusOk;
}

// The logical channels that are mapped, each through the histogram plane of its number:
// one channel, channels 0 to 2 of an interleaved colour image, every plane of a planar
// image; false for any other layout.
bool MappedChannels(const SxImageBuf& img, std::vector<int>& channels)
{
    channels.clear();
    int count = 0;
    if (img.channels == 1)
        count = 1;
    else if (img.packing == ePixel && (img.channels == 3 || img.channels == 4))
        count = 3;
    else if (img.packing == ePlanar && img.channels >= 2)
        count = img.channels;
    for (int c = 0; c < count; ++c)
        channels.push_back(c);
    return count > 0;
}

// dst channel c = map(k, src channel c) for the k-th listed channel c, rows handed out one
// at a time.
template <class Map>
void MapChannels(const SxImageBuf& src, SxImageBuf& dst, const std::vector<int>& channels,
                 const Map& map)
{
    std::vector<ChannelRows> from, to;
    for (int c : channels) {
        from.push_back(LogicalChannelAt(src, c));
        to.push_back(LogicalChannelAt(dst, c));
    }
    DispatchSampleSize<1, 2>(DataTypeSampleSize(src.dataType), [&](auto tag) {
        using T = typename decltype(tag)::type;
        parallel::ForRows(
            src.height,
            [&](int y) {
                for (std::size_t k = 0; k < from.size(); ++k)
                    for (int x = 0; x < src.width; ++x)
                        Store<T>(to[k].at(x, y), T(map(k, Load<T>(from[k].at(x, y)))));
            },
            parallel::Dynamic());
    });
}

} // namespace

namespace improc {

bool NormalisedHistogram(const CxImageHistogram& hist, int plane, std::vector<double>& out)
{
    out.clear();
    if (!hist.data || hist.planes < 1 || hist.levels < 1 || !IndexBelow(plane, hist.planes))
        return false;
    const std::uint32_t total = hist.total(plane);
    if (total == 0)
        return false;
    out.resize(std::size_t(hist.levels));
    for (int v = 0; v < hist.levels; ++v)
        out[std::size_t(v)] = double(hist.data[plane][v]) / double(total);
    return true;
}

bool CumulativeDistribution(const CxImageHistogram& hist, int plane, std::vector<double>& out)
{
    if (!NormalisedHistogram(hist, plane, out))
        return false;
    for (std::size_t v = 1; v < out.size(); ++v)
        out[v] += out[v - 1];
    return true;
}

unsigned int EqualizeByHistogram(const SxImageBuf& src, const CxImageHistogram& hist,
                                 SxImageBuf& dst)
{
    std::vector<int> channels;
    if (!MappedChannels(src, channels))
        return eStatusUnsupported;
    std::vector<std::vector<double>> cdfs(channels.size());
    for (std::size_t k = 0; k < channels.size(); ++k)
        if (!CumulativeDistribution(hist, channels[k], cdfs[k]))
            return eStatusFailed;
    const double max = double(LevelsForBits(src.colorBitDepth) - 1);
    MapChannels(src, dst, channels, [&cdfs, max](std::size_t k, unsigned x) {
        return ClampToUnsigned<std::uint16_t>(max * cdfs[k][x]);
    });
    return eStatusOk;
}

} // namespace improc

unsigned int HistogramEqualize(const SxImageBuf& src, SxImageBuf& dst)
{
    if (!IsShortInteger(src))
        return InvalidArgument(1);
    if (!HasFormatOf(dst, src))
        return InvalidArgument(2);
    CxImageHistogram hist;
    if (!CountImage(src, hist))
        return eStatusFailed;
    return EqualizeByHistogram(src, hist, dst);
}

unsigned int HistogramMatch(const SxImageBuf& src, const SxImageBuf& reference, SxImageBuf& dst)
{
    if (!IsShortInteger(src))
        return InvalidArgument(1);
    if (!HasFormatOf(reference, src))
        return InvalidArgument(2);
    if (!HasFormatOf(dst, src))
        return InvalidArgument(3);
    CxImageHistogram hist;
    if (!CountImage(reference, hist))
        return eStatusFailed;
    return Delegated(HistogramMatch(src, hist, dst));
}

unsigned int HistogramMatch(const SxImageBuf& src, const CxImageHistogram& reference,
                            SxImageBuf& dst)
{
    if (!IsShortInteger(src))
        return InvalidArgument(1);
    if (!reference.data || reference.planes != src.channels ||
        reference.levels != LevelsForBits(src.colorBitDepth))
        return InvalidArgument(2);
    if (!HasFormatOf(dst, src))
        return InvalidArgument(3);
    CxImageHistogram hist;
    if (!CountImage(src, hist))
        return eStatusFailed;
    std::vector<int> channels;
    if (!MappedChannels(src, channels))
        return eStatusUnsupported;

    std::vector<std::vector<double>> own(channels.size()), target(channels.size());
    for (std::size_t k = 0; k < channels.size(); ++k) {
        if (!CumulativeDistribution(hist, channels[k], own[k]))
            return eStatusFailed;
        // A reference plane without counts leaves its table empty: no level qualifies.
        CumulativeDistribution(reference, channels[k], target[k]);
    }
    const unsigned top = unsigned(LevelsForBits(src.colorBitDepth) - 1);
    MapChannels(src, dst, channels, [&own, &target, top](std::size_t k, unsigned x) {
        const std::vector<double>& r = target[k];
        const auto at = std::lower_bound(r.begin(), r.end(), own[k][x]);
        return at == r.end() ? top : unsigned(at - r.begin());
    });
    return eStatusOk;
}

} // namespace zv

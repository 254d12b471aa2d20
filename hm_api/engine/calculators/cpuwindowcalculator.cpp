/*
 * Computes the gains of window-shaped neighbourhoods. initCalculation must run first: it sizes the
 * window, entering, leaving and green-pair histograms to 2^bits levels plus keyRoom counters.
 * releaseCalculation undoes that work. The four gain entry points all go through gains, which
 * picks the sample type and then one of two walks. The plain walk uses updateWindow to recount or
 * step the shared windowHistogram and count. The fast walk gives each thread its own counters over
 * a copied band of rows. When PIED is asked for, distinct sums are gathered during either walk and
 * read back by piedpdged.
 */
#include "hm_api/engine/calculators/cpuwindowcalculator.h"

#include "hm_api/engine/kernels/histogramplanes_p.h"
#include "hm_api/engine/kernels/occupiedcounts_p.h"

#include <cmath>
#include <new>

namespace hm {

CPUWindowCalculator::CPUWindowCalculator(int keyRoom) : keyRoom(keyRoom) {}

// The histograms free themselves; the derived calculators release their distinct sums.
CPUWindowCalculator::~CPUWindowCalculator() = default;

bool CPUWindowCalculator::initCalculation()
{
    if (!input || input->images().isEmpty())
        return false;
    const zv::SxImageBuf& first = input->images().first();
    if (first.colorBitDepth < 1 || first.colorBitDepth > 16)
        return false;
    // For example, 8-bit samples give 256 levels and 16-bit give 65536; the depth check above
    // keeps the power within int.
    levels = int(std::pow(2.0, first.colorBitDepth));
    tables.levels = levels;
    // The counters are indexed by sample values.
    if (!samplesBelow(isPDG(params.entType) ? 2 : 1, levels))
        return false;
    // If any allocation fails, releaseCalculation clears whatever was sized before it, so no
    // partial state is kept.
    try {
        windowHistogram.init(first.channels, levels, keyRoom);
        enteringHistogram.init(first.channels, levels, keyRoom);
        leavingHistogram.init(first.channels, levels, keyRoom);
        greenPairHistogram.init(1, levels, keyRoom);
        if (params.calcPIED) {
            distinctSums().reset(first.channels);
            distinctOn = true;
        }
        // Every window holds its n pixels (2 n samples for the greens together) when every
        // pixel is selected; a removal leaves n - 1 (2 n - 2).
        if (largestCount() > 0 &&
            detail::MaskSelectsAll(input->mask(), first.width, first.height)) {
            // For a 5 x 3 rectangle n is 15, so the counts passed are 15, 14, 30 and 28.
            const qint64 n = windowPixels();
            addTermRows({n, n - 1, 2 * n, 2 * n - 2});
        }
    } catch (const std::bad_alloc&) {
        releaseCalculation();
        return false;
    }
    return true;
}

qint64 CPUWindowCalculator::largestCount() const
{
    if (!input || input->images().isEmpty())
        return 0;
    const zv::SxImageBuf& first = input->images().first();
    // A window is 2 * half + 1 pixels across. The product is taken in 64 bits so a large half
    // cannot overflow. For example, halfWidth 2 needs an image at least 5 pixels wide.
    if (2 * qint64(halfWidth) + 1 > first.width || 2 * qint64(halfHeight) + 1 > first.height)
        return 0;
    const qint64 n = windowPixels();
    return greensCountedTogether() ? 2 * n : n;
}

// Returns every member that initCalculation set to its idle state. Clearing distinctOn makes
// piedpdged refuse until the next initialisation.
void CPUWindowCalculator::releaseCalculation()
{
    windowHistogram.finish();
    enteringHistogram.finish();
    leavingHistogram.finish();
    greenPairHistogram.finish();
    distinctSums().reset(0);
    distinctOn = false;
    levels = 0;
    count = 0;
}

bool CPUWindowCalculator::pig(int inputChannel, int outputPlane)
{
    return gains(detail::GainKind::Removal, inputChannel, outputPlane);
}

// The green kinds always work on channel 1, the slot under which the paired greens (planes 1 and
// 3) are handled.
bool CPUWindowCalculator::pigG1G2(int outputPlane)
{
    return gains(detail::GainKind::GreenRemoval, 1, outputPlane);
}

bool CPUWindowCalculator::pdg(int inputChannel, int outputPlane)
{
    return gains(detail::GainKind::Replacement, inputChannel, outputPlane);
}

bool CPUWindowCalculator::pdgG1G2(int outputPlane)
{
    return gains(detail::GainKind::GreenReplacement, 1, outputPlane);
}

bool CPUWindowCalculator::gains(detail::GainKind kind, int channel, int outputPlane)
{
    if (!input || input->images().isEmpty())
        return false;
    QRect rect;
    if (!outputRect(input->images().first(), rect))
        return false;
    // A null windowHistogram means initCalculation has not succeeded. WindowInputsFit vets the
    // channel and the output plane for this kind.
    if (!windowHistogram.data ||
        !detail::WindowInputsFit(input, output, kind, channel, outputPlane))
        return false;
    return withSampleType([&](auto tag) {
        using T = decltype(tag);
        // An empty rectangle, where no window fits the image, counts as success with nothing
        // written.
        if (rect.isEmpty())
            return true;
        try {
            // straightforward chooses the plain walk over one shared histogram; otherwise the
            // multithreaded fast walk runs. An allocation failure inside either one ends in false
            // rather than escaping.
            return straightforward ? plainGains<T>(kind, channel, outputPlane, rect)
                                   : fastGains<T>(kind, channel, outputPlane, rect);
        } catch (const std::bad_alloc&) {
            return false;
        }
    });
}

template <class T>
bool CPUWindowCalculator::plainGains(detail::GainKind kind, int channel, int outputPlane,
                                     const QRect& rect)
{
    const bool green = detail::IsGreen(kind);
    const std::vector<int> planes = detail::WindowPlanes(kind, channel);
    const int slot = green ? 1 : channel;

    const auto gain = [&](int x, int y) {
        const detail::Centre c = detail::CentreAt<T>(kind, *input, channel, x, y);
        std::uint32_t* h = windowHistogram.data[channel];
        qint32 n = count;
        // For the greens, planes 1 and 3 of the window histogram are summed afresh for every
        // pixel. The sample count doubles because each pixel contributes two greens.
        if (green) {
            n = 2 * count;
            greenPairHistogram.reset();
            detail::SumPlanes(windowHistogram, 1, windowHistogram, 3, greenPairHistogram, 0);
            h = greenPairHistogram.data[0];
        }
        // The entropy of the unchanged counters is the "before" value from which the gain is
        // measured.
        const double g = detail::Gain(tables, kind, h, n, c.values, detail::Entropy(tables, h, n));
        // Gain has restored the counts.
        if (distinctOn)
            keepDistinct(slot, 0, h, c, int(sizeof(T)), g);
        return g;
    };
    // PlainWalk brings the window to each pixel through updateWindow, then asks for its gain, and
    // checks for cancellation as it goes.
    return detail::PlainWalk(
        rect, input->mask(), output->image(), outputPlane,
        [&](detail::Move move, int x, int y) { return updateWindow(move, x, y, planes); }, gain,
        [this] { return cancelRequested(); });
}

// The fast walk in its forms: counters with a summary for the many levels of 2-byte samples,
// one plane or the two greens, with or without mask reads.
template <class T>
bool CPUWindowCalculator::fastGains(detail::GainKind kind, int channel, int outputPlane,
                                    const QRect& rect)
{
    // Summarised counters are considered only for 2-byte samples whose level count WantsSummary
    // accepts; 1-byte samples always use OccupiedCounts.
    if constexpr (sizeof(T) > 1)
        if (detail::WantsSummary(levels))
            return fastGainsWith<T, detail::SummarisedCounts>(kind, channel, outputPlane, rect);
    return fastGainsWith<T, detail::OccupiedCounts>(kind, channel, outputPlane, rect);
}

template <class T, class Counts>
bool CPUWindowCalculator::fastGainsWith(detail::GainKind kind, int channel, int outputPlane,
                                        const QRect& rect)
{
    const zv::SxImageBuf& first = input->images().first();
    // Whether the mask selects every pixel is decided once, so the all-selected instantiation can
    // skip reading the mask.
    const bool all = detail::MaskSelectsAll(input->mask(), first.width, first.height);
    if (detail::IsGreen(kind))
        return all ? walkGains<T, Counts, 2, true>(kind, channel, outputPlane, rect)
                   : walkGains<T, Counts, 2, false>(kind, channel, outputPlane, rect);
    return all ? walkGains<T, Counts, 1, true>(kind, channel, outputPlane, rect)
               : walkGains<T, Counts, 1, false>(kind, channel, outputPlane, rect);
}

template <class T, class Counts, int Planes, bool AllSelected>
bool CPUWindowCalculator::walkGains(detail::GainKind kind, int channel, int outputPlane,
                                    const QRect& rect)
{
    const std::vector<int> planes = detail::WindowPlanes(kind, channel);
    const zv::SxImageBuf& first = input->images().first();
    const zv::SxImageBuf& mask = input->mask();
    const detail::WindowOffsets offsets = windowOffsets();
    const detail::BandLayout layout =
        detail::MakeBandLayout(offsets, first, int(sizeof(T)), AllSelected);
    const detail::WindowDeltas deltas(offsets, int(layout.stride), int(sizeof(T)),
                                      int(layout.maskStride));
    // Each thread gets its own scratch counters sized to levels plus keyRoom. A failed init
    // returns false before any row is written.
    auto scratch = countersPerThread(detail::WalkScratch<Counts>());
    for (auto& own : scratch)
        if (!own.counters.counts.init(levels, keyRoom))
            return false;
    const int slot = detail::IsGreen(kind) ? 1 : channel;
    // The distinct sums are started with the thread count so that each thread keeps its own share.
    if (distinctOn)
        distinctSums().start(slot, int(scratch.size()));

    // forEachBand hands each thread a range of rows. The thread copies that band of the selected
    // planes and then walks it.
    return forEachBand(rect.height(), scratch, [&](auto& own, int firstRow, int lastRow) {
        const auto gain = [&](Counts& h, qint32 n, int x, int y) {
            const detail::Centre c = detail::CentreAt<T>(kind, *input, channel, x, y);
            // The greens count two samples per selected pixel, so n doubles for them.
            const double g =
                detail::OccupiedGain(tables, kind, h, detail::IsGreen(kind) ? 2 * n : n, c.values);
            if (distinctOn)
                keepDistinct(slot, own.thread, h.counts(), c, int(sizeof(T)), g);
            return g;
        };
        try {
            detail::BandRows& band = own.counters.band;
            detail::CopyBand(layout, first, mask, planes, rect, firstRow, lastRow, band);
            return detail::WalkBand<T, Planes, AllSelected>(
                deltas, layout, band, rect, output->image(), outputPlane, firstRow, lastRow,
                own.counters.counts, gain, [this] { return cancelRequested(); });
        } catch (const std::bad_alloc&) {
            return false;
        }
    });
}

bool CPUWindowCalculator::updateWindow(detail::Move move, int x, int y,
                                       const std::vector<int>& planes)
{
    // A Full move recounts the whole window from scratch; countWindow also sets count.
    if (move == detail::Move::Full) {
        windowHistogram.reset();
        for (const int c : planes)
            if (!countWindow(x, y, c))
                return false;
        return true;
    }
    // Any other move adds each plane's entering points and subtracts its leaving ones. count then
    // changes by their difference; for example, 15 with 5 entered and 3 left becomes 17.
    enteringHistogram.reset();
    leavingHistogram.reset();
    int entered = 0;
    int left = 0;
    for (const int c : planes) {
        if (!countStep(move, x, y, c, entered, left))
            return false;
        detail::AddSubtractPlane(c, windowHistogram, enteringHistogram, leavingHistogram);
    }
    count += entered - left;
    return true;
}

bool CPUWindowCalculator::piedpdged(int inputChannel, int outputPlane)
{
    // Refuses unless the last initialisation asked for PIED, and refuses channels or planes out of
    // range.
    if (!distinctOn || !output || !input || input->images().isEmpty() || inputChannel < 0 ||
        inputChannel >= input->images().first().channels || outputPlane < 0 ||
        outputPlane >= output->image().channels)
        return false;
    // absSum receives straightforward, the same flag that chose the walk.
    output->setPIED(outputPlane, distinctSums().absSum(inputChannel, straightforward));
    return true;
}

} // namespace hm

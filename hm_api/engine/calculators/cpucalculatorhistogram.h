#pragma once

// Common base of the processor calculators: what each of them does as a calculator around
// its gain steps. It keeps the kernels' tables of the calculation, dispatches over the
// sample types, writes the output planes, runs bands of rows on all threads and checks the
// samples against the level count. The kernels and gains themselves are free functions
// (entropykernels_p.h).

#include "hm_api/engine/calculators/calculatorhistogram.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/engine/kernels/entropykernels_p.h"
#include "hm_api/engine/kernels/planarsample_p.h"
#include "hm_api/hm_api_global.h"
#include "zvcore/core/services/parallel.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace hm {

class CPUCalculatorHistogram;
namespace detail {
void UseStraightforwardPath(CPUCalculatorHistogram& calc, bool on);
} // namespace detail

class HM_API_EXPORT CPUCalculatorHistogram : public CalculatorHistogram
{
    Q_OBJECT
    friend void detail::UseStraightforwardPath(CPUCalculatorHistogram& calc, bool on);

public:
    CPUCalculatorHistogram();
    ~CPUCalculatorHistogram() override;

    ComputingDevice computingDevice() const override { return eCPU; }
    bool isInitialized() const override { return initialised; }
    const QSet<EntropyType>& supportedEntropyTypes() const override { return supportedTypes; }
    // 1, 3 or 4 channels, planar.
    bool acceptsImageFormat(const zv::SxImageInfo& info) const override;

protected:
    // The base's tables over the counts up to largestCount, then the kernels' record of them
    // (its levels 0 until the derived initCalculation sets them).
    bool initPrecalculation() override;
    // The largest count or total that any histogram of the calculation reaches, which the
    // tables must cover; by default that of a histogram over the whole image.
    virtual qint64 largestCount() const { return imageCountLimit(); }

    // Shared by the whole-image and cross calculators: the whole image, always true.
    bool wholeImageRect(const zv::SxImageInfo& input, QRect& rect) const;

    // Shared by the rectangle and ellipse calculators: the image inset by hx columns and hy
    // rows on every side; false while not initialised.
    bool insetRect(const zv::SxImageInfo& input, int hx, int hy, QRect& rect) const
    {
        if (!initialised)
            return false;
        rect = QRect(hx, hy, input.width - 2 * hx, input.height - 2 * hy);
        return true;
    }

    // Sample access of the gain steps. Images are planar: plane c starts c x height x stride
    // bytes after the pixels. Samples of 1 and 2 bytes are read as unsigned values, also for
    // the signed types; other sizes cannot be processed.
    template <class T> static unsigned sampleAt(const zv::SxImageBuf& img, int plane, int x, int y)
    {
        return detail::PlanarSample<T>(img, plane, x, y);
    }
    static bool maskSelects(const zv::SxImageBuf& mask, int x, int y)
    {
        return mask.data[std::size_t(y) * std::size_t(mask.stride) + std::size_t(x)] != 0;
    }

    // withSampleSize by the sample size of the first input image.
    template <class Body> bool withSampleType(Body&& body) const
    {
        return withSampleSize(sampleBytes(0), std::forward<Body>(body));
    }

    // Writes output plane p, row by row over the output rectangle of the first input image:
    // gain(x, y) (input coordinates) where the mask selects the pixel, 0.0 elsewhere. False
    // when the token is cancelled after a row.
    template <class Gain> bool writeGains(int outputPlane, Gain&& gain)
    {
        if (!input || input->images().isEmpty() || !output || outputPlane < 0 ||
            outputPlane >= output->image().channels)
            return false;
        QRect rect;
        outputRect(input->images().first(), rect);
        zv::SxImageBuf& out = output->image();
        const zv::SxImageBuf& mask = input->mask();
        for (int y = 0; y < out.height; ++y) {
            unsigned char* row =
                out.data + (std::size_t(outputPlane) * std::size_t(out.height) + std::size_t(y)) *
                               std::size_t(out.stride);
            const int yIn = rect.top() + y;
            for (int x = 0; x < out.width; ++x) {
                const int xIn = rect.left() + x;
                const double g = maskSelects(mask, xIn, yIn) ? double(gain(xIn, yIn)) : 0.0;
                std::memcpy(row + std::size_t(x) * sizeof(double), &g, sizeof(double));
            }
            if (cancelRequested())
                return false;
        }
        return true;
    }

    // What one thread of a band loop works with: its own counters, and its number, by which
    // it reaches its own list of distinct gains.
    template <class Counters> struct ThreadCounters {
        Counters counters;
        int thread = 0;
    };
    // One ThreadCounters per thread that a loop started now may run on, numbered from 0.
    template <class Counters>
    static std::vector<ThreadCounters<Counters>> countersPerThread(const Counters& prototype)
    {
        std::vector<ThreadCounters<Counters>> scratch =
            zv::parallel::PerThread(ThreadCounters<Counters>{prototype, 0});
        for (std::size_t t = 0; t < scratch.size(); ++t)
            scratch[t].thread = int(t);
        return scratch;
    }
    // Runs band(scratch, first, last) over consecutive bands of the rows [0, rows), 16 per
    // thread, handed out one at a time; false once a band returns false (then the bands not
    // yet started are not run). Bands are independent, so what a band computes must not
    // depend on where it starts.
    template <class Counters, class Band>
    static bool forEachBand(int rows, std::vector<ThreadCounters<Counters>>& scratch, Band&& band)
    {
        return zv::parallel::ForBandsWithScratch(rows, 16 * int(scratch.size()), scratch, band,
                                                 zv::parallel::Dynamic().stoppingAtFailure());
    }

    // Bytes per sample of input image i (0 when there is no such image).
    int sampleBytes(int image) const;
    // imageSamplesBelow for each of the first `images` input images.
    bool samplesBelow(int images, qint64 levels) const;
    bool cancelRequested() const;

    // Tables the Shannon terms of these totals too (beyond the ones of every total up to
    // detail::kDenseTermTotal), when the fast path keeps terms: for the totals that most
    // pixels meet, known once the calculation has counted. Before the threads start.
    void addTermRows(std::initializer_list<qint64> totals);

    // What the kernels read; the formula's tables are there once logs is set.
    detail::EntropyTables tables;
    // Shannon terms by total, for the neighbourhoods' totals.
    detail::TermTable termTable;
    // The gain operations follow the plain algorithms (full strip histograms, kernels over
    // every bin, one thread), kept to prove that the fast ones give the same bits.
    bool straightforward = false;
    bool initialised = false;
    QSet<EntropyType> supportedTypes;
};

} // namespace hm

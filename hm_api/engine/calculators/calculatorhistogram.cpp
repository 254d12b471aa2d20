/*
 * Implements the histogram base. It registers Shannon and Renyi as its formulas and builds the
 * logarithm and power tables, sized by the largest count any histogram over the image can reach.
 * It also sums the absolute gains of an output plane over the masked pixels. initPrecalculation
 * gets that size from imageCountLimit and fills the tables through precalcTables, which reads the
 * base and alpha from the formula parameters. The tables stay in the instance, so a later
 * calculation keeps, grows or rebuilds them through the detail helpers. piepdge reads a plane that
 * a gain step has already written, so it must run after that step.
 */
#include "hm_api/engine/calculators/calculatorhistogram.h"

#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/engine/kernels/planarsample_p.h"
#include "hm_api/engine/params/parameterkeys.h"

#include <cmath>
#include <cstddef>

namespace hm {

CalculatorHistogram::CalculatorHistogram()
{
    // These are the only formulas precalcTables builds tables for; any other formula value makes
    // it return false.
    formulas.insert(eShannon);
    formulas.insert(eRenyi);
}

CalculatorHistogram::~CalculatorHistogram() = default;

bool CalculatorHistogram::precalcLogarithms(qint64 n, double base)
{
    if (!detail::GrowLogarithms(logTable, n, base))
        return false;
    // lnLogBase is set only after the table is built, so a failed allocation leaves both the table
    // and this figure unchanged.
    lnLogBase = std::log(base);
    return true;
}

bool CalculatorHistogram::precalcPowers(qint64 n, double a)
{
    if (!detail::GrowPowers(powTable, n, a))
        return false;
    // As with lnLogBase, alpha changes only once the power table exists.
    alpha = a;
    return true;
}

bool CalculatorHistogram::greensCountedTogether() const
{
    // Under PIG-Gray or PDG-Gray this is false even for a raw mosaic, so the limit is not doubled.
    return input && input->type() == eImageBayerRaw &&
           (params.entType == ePIG_RGB || params.entType == ePDG_RGB);
}

qint64 CalculatorHistogram::imageCountLimit() const
{
    if (!input || input->images().isEmpty())
        return 0;
    const zv::SxImageBuf& first = input->images().first();
    // The product is taken in qint64 because 50000 x 50000 = 2.5e9 would overflow int; a 4000 x
    // 3000 mosaic under an RGB type gives 24,000,000.
    const qint64 n = qint64(first.width) * qint64(first.height);
    return greensCountedTogether() ? 2 * n : n;
}

bool CalculatorHistogram::precalcTables(qint64 n)
{
    // Missing entries read as 0, not as their defaults: doCalculation has validated the map
    // before it gets here.
    const double base = params.formulaParams.value(param::kLogBase, 0.0).toDouble();
    switch (params.formula) {
    case eShannon:
        if (!precalcLogarithms(n, base))
            return false;
        // Shannon needs no power table; alpha 1 is the order the kernels read for it.
        alpha = 1.0;
        return true;
    case eRenyi: {
        const double a = params.formulaParams.value(param::kAlpha, 0.0).toDouble();
        // If the logarithms fail, the powers are not attempted, because && short-circuits.
        return precalcLogarithms(n, base) && precalcPowers(n, a);
    }
    }
    // Reached only for a formula value outside the handled cases.
    return false;
}

bool CalculatorHistogram::initPrecalculation()
{
    if (!input || input->images().isEmpty())
        return false;
    return precalcTables(imageCountLimit());
}

bool CalculatorHistogram::piepdge(int /*inputChannel*/, int outputPlane)
{
    if (!output || !input || input->images().isEmpty() || outputPlane < 0 ||
        outputPlane >= output->image().channels)
        return false;
    QRect rect;
    // The return value is not checked; the rectangle's offset maps output pixel (x, y) to mask
    // pixel (left + x, top + y), because the mask has the input's size.
    outputRect(input->images().first(), rect);

    const zv::SxImageBuf& out = output->image();
    const zv::SxImageBuf& mask = input->mask();
    // Planes lie one after another, each height x stride bytes, and each sample is read as a
    // double.
    const std::size_t planeBytes = std::size_t(out.height) * std::size_t(out.stride);
    const unsigned char* plane = out.data + std::size_t(outputPlane) * planeBytes;
    double sum = 0.0;
    for (int y = 0; y < out.height; ++y) {
        const double* row = reinterpret_cast<const double*>(plane + std::size_t(y) * out.stride);
        const unsigned char* m =
            mask.data + std::size_t(rect.top() + y) * std::size_t(mask.stride) + rect.left();
        for (int x = 0; x < out.width; ++x) {
            // Absolute values keep signed gains from cancelling: gains of -0.5 and 0.5 add up to
            // 1.0, not 0.
            if (m[x])
                sum += std::fabs(row[x]);
        }
    }
    output->setPIE(outputPlane, sum);
    return true;
}

bool CalculatorHistogram::imageSamplesBelow(const zv::SxImageBuf& image, qint64 levels)
{
    const auto below = [&image, levels](auto tag) {
        using T = decltype(tag);
        // If the type's whole range is within levels, no sample can reach it, so the scan is
        // skipped; for 8-bit samples and levels 256, 2^8 <= 256 gives true at once.
        if ((qint64(1) << (8 * sizeof(T))) <= levels)
            return true;
        for (int c = 0; c < image.channels; ++c)
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x)
                    if (qint64(detail::PlanarSample<T>(image, c, x, y)) >= levels)
                        return false;
        return true;
    };
    // An image without data gives false, and so does a sample size other than 1 or 2 bytes,
    // through withSampleSize.
    return image.data && withSampleSize(zv::DataTypeSampleSize(image.dataType), below);
}

} // namespace hm

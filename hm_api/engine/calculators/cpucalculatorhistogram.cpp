/*
 * Implements the shared base of the processor calculators. It supports all four entropy types and
 * accepts planar images with 1, 3 or 4 channels. It also fills the kernels' EntropyTables from the
 * base's logarithm and power tables. initPrecalculation runs before the derived initCalculation,
 * which sets the levels. addTermRows can extend the Shannon term table after that, before the
 * threads start. UseStraightforwardPath sets the flag that keeps the term table out of use.
 */
#include "hm_api/engine/calculators/cpucalculatorhistogram.h"
#include "hm_api/engine/calculators/cpucalculatorhistogram_p.h"

#include "zvcore/core/services/cancellationtoken.h"

namespace hm {

CPUCalculatorHistogram::CPUCalculatorHistogram()
{
    supportedTypes.insert(ePIG_RGB);
    supportedTypes.insert(ePIG_Gray);
    supportedTypes.insert(ePDG_RGB);
    supportedTypes.insert(ePDG_Gray);
}

CPUCalculatorHistogram::~CPUCalculatorHistogram() = default;

bool CPUCalculatorHistogram::acceptsImageFormat(const zv::SxImageInfo& info) const
{
    return (info.channels == 1 || info.channels == 3 || info.channels == 4) &&
           info.packing == zv::ePlanar;
}

bool CPUCalculatorHistogram::initPrecalculation()
{
    // Sized by the calculator: a neighbourhood holds far fewer samples than the image.
    if (!input || input->images().isEmpty() || !precalcTables(largestCount()))
        return false;
    // Resetting the tables drops the pointers and levels of a previous calculation; terms stays
    // null unless it is rebuilt below.
    tables = detail::EntropyTables();
    tables.formula = params.formula;
    tables.logs = logTable.values.get();
    if (params.formula == eRenyi)
        tables.powers = powTable.values.get();
    tables.alpha = alpha;
    tables.lnLogBase = lnLogBase;
    // The straightforward path computes every term, to prove the tables' bits.
    if (params.formula == eShannon && !straightforward &&
        detail::BuildTerms(termTable, logTable, largestCount())) {
        tables.terms = termTable.rows.data();
        tables.termRows = qint64(termTable.rows.size());
    }
    return true;
}

void CPUCalculatorHistogram::addTermRows(std::initializer_list<qint64> totals)
{
    // Nothing is added when no term table is in use, which happens under Renyi, on the
    // straightforward path, or after a failed build.
    if (!tables.terms)
        return;
    for (const qint64 n : totals)
        detail::AddTermRow(termTable, logTable, n);
}

bool CPUCalculatorHistogram::wholeImageRect(const zv::SxImageInfo& input, QRect& rect) const
{
    rect = QRect(0, 0, input.width, input.height);
    return true;
}

int CPUCalculatorHistogram::sampleBytes(int image) const
{
    if (!input || image < 0 || image >= input->images().size())
        return 0;
    return zv::DataTypeSampleSize(input->images().at(image).dataType);
}

bool CPUCalculatorHistogram::samplesBelow(int images, qint64 levels) const
{
    // Asking for more images than exist gives false, while 0 images gives true.
    if (!input || images > input->images().size())
        return false;
    for (int i = 0; i < images; ++i)
        if (!imageSamplesBelow(input->images().at(i), levels))
            return false;
    return true;
}

// A null token means the run is never cancelled.
bool CPUCalculatorHistogram::cancelRequested() const { return token && token->isCancelled(); }

namespace detail {

void UseStraightforwardPath(CPUCalculatorHistogram& calc, bool on) { calc.straightforward = on; }

} // namespace detail

} // namespace hm

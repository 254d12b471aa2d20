#include "hm_api/engine/calculatorhistogram.h"

#include "hm_api/engine/inputdata.h"
#include "hm_api/engine/outputdata.h"
#include "hm_api/engine/parameterkeys.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

namespace hm {

namespace {

// No object may be larger than the largest pointer difference; bigger tables are refused
// before they reach the allocator.
constexpr qint64 kMaxEntries = qint64(std::numeric_limits<std::ptrdiff_t>::max() / sizeof(double));

// Entries of a table indexed by every count from 0 to n; 0 when there is no such table.
qint64 tableSize(qint64 n) { return n >= 0 && n < kMaxEntries ? n + 1 : 0; }

// A table of `size` doubles keeping the first `keep` entries of `old`; null when the
// memory is not there.
std::unique_ptr<double[]> grownTable(const std::unique_ptr<double[]>& old, qint64 keep, qint64 size)
{
    if (size <= 0 || size > kMaxEntries)
        return nullptr;
    std::unique_ptr<double[]> table(new (std::nothrow) double[std::size_t(size)]);
    if (table && keep > 0)
        std::memcpy(table.get(), old.get(), std::size_t(keep) * sizeof(double));
    return table;
}

} // namespace

CalculatorHistogram::CalculatorHistogram()
{
    formulas.insert(eShannon);
    formulas.insert(eRenyi);
}

CalculatorHistogram::~CalculatorHistogram() = default;

bool CalculatorHistogram::precalcLogarithms(qint64 n, double base)
{
    const double l = std::log(base);
    const double r = 1.0 / l;
    const qint64 size = tableSize(n);
    if (size == 0)
        return false;
    qint64 start = 1;
    if (logTable && logBase == base) {
        if (logTableSize >= size) {
            lnLogBase = l;
            return true;
        }
        std::unique_ptr<double[]> table = grownTable(logTable, logTableSize, size);
        if (!table)
            return false;
        start = logTableSize;
        logTable = std::move(table);
    } else {
        std::unique_ptr<double[]> table = grownTable(logTable, 0, size);
        if (!table)
            return false;
        logTable = std::move(table);
        logTable[0] = 0.0;
        logBase = base;
    }
    for (qint64 i = start; i < size; ++i)
        logTable[i] = std::log(double(i)) * r;
    logTableSize = size;
    lnLogBase = l;
    return true;
}

bool CalculatorHistogram::precalcPowers(qint64 n, double a)
{
    const qint64 size = tableSize(n);
    if (size == 0)
        return false;
    qint64 start = 0;
    if (powTable && alpha == a) {
        if (powTableSize >= size)
            return true;
        std::unique_ptr<double[]> table = grownTable(powTable, powTableSize, size);
        if (!table)
            return false;
        start = powTableSize;
        powTable = std::move(table);
    } else {
        std::unique_ptr<double[]> table = grownTable(powTable, 0, size);
        if (!table)
            return false;
        powTable = std::move(table);
        alpha = a;
    }
    for (qint64 i = start; i < size; ++i)
        powTable[i] = std::pow(double(i), a);
    // An empty bin holds no probability, whatever the order: 0^0 would count it as 1 and
    // turn order 0 into the count of all levels.
    powTable[0] = 0.0;
    powTableSize = size;
    return true;
}

bool CalculatorHistogram::initPrecalculation()
{
    if (!input || input->images().isEmpty())
        return false;
    // Missing entries read as 0, not as their defaults: doCalculation has validated the map
    // before it gets here.
    const double base = params.formulaParams.value(param::kLogBase, 0.0).toDouble();
    const zv::SxImageBuf& first = input->images().first();
    qint64 n = qint64(first.width) * qint64(first.height);
    // The two green planes of a mosaic can be counted together.
    if (input->type() == eImageBayerRaw &&
        (params.entType == ePIG_RGB || params.entType == ePDG_RGB))
        n *= 2;

    switch (params.formula) {
    case eShannon:
        if (!precalcLogarithms(n, base))
            return false;
        alpha = 1.0;
        return true;
    case eRenyi: {
        const double a = params.formulaParams.value(param::kAlpha, 0.0).toDouble();
        return precalcLogarithms(n, base) && precalcPowers(n, a);
    }
    }
    return false;
}

bool CalculatorHistogram::piepdge(int /*inputChannel*/, int outputPlane)
{
    if (!output || !input || input->images().isEmpty() || outputPlane < 0 ||
        outputPlane >= output->image().channels)
        return false;
    QRect rect;
    outputRect(input->images().first(), rect);

    const zv::SxImageBuf& out = output->image();
    const zv::SxImageBuf& mask = input->mask();
    const std::size_t planeBytes = std::size_t(out.height) * std::size_t(out.stride);
    const unsigned char* plane = out.data + std::size_t(outputPlane) * planeBytes;
    double sum = 0.0;
    for (int y = 0; y < out.height; ++y) {
        const double* row = reinterpret_cast<const double*>(plane + std::size_t(y) * out.stride);
        const unsigned char* m =
            mask.data + std::size_t(rect.top() + y) * std::size_t(mask.stride) + rect.left();
        for (int x = 0; x < out.width; ++x) {
            if (m[x])
                sum += std::fabs(row[x]);
        }
    }
    output->setPIE(outputPlane, sum);
    return true;
}

} // namespace hm

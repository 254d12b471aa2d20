/*
 * Step arithmetic shared by every focus controller, built only on the pure position queries.
 * Figures are converted into one unit before they are combined, and every double that becomes an
 * int goes through TruncatedInt.
 */
#include "zvcore/pipeline/autofocus/focuscontroller.h"

#include <cmath>
#include <limits>

namespace zv {

namespace {

// Dropped toward zero and held inside int; NaN gives 0.
int TruncatedInt(double v)
{
    // NaN is the only value that compares unequal to itself.
    if (!(v == v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(std::trunc(v));
}

double InUnit(const CxLength& length, CxUnits::ExLength unit)
{
    return CxUnits::convertLength(length.value, length.unit, unit);
}

} // namespace

IxFocusController::~IxFocusController() = default;

int IxFocusController::stepsCount()
{
    const CxLength max = maxPosition();
    const double min = InUnit(minPosition(), max.unit);
    const double step = InUnit(positionStep(), max.unit);
    const double range = max.value - min;
    // Example: 0 to 10 mm in steps of 0.5 mm gives 20 steps; a NaN, infinite or non-positive step
    // or range gives 0.
    if (!(step > 0) || !std::isfinite(step) || !(range > 0) || !std::isfinite(range))
        return 0;
    return TruncatedInt(range / step);
}

CxLength IxFocusController::positionForSteps(int steps)
{
    const CxLength max = maxPosition();
    const double min = InUnit(minPosition(), max.unit);
    const int count = stepsCount();
    if (count == 0)
        return {min, max.unit};
    // Linear in steps and not clamped: with 20 steps over 0 to 10 mm, step 5 is 2.5 mm and step 30
    // is 15 mm.
    return {min + (max.value - min) * steps / count, max.unit};
}

int IxFocusController::stepsForPosition(const CxLength& position)
{
    const int count = stepsCount();
    if (count == 0)
        return 0;
    const double min = InUnit(minPosition(), position.unit);
    const double max = InUnit(maxPosition(), position.unit);
    // Truncated toward zero: 2.6 mm within 0 to 10 mm at 20 steps gives 5.2, so 5.
    return TruncatedInt(count * (position.value - min) / (max - min));
}

int IxFocusController::positionSteps() { return stepsForPosition(position()); }

bool IxFocusController::setPositionSteps(int steps) { return setPosition(positionForSteps(steps)); }

} // namespace zv

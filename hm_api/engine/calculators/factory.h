#pragma once

// The registry of calculator classes and the one place where calculators are created.
// Classes are registered by meta-object under the device that runs them, keyed by their
// probability and calculation types; a plug-in can add a class the library was built
// without. Registration happens only during start-up; the registry is read without a lock.

#include "hm_api/engine/params/calculationparams.h"
#include "hm_api/engine/params/calculatorsettings.h"
#include "hm_api/engine/params/entropytypes.h"
#include "hm_api/hm_api_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QMap>
#include <QMetaObject>
#include <QString>

namespace hm {

class Calculator;

class HM_API_EXPORT Factory
{
public:
    // Creates a temporary instance to read its keys; a class that cannot be created or is
    // not a calculator is ignored. A later class under the same keys replaces the earlier.
    static void registerCalculator(const QMetaObject& meta, ComputingDevice device);

    // One display name ("CustomName", else the class name) per device with a class.
    static QMap<ComputingDevice, QString> availableCalculators(CalculationType calcType,
                                                               ProbabilityType probType);

    // The GPU class first, then the processor one; a candidate must support the entropy type
    // and formula and accept the input format. The caller owns the result; null when none.
    static Calculator* calculatorInstance(CalculatorSettings settings,
                                          const CalculationParams& params,
                                          const zv::SxImageInfo& inputFormat);
    // A new calculator of the device with the settings' control parameters set (whether or
    // not it accepted them). The caller owns it; null when no class is registered.
    static Calculator* calculatorInstance(ComputingDevice device, CalculatorSettings settings);

    static QMap<ComputingDevice, QMap<ProbabilityType, QMap<CalculationType, QMetaObject>>>
        _calculators2;

private:
    Factory() = delete;
};

} // namespace hm

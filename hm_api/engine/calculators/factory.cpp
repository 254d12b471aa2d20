/*
 * Keeps the registry of calculator meta-objects and creates calculators from it.
 * registerCalculator builds a probe instance to read its probability and calculation types.
 * availableCalculators reports one display name per device for a pair of types. One
 * calculatorInstance overload builds a calculator for a given device. The other tries eCUDA, then
 * eCPU, for a calculator that accepts the entropy type, formula and image format.
 */
#include "hm_api/engine/calculators/factory.h"

#include "hm_api/engine/calculators/calculator.h"

#include <QMetaClassInfo>

#include <memory>

namespace hm {

// Nested as device, then probability type, then calculation type, down to the class's meta-object.
QMap<ComputingDevice, QMap<ProbabilityType, QMap<CalculationType, QMetaObject>>>
    Factory::_calculators2;

namespace {

// A new object of the class when it is a calculator; anything else is deleted.
std::unique_ptr<Calculator> newCalculator(const QMetaObject& meta)
{
    // newInstance yields null for a class without an invokable default constructor. qobject_cast
    // then fails, and the unique_ptr deletes any non-calculator object.
    std::unique_ptr<QObject> object(meta.newInstance());
    if (!qobject_cast<Calculator*>(object.get()))
        return nullptr;
    // Ownership is released before the cast so only one smart pointer ever owns the object.
    return std::unique_ptr<Calculator>(static_cast<Calculator*>(object.release()));
}

QString displayName(const QMetaObject& meta)
{
    // Reads the "CustomName" class info that a class declares with Q_CLASSINFO.
    const int index = meta.indexOfClassInfo("CustomName");
    return index < 0 ? QString::fromLatin1(meta.className())
                     : QString::fromUtf8(meta.classInfo(index).value());
}

} // namespace

void Factory::registerCalculator(const QMetaObject& meta, ComputingDevice device)
{
    const std::unique_ptr<Calculator> probe = newCalculator(meta);
    if (!probe)
        return;
    // Assigning overwrites, so a later class under the same three keys replaces the earlier one.
    _calculators2[device][probe->probabilityType()][probe->calculationType()] = meta;
}

QMap<ComputingDevice, QString> Factory::availableCalculators(CalculationType calcType,
                                                             ProbabilityType probType)
{
    QMap<ComputingDevice, QString> names;
    for (auto device = _calculators2.cbegin(); device != _calculators2.cend(); ++device) {
        const auto byProb = device->constFind(probType);
        if (byProb == device->cend())
            continue;
        const auto meta = byProb->constFind(calcType);
        if (meta != byProb->cend())
            names.insert(device.key(), displayName(*meta));
    }
    return names;
}

Calculator* Factory::calculatorInstance(ComputingDevice device, CalculatorSettings settings)
{
    const auto byDevice = _calculators2.constFind(device);
    if (byDevice == _calculators2.cend())
        return nullptr;
    const auto byProb = byDevice->constFind(settings.probType);
    if (byProb == byDevice->cend())
        return nullptr;
    const auto meta = byProb->constFind(settings.calcType);
    if (meta == byProb->cend())
        return nullptr;

    std::unique_ptr<Calculator> calculator = newCalculator(*meta);
    if (!calculator)
        return nullptr;
    // A refusal leaves the calculator uninitialised; the run reports that.
    calculator->setControlParams(settings.ctrParams);
    return calculator.release();
}

Calculator* Factory::calculatorInstance(CalculatorSettings settings,
                                        const CalculationParams& params,
                                        const zv::SxImageInfo& inputFormat)
{
    const QMap<ComputingDevice, QString> names =
        availableCalculators(settings.calcType, settings.probType);
    // The order of this list sets the preference: a GPU calculator wins whenever it qualifies.
    for (const ComputingDevice device : {eCUDA, eCPU}) {
        if (!names.contains(device))
            continue;
        // A rejected candidate is deleted when its unique_ptr goes out of scope at the end of the
        // iteration.
        std::unique_ptr<Calculator> calculator(calculatorInstance(device, settings));
        if (!calculator)
            continue;
        if (calculator->supportedEntropyTypes().contains(params.entType) &&
            calculator->supportedFormulas().contains(params.formula) &&
            calculator->acceptsImageFormat(inputFormat)) {
            // Calculation parameters are set only on the calculator that is returned.
            calculator->setCalculationParams(params);
            return calculator.release();
        }
    }
    return nullptr;
}

} // namespace hm

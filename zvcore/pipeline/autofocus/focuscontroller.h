#pragma once

// The device that reports and sets the focus position (a focus drive or a Z stage). Devices
// implement the pure operations; the step functions on top count positions in steps of
// positionStep() from minPosition(). A step that is not above 0 or not finite, or a range
// that is empty, makes no steps: stepsCount() 0, every step number the minimum, every
// position step 0.

#include "zvcore/core/metadata/units.h"

#include <QObject>

namespace zv {

class ZVCORE_EXPORT IxFocusController : public QObject
{
    Q_OBJECT

public:
    IxFocusController() = default;
    ~IxFocusController() override;

    virtual CxLength minPosition() = 0;
    virtual CxLength maxPosition() = 0;
    // The current position.
    virtual CxLength position() = 0;
    virtual bool setPosition(const CxLength& position) = 0;
    // The size of one step.
    virtual CxLength positionStep() = 0;

    // In the unit of maxPosition().
    int stepsCount();
    // Carries the unit of maxPosition().
    CxLength positionForSteps(int steps);
    int stepsForPosition(const CxLength& position);
    int positionSteps();
    bool setPositionSteps(int steps);
};

} // namespace zv

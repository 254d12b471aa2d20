/*
 * Default behaviour of a Z stage: the settings calls and both step moves report false unless a
 * device overrides them, moveToPos always does, and only the move step value is stored here.
 */
#include "zvcore/pipeline/autofocus/zstage.h"

#include "zvcore/core/log/log.h"

#include <cmath>

namespace zv {

IxZStage::~IxZStage() = default;

bool IxZStage::loadSettings(QSettings*) { return false; }

bool IxZStage::saveSettings(QSettings*) { return false; }

double IxZStage::moveStepValue() const { return m_moveStepValue; }

bool IxZStage::setMoveStepValue(double value)
{
    // The sign is kept; only the magnitude is compared.
    if (step() > std::abs(value)) {
        LogError(
            QStringLiteral("The absolute value of the step must be greater or equal to step()."));
        return false;
    }
    m_moveStepValue = value;
    return true;
}

bool IxZStage::moveToPos(double) { return false; }

bool IxZStage::moveStepUp() { return false; }

bool IxZStage::moveStepDown() { return false; }

} // namespace zv

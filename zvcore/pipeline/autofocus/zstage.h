#pragma once

// A motorised Z axis. Devices implement step(); the move step value is what one move up or
// down travels, signed, and never smaller in magnitude than the device's own step.

#include "zvcore/zvcore_global.h"

#include <QObject>

class QSettings;

namespace zv {

class ZVCORE_EXPORT IxZStage : public QObject
{
    Q_OBJECT

public:
    IxZStage() = default;
    ~IxZStage() override;

    // The smallest step the stage can make.
    virtual double step() = 0;
    virtual bool loadSettings(QSettings* settings);
    virtual bool saveSettings(QSettings* settings);

    double moveStepValue() const;
    // Refused, with a log line, when |value| is below step().
    bool setMoveStepValue(double value);
    // Not supported: always false.
    bool moveToPos(double position);

public slots:
    virtual bool moveStepUp();
    virtual bool moveStepDown();

signals:
    void moveStarted();
    void moveFinished();

private:
    double m_moveStepValue = 1.0;
};

} // namespace zv

#pragma once

// A focusing method: it is handed the frames of a running pipe, moves the focus through its
// controller and ends each run with a focusing curve (a focus value for each position) and
// the best position. Implementations live outside the framework; the framework creates them
// by class name, hands them the controller and keeps their settings.

#include "zvcore/core/metadata/units.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QSettings;
class QWidget;

namespace zv {

class CxImageData;
class IxFocusController;

class ZVCORE_EXPORT IxFocusAlgorithm : public QObject
{
    Q_OBJECT

public:
    IxFocusAlgorithm() = default;
    ~IxFocusAlgorithm() override;

    virtual QString name() = 0;
    virtual QString description() = 0;
    virtual bool hasSettingsWidget() = 0;
    // Reparented to the form that shows it.
    virtual QWidget* settingsWidget() = 0;
    // True when the algorithm keeps the image (and deletes it later).
    virtual bool processImage(CxImageData* image) = 0;
    // Asked for each frame, from the producer's thread.
    virtual bool acceptsData(int frameNo) = 0;
    virtual bool isFocusing() = 0;
    // Not owned.
    virtual void setController(IxFocusController* controller) = 0;
    virtual void saveSettings(QSettings* settings) = 0;
    virtual void loadSettings(QSettings* settings) = 0;
    virtual void focusingCurve(QList<QPair<CxLength, double>>& curve) = 0;
    virtual void focusPosition(CxLength& position) = 0;

public slots:
    // Emits focusingFinished() when the run ends, cancelled or not.
    virtual bool startFocusing() = 0;
    virtual void cancelFocusing() = 0;

signals:
    void focusingFinished();
};

} // namespace zv

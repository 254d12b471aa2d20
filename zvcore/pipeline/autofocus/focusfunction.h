#pragma once

// A measure of sharpness that focusing methods may use. Implementations live outside the
// framework; the framework shows their names and keeps their settings.

#include "zvcore/zvcore_global.h"

#include <QObject>
#include <QString>

class QSettings;
class QWidget;

namespace zv {

class ZVCORE_EXPORT IxFocusFunction : public QObject
{
    Q_OBJECT

public:
    IxFocusFunction() = default;
    ~IxFocusFunction() override;

    virtual QString name() = 0;
    virtual QString description() = 0;
    virtual bool hasSettingsWidget() = 0;
    virtual QWidget* settingsWidget() = 0;
    virtual void saveSettings(QSettings* settings) = 0;
    virtual void loadSettings(QSettings* settings) = 0;
};

} // namespace zv

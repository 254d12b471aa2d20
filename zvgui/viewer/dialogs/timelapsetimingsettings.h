#pragma once
// The settings widget a timing class supplies to the timelapse form.
#include "zvgui/zvgui_global.h"

#include <QWidget>

namespace zv {

class IxTimelapseTiming;

class ZVGUI_EXPORT IxTimelapseTimingSettings : public QWidget
{
    Q_OBJECT
public:
    explicit IxTimelapseTimingSettings(QWidget* parent = nullptr) : QWidget(parent) {}

    // A new timing that the caller owns; configured from the widget when asked. The form asks
    // for an unconfigured one once, to know the class, its name and its description.
    virtual IxTimelapseTiming* createTiming(bool configured) = 0;
    // Takes over the settings of an existing timing.
    virtual bool setup(IxTimelapseTiming* timing) = 0;
};

} // namespace zv

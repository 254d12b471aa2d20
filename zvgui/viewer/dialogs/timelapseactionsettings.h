#pragma once
// The settings widget an action class supplies to the timelapse form.
#include "zvgui/zvgui_global.h"

#include <QWidget>

namespace zv {

class IxTimelapseAction;

class ZVGUI_EXPORT IxTimelapseActionSettings : public QWidget
{
    Q_OBJECT
public:
    explicit IxTimelapseActionSettings(QWidget* parent = nullptr) : QWidget(parent) {}

    // A new action that the caller owns; configured from the widget when asked. The form asks
    // for an unconfigured one once, to know the class, its name and its description.
    virtual IxTimelapseAction* createAction(bool configured) = 0;
    // Takes over the settings of an existing action.
    virtual bool setup(IxTimelapseAction* action) = 0;
};

} // namespace zv

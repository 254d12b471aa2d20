#pragma once

// How a timelapse makes its source produce a frame and runs the source's pipe. The default
// trigger works on one data source and the pipe that holds it.

#include "zvcore/zvcore_global.h"

#include <QPointer>

namespace zv {

class IxDataSource;

class ZVCORE_EXPORT IxTimelapseDataTrigger
{
public:
    virtual ~IxTimelapseDataTrigger();

    virtual bool triggerData() = 0;
    // True: the source produces a frame per trigger; false: it runs free.
    virtual bool setSoftwareTriggered(bool triggered) = 0;
    virtual bool isSoftwareTriggered() = 0;
    virtual bool startPipe() = 0;
    virtual bool stopPipe() = 0;
    virtual bool isPipeStarted() = 0;
};

class ZVCORE_EXPORT CxDefaultDataTrigger : public IxTimelapseDataTrigger
{
public:
    // The source is not owned; every operation fails once it is gone.
    explicit CxDefaultDataTrigger(IxDataSource* source);

    IxDataSource* dataSource() const;

    bool triggerData() override;
    bool setSoftwareTriggered(bool triggered) override;
    bool isSoftwareTriggered() override;
    bool startPipe() override;
    bool stopPipe() override;
    bool isPipeStarted() override;

private:
    QPointer<IxDataSource> m_source;
};

} // namespace zv

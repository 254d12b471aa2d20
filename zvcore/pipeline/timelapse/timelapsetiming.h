#pragma once

// When a timelapse takes its frames and when its run ends. A timing starts and stops with the
// run, triggers frames through the timelapse (from any thread) and ends the run with
// requestStop(). Implementations live outside the framework and are registered under
// "IxTimelapseTiming" with an invokable constructor without arguments.

#include "zvcore/pipeline/timelapse/timelapse.h"

#include <QMutex>
#include <QObject>
#include <QString>

class QDomDocument;
class QDomElement;
class QWidget;

namespace zv {

class IxDataSource;

class ZVCORE_EXPORT IxTimelapseTiming : public QObject
{
    Q_OBJECT

public:
    explicit IxTimelapseTiming(QObject* parent = nullptr);
    ~IxTimelapseTiming() override;

    // Refused while the present or the new timelapse is running; null is accepted.
    bool setTimelapse(CxTimelapse* timelapse);
    CxTimelapse* timelapse() const;

    virtual QString description() const = 0;
    // The error pointer is null at a scheduled start.
    virtual bool start(QString* error) = 0;
    virtual bool stop() = 0;
    // Fills the six counts.
    virtual void progress(SxTimelapseProgress& progress) = 0;
    virtual bool saveToDom(QDomDocument& document, QDomElement& element) = 0;
    virtual bool loadFromDom(QDomElement& element) = 0;
    // Frames the run will take, for the action's resource check.
    virtual int expectedCount() = 0;
    virtual QWidget* createSettingsWidget(QWidget* parent) = 0;

public slots:
    virtual void onActionFinished();
    virtual void onTimelapseStarted();

protected:
    // The first source of the timelapse's pipe, or null.
    IxDataSource* dataSource() const;
    // Queues the end of the run to the timelapse's thread, so it never blocks the caller.
    void requestStop();

    mutable QMutex m_mutex{QMutex::Recursive};

private:
    CxTimelapse* m_timelapse = nullptr;
};

} // namespace zv

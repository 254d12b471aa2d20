#pragma once

// What a timelapse does with each frame, such as keeping it: a consumer that the timelapse
// branches into the pipe for the length of a run. Implementations live outside the framework
// and are registered under "IxTimelapseAction"; they have an invokable constructor without
// arguments and call finishThread() first in their destructor.

#include "zvcore/pipeline/pipe/dataconsumer.h"

#include <QString>

class QDomDocument;
class QDomElement;
class QWidget;

namespace zv {

class CxTimelapse;

class ZVCORE_EXPORT IxTimelapseAction : public IxDataConsumer
{
    Q_OBJECT

public:
    IxTimelapseAction();
    ~IxTimelapseAction() override;

    // Refused for null and for a running timelapse.
    bool setTimelapse(CxTimelapse* timelapse);
    CxTimelapse* timelapse() const;

    // While true a requested stop waits for actionFinished().
    virtual bool isBusy() const = 0;
    virtual QString description() const;
    virtual bool wantsMetadataCapture() const = 0;
    // The done part of the run in units, for the percentage.
    virtual void progress(double& unit, double& partial) const = 0;
    virtual bool saveToDom(QDomDocument& document, QDomElement& element) = 0;
    virtual bool loadFromDom(QDomElement& element) = 0;
    // Whether the run's expected frame count fits; why not in error.
    virtual bool checkResources(int expectedCount, QString& error) = 0;
    virtual bool isStorageSufficient() const = 0;
    // True forces triggered production whatever the set-up asks.
    virtual bool alwaysTriggerDataOnTimelapse() const;
    virtual QWidget* createSettingsWidget(QWidget* parent) = 0;

public slots:
    virtual bool startAction() = 0;

signals:
    void actionFinished();

private:
    CxTimelapse* m_timelapse = nullptr;
};

} // namespace zv

#pragma once

// Simulated timelapse parts for the tests: a timing that triggers a set number of frames (one
// after each finished frame, or from a thread of its own) and then asks to stop, an action
// that keeps the frames it gets, and a clock the tests set. Both fakes keep one settings text
// in their element, so a saved set-up can be compared with the loaded one.

#include "zvcore/tests/pipeline/pipelinefakes.h"

#include "zvcore/core/runtime/typeregistry.h"
#include "zvcore/pipeline/timelapse/timelapse.h"
#include "zvcore/pipeline/timelapse/timelapse_p.h"
#include "zvcore/pipeline/timelapse/timelapseaction.h"
#include "zvcore/pipeline/timelapse/timelapsetiming.h"

#include <QDomElement>

#include <atomic>
#include <memory>
#include <thread>

namespace zvtest {

// The timelapse's present moment, under the test's control while it lives.
class TimelapseClock
{
public:
    explicit TimelapseClock(const QDateTime& now)
    {
        set(now);
        zv::SetTimelapseClock(&TimelapseClock::read);
    }
    ~TimelapseClock() { zv::SetTimelapseClock(nullptr); }
    TimelapseClock(const TimelapseClock&) = delete;
    TimelapseClock& operator=(const TimelapseClock&) = delete;

    static void set(const QDateTime& now)
    {
        QMutexLocker locker(&mutex());
        value() = now;
    }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QDateTime& value()
    {
        static QDateTime v;
        return v;
    }
    static QDateTime read()
    {
        QMutexLocker locker(&mutex());
        return value();
    }
};

class FakeTiming : public zv::IxTimelapseTiming
{
    Q_OBJECT

public:
    Q_INVOKABLE FakeTiming() { ++live(); }
    ~FakeTiming() override
    {
        joinThread();
        --live();
    }

    static std::atomic<int>& live()
    {
        static std::atomic<int> count{0};
        return count;
    }

    QString description() const override { return QStringLiteral("fake timing"); }
    bool start(QString* error) override
    {
        ++starts;
        errorPointerGiven = error != nullptr;
        if (!startResult) {
            if (error)
                *error = startError;
            return false;
        }
        triggered = 0;
        return true;
    }
    bool stop() override
    {
        ++stops;
        joinThread();
        return stopResult;
    }
    void progress(zv::SxTimelapseProgress& progress) override
    {
        progress.int0 = 600;
        progress.int1 = 120;
        progress.int2 = 7;
        progress.int3 = 8;
        progress.int4 = total;
        progress.int5 = done;
    }
    bool saveToDom(QDomDocument&, QDomElement& element) override
    {
        element.setAttribute(QStringLiteral("settings"), settings);
        return saveResult;
    }
    bool loadFromDom(QDomElement& element) override
    {
        settings = element.attribute(QStringLiteral("settings"));
        return settings != QLatin1String("fail");
    }
    int expectedCount() override { return frames; }
    QWidget* createSettingsWidget(QWidget*) override { return nullptr; }

    // What the protected helpers give, for the tests.
    zv::IxDataSource* source() const { return dataSource(); }
    void askToStop() { requestStop(); }

    // Frames to trigger; with automatic on, the first when the run starts and each next one
    // when the action has finished the previous, then a stop request.
    int frames = 3;
    bool automatic = true;
    // Triggers from a thread of its own instead, as fast as it can, once the run has started.
    bool threaded = false;
    bool startResult = true;
    bool stopResult = true;
    bool saveResult = true;
    QString startError;
    QString settings;
    int total = 0;
    int done = 0;
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> triggered{0};
    bool errorPointerGiven = false;
    // What the source and the pipe looked like when the run started.
    int triggerTypeAtStart = -1;
    int captureAtStart = -1;

public slots:
    void onTimelapseStarted() override
    {
        if (zv::IxDataSource* s = dataSource())
            triggerTypeAtStart = s->dataTriggerType();
        captureAtStart = timelapse()->pipe()->captureMetadataEnabled();
        if (threaded)
            m_thread = std::thread([this] { run(); });
        else if (automatic)
            next();
    }
    void onActionFinished() override
    {
        if (automatic && !threaded)
            next();
    }

private:
    void next()
    {
        if (triggered < frames) {
            ++triggered;
            timelapse()->triggerData();
        } else {
            requestStop();
        }
    }
    void run()
    {
        zv::CxTimelapse* owner = timelapse();
        while (triggered < frames && !m_quit) {
            ++triggered;
            owner->triggerData();
        }
        if (!m_quit)
            requestStop();
    }
    void joinThread()
    {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
        m_quit = false;
    }

    std::thread m_thread;
    std::atomic<bool> m_quit{false};
};

class FakeAction : public zv::IxTimelapseAction
{
    Q_OBJECT

public:
    Q_INVOKABLE FakeAction() { ++live(); }
    ~FakeAction() override
    {
        finishThread();
        --live();
    }

    static std::atomic<int>& live()
    {
        static std::atomic<int> count{0};
        return count;
    }

    bool isBusy() const override { return busy; }
    bool wantsMetadataCapture() const override { return wantsCapture; }
    void progress(double& u, double& p) const override
    {
        u = unit;
        p = partial;
    }
    bool saveToDom(QDomDocument&, QDomElement& element) override
    {
        element.setAttribute(QStringLiteral("settings"), settings);
        return saveResult;
    }
    bool loadFromDom(QDomElement& element) override
    {
        settings = element.attribute(QStringLiteral("settings"));
        return settings != QLatin1String("fail");
    }
    bool checkResources(int expectedCount, QString& error) override
    {
        checkedCount = expectedCount;
        error = resourceError;
        return resourcesOk;
    }
    bool isStorageSufficient() const override { return storageOk; }
    bool alwaysTriggerDataOnTimelapse() const override { return alwaysTrigger; }
    QWidget* createSettingsWidget(QWidget*) override { return nullptr; }
    bool startAction() override { return true; }

    // Frame numbers kept, in arrival order.
    FrameLog kept;
    std::atomic<bool> busy{false};
    std::atomic<bool> storageOk{true};
    bool wantsCapture = false;
    bool alwaysTrigger = false;
    bool resourcesOk = true;
    bool saveResult = true;
    QString resourceError;
    QString settings;
    double unit = 0;
    double partial = 0;
    int checkedCount = -1;

protected:
    bool consumeData(zv::IxData* data) override
    {
        kept.add(data->frameNo());
        {
            QMutexLocker locker(&m_keptMutex);
            m_frames.emplace_back(data);
        }
        emit actionFinished();
        return true;
    }

private:
    QMutex m_keptMutex;
    std::vector<std::unique_ptr<zv::IxData>> m_frames;
};

// Registers the fakes once per process under their interfaces.
inline void RegisterTimelapseFakesOnce()
{
    static const bool registered = [] {
        zv::CxRtti* registry = zv::CxRtti::instance();
        registry->registerClass(nullptr, FakeTiming::staticMetaObject,
                                QStringLiteral("IxTimelapseTiming"));
        registry->registerClass(nullptr, FakeAction::staticMetaObject,
                                QStringLiteral("IxTimelapseAction"));
        return true;
    }();
    (void)registered;
}

} // namespace zvtest

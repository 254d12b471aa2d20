#pragma once

// Small pipe items and data for the pipeline tests: data objects that count themselves, a
// source that makes them on request or trigger, a processor and an eater that record what
// reaches them, and a wait that runs the test thread's event loop until a condition holds.

#include "zvcore/tests/pipeline/fakeclock.h"

#include "zvcore/core/data/dataobject.h"
#include "zvcore/pipeline/pipe/dataconsumer.h"
#include "zvcore/pipeline/pipe/dataeater.h"
#include "zvcore/pipeline/pipe/dataprocessor.h"
#include "zvcore/pipeline/pipe/datasource.h"
#include "zvcore/pipeline/pipe/pipe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace zvtest {

// Runs the event loop until done() holds; false when it still fails after msec.
inline bool WaitFor(const std::function<bool()>& done, int msec = 10000)
{
    QDeadlineTimer deadline(msec);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::yieldCurrentThread();
    }
    return true;
}

// Real milliseconds since the first call, for tests that check a delay.
inline int RealMsec()
{
    static const QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return int(origin.elapsed());
}

// Counts the live objects; each frame number is given by the maker.
class CountedData : public zv::IxData
{
    Q_OBJECT

public:
    explicit CountedData(int frameNo) : m_frameNo(frameNo) { ++live(); }
    CountedData(const CountedData& other) : zv::IxData(nullptr), m_frameNo(other.m_frameNo)
    {
        ++live();
    }
    ~CountedData() override { --live(); }

    static std::atomic<int>& live()
    {
        static std::atomic<int> count{0};
        return count;
    }

    zv::IxData* clone() const override { return new CountedData(*this); }
    zv::IxDataInfo* dataInfo() const override { return new zv::CxImageDataInfo(); }
    int frameNo() const override { return m_frameNo; }
    void setFrameNo(int frameNo) override { m_frameNo = frameNo; }
    std::uint64_t timestamp() const override { return 0; }
    void setTimestamp(std::uint64_t) override {}
    QDateTime dateTime() const override { return {}; }
    void setDateTime(const QDateTime&) override {}
    bool isNull() const override { return false; }
    void setNull() override {}

private:
    int m_frameNo;
};

// Thread-safe list of frame numbers.
class FrameLog
{
public:
    void add(int frameNo)
    {
        QMutexLocker locker(&m_mutex);
        m_frames.push_back(frameNo);
    }
    std::vector<int> frames() const
    {
        QMutexLocker locker(&m_mutex);
        return m_frames;
    }
    int size() const
    {
        QMutexLocker locker(&m_mutex);
        return int(m_frames.size());
    }

private:
    mutable QMutex m_mutex;
    std::vector<int> m_frames;
};

// Holds an item's thread inside a queued call until released, so that announcements pile up.
// The held thread shares the semaphores: it may still be waking on them after the block's end.
class ThreadBlock
{
public:
    explicit ThreadBlock(QObject* item)
    {
        QMetaObject::invokeMethod(
            item,
            [gates = m_gates] {
                gates->entered.release();
                gates->release.acquire();
            },
            Qt::QueuedConnection);
        m_gates->entered.acquire();
    }
    ~ThreadBlock() { release(); }
    void release()
    {
        if (!m_released.exchange(true))
            m_gates->release.release();
    }

private:
    struct Gates {
        QSemaphore entered;
        QSemaphore release;
    };
    const std::shared_ptr<Gates> m_gates = std::make_shared<Gates>();
    std::atomic<bool> m_released{false};
};

class TestSource : public zv::IxDataSource
{
    Q_OBJECT

public:
    explicit TestSource(ExSourceType type = eVideo) : zv::IxDataSource({}), m_type(type) {}
    ~TestSource() override { finishThread(); }

    ExSourceType sourceType() const override { return m_type; }
    bool currentOutputDataInfo(zv::IxDataInfo*& info, zv::CxMetadata*) override
    {
        info = new zv::CxImageDataInfo();
        return true;
    }

    // Adds a frame of the given number; the result of the queue.
    bool add(int frameNo)
    {
        QMutexLocker locker(&m_outputMutex);
        auto* data = new CountedData(frameNo);
        if (addToOutputData_noLock(data)) {
            m_lastAdded = data;
            return true;
        }
        delete data;
        return false;
    }
    zv::IxData* lastAdded() const { return m_lastAdded; }

    // The protected operations, for tests that drive an item by hand.
    using zv::IxPipeItem::addPrecedessor;
    using zv::IxPipeItem::addSuccessor;
    using zv::IxPipeItem::connectDataReceiver;
    using zv::IxPipeItem::discardData;
    using zv::IxPipeItem::discardLatestData;
    using zv::IxPipeItem::disconnectDataReceiver;
    using zv::IxPipeItem::getData;
    using zv::IxPipeItem::getLatestData;
    using zv::IxPipeItem::removeSuccessor;
    using zv::IxPipeItem::setPipe;
    using zv::IxPipeItem::start;
    using zv::IxPipeItem::stop;

    std::atomic<int> requests{0};
    FrameLog requestedAt;
    std::atomic<int> startFailures{0};
    std::atomic<int> produced{0};
    // Live data objects seen after each production, at most.
    std::atomic<int> maxLive{0};
    // When above 0, frame n arrives at n x clockStep ms on the fake clock.
    std::int64_t clockStep = 0;

public slots:
    // A tick of a push timer.
    void tick()
    {
        if (isStarted())
            produce();
    }

protected:
    bool setupStart() override
    {
        if (startFailures > 0) {
            --startFailures;
            return false;
        }
        return true;
    }
    void onRequestData() override
    {
        requestedAt.add(RealMsec());
        ++requests;
        produce();
    }
    void triggerDataLow() override { produce(); }

private:
    void produce()
    {
        QMutexLocker locker(&m_outputMutex);
        const int frameNo = m_next++;
        if (clockStep > 0)
            FakeClock::set(frameNo * clockStep);
        auto* data = new CountedData(frameNo);
        if (addToOutputData_noLock(data))
            ++produced;
        else
            delete data;
        maxLive = std::max(maxLive.load(), CountedData::live().load());
    }

    ExSourceType m_type;
    int m_next = 0;
    zv::IxData* m_lastAdded = nullptr;
};

class TestProcessor : public zv::IxDataProcessor
{
    Q_OBJECT

public:
    explicit TestProcessor(ExFlags flags = {}) : zv::IxDataProcessor(flags) {}
    ~TestProcessor() override { finishThread(); }

    bool queryOutputDataInfo(const zv::IxDataInfo* input, zv::IxDataInfo*& output,
                             const zv::CxMetadata*, zv::CxMetadata*) override
    {
        output = input ? input->clone() : nullptr;
        return output != nullptr;
    }

    using zv::IxPipeItem::addPrecedessor;
    using zv::IxPipeItem::addSuccessor;
    using zv::IxPipeItem::removePrecedessor;
    using zv::IxPipeItem::setState;

    // Objects connected to dataAvailable(int).
    int announcementReceivers() const { return receivers(SIGNAL(dataAvailable(int))); }
    using zv::IxPipeItem::removeSuccessor;
    using zv::IxPipeItem::setPipe;
    using zv::IxPipeItem::start;
    using zv::IxPipeItem::stop;

    FrameLog processed;
    std::atomic<int> handled{0};
    // Frames taken into processData so far.
    std::atomic<int> entered{0};
    // Milliseconds each frame takes; afterwards the processor asks what it receives.
    int workMsec = 0;

protected:
    bool processData(zv::IxData* input, zv::IxData*& output) override
    {
        ++entered;
        if (workMsec > 0) {
            QThread::msleep(workMsec);
            zv::IxDataInfo* info = nullptr;
            if (currentInputDataInfo(info, nullptr))
                delete info;
        }
        processed.add(input->frameNo());
        return zv::IxDataProcessor::processData(input, output);
    }
    void onDataAvailable(int frameNo) override
    {
        zv::IxDataProcessor::onDataAvailable(frameNo);
        ++handled;
    }
};

class TestEater : public zv::IxDataEater
{
public:
    bool eatData(zv::IxData* data) override
    {
        eatenAt.add(RealMsec());
        eaten.add(data->frameNo());
        if (sleepMsec > 0)
            QThread::msleep(sleepMsec);
        if (!accept)
            return false;
        delete data;
        return true;
    }
    bool canEatNow(int) override { return hungry; }

    FrameLog eaten;
    FrameLog eatenAt;
    std::atomic<bool> hungry{true};
    std::atomic<bool> accept{true};
    int sleepMsec = 0;
};

// A data consumer that counts the announcements it handled.
class TestConsumer : public zv::CxDataConsumer
{
    Q_OBJECT

public:
    explicit TestConsumer(zv::IxDataEater* eater) : zv::CxDataConsumer(eater) {}
    ~TestConsumer() override { finishThread(); }

    using zv::IxPipeItem::addSuccessor;
    using zv::IxPipeItem::setPipe;
    using zv::IxPipeItem::start;
    using zv::IxPipeItem::stop;

    std::atomic<int> handled{0};

protected:
    void onDataAvailable(int frameNo) override
    {
        zv::CxDataConsumer::onDataAvailable(frameNo);
        ++handled;
    }
};

// A consumer whose set-up or clean-up fails as often as asked, as a recorder's does when it
// cannot open or close its file.
class FailingConsumer : public TestConsumer
{
public:
    using TestConsumer::TestConsumer;
    ~FailingConsumer() override { finishThread(); }

    std::atomic<int> startFailures{0};
    std::atomic<int> stopFailures{0};

protected:
    bool setupStart() override { return !fails(startFailures); }
    bool setupStop() override { return !fails(stopFailures); }

private:
    static bool fails(std::atomic<int>& failures)
    {
        if (failures <= 0)
            return false;
        --failures;
        return true;
    }
};

// A plain object that hears a producer's announcements and asks the source for frames.
class Listener : public QObject
{
    Q_OBJECT

public:
    FrameLog announced;

signals:
    void requestData();
    void requestFrameNo(int frmNo);

public slots:
    void onDataAvailable(int frameNo) { announced.add(frameNo); }
};

} // namespace zvtest

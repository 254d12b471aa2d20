#include "zvcore/tests/pipeline/pipelinefakes.h"

#include "logcapture.h"
#include "zvcore/tests/core/coretest.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

using zv::CxPipe;
using zv::IxPipeItem;
using zvtest::CountedData;
using zvtest::FailingConsumer;
using zvtest::TestConsumer;
using zvtest::TestEater;
using zvtest::TestSource;
using zvtest::WaitFor;

// A deadlock cannot be unwound: when the scope is not left within the limit, the failure is
// reported and the process ends.
class HangLimit
{
public:
    HangLimit(const char* what, int msec)
    {
        m_watch = std::thread([this, what, msec] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_left.wait_for(lock, std::chrono::milliseconds(msec), [this] { return m_done; }))
                return;
            ADD_FAILURE() << what << " did not return";
            std::fflush(stdout);
            std::_Exit(1);
        });
    }
    ~HangLimit()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_left.notify_all();
        m_watch.join();
    }
    HangLimit(const HangLimit&) = delete;
    HangLimit& operator=(const HangLimit&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_left;
    bool m_done = false;
    std::thread m_watch;
};

// The kernel's id of the calling thread.
pid_t ThreadId() { return pid_t(::syscall(SYS_gettid)); }

// Whether the thread of this process sleeps in the kernel, as one blocked on a lock does; a
// thread that merely lost its core is still runnable.
bool Sleeps(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // pid (name) state ...: the name may hold anything, the state follows its last ')'.
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    if (end < 0 || end + 2 >= line.size())
        return false;
    const char state = line.at(end + 2);
    return state == 'S' || state == 'D';
}

// Holds the given thread when it passes, once, until opened; a forgotten gate lets it go after
// 10 s.
class Gate
{
public:
    void arm(QThread* thread) { m_thread = thread; }
    void pass()
    {
        QThread* armed = QThread::currentThread();
        if (!m_thread.compare_exchange_strong(armed, nullptr))
            return;
        m_entered.release();
        m_open.tryAcquire(1, 10000);
    }
    bool held() { return m_entered.tryAcquire(1, 10000); }
    void open() { m_open.release(); }

private:
    std::atomic<QThread*> m_thread{nullptr};
    QSemaphore m_entered;
    QSemaphore m_open;
};

// A source whose consumers can be held while they ask it their trigger type, and that counts
// what it is asked once its owner has closed it (it has left the pipe and may be deleted).
class WatchedSource : public TestSource
{
public:
    ~WatchedSource() override { finishThread(); }

    ExDataTriggerType dataTriggerType_nolock() override
    {
        note();
        triggerQuestion.pass();
        return TestSource::dataTriggerType_nolock();
    }
    ExSourceType sourceType() const override
    {
        note();
        return TestSource::sourceType();
    }
    QMutex& outputLock() { return m_outputMutex; }

    Gate triggerQuestion;
    std::atomic<bool> closed{false};
    mutable std::atomic<int> lateQuestions{0};

private:
    void note() const
    {
        if (closed)
            ++lateQuestions;
    }
};

class OpenProcessor : public zvtest::TestProcessor
{
public:
    ~OpenProcessor() override { finishThread(); }
    QMutex& outputLock() { return m_outputMutex; }
    // Whether the processor's thread is in a hand-over, asking the pipe.
    bool askingPipe() const
    {
        if (!m_pipeUseMutex.tryLock())
            return true;
        m_pipeUseMutex.unlock();
        return false;
    }
};

// An eater that can be held inside a frame.
class HeldEater : public TestEater
{
public:
    bool eatData(zv::IxData* data) override
    {
        gate.pass();
        return TestEater::eatData(data);
    }

    Gate gate;
};

// An eater that can hold a producer's thread while it asks whether the eater wants a frame.
class AskedEater : public TestEater
{
public:
    bool canEatNow(int frameNo) override
    {
        ++asked;
        question.pass();
        return TestEater::canEatNow(frameNo);
    }

    Gate question;
    std::atomic<int> asked{0};
};

// A push pipe: source -> processor -> first consumer, and source -> second consumer.
struct Branches {
    Branches()
    {
        EXPECT_TRUE(pipe.setDataFeed(CxPipe::ePush));
        EXPECT_TRUE(pipe.insertAfter(&source, nullptr));
        EXPECT_TRUE(pipe.insertAfter(&processor, &source));
        EXPECT_TRUE(pipe.insertAfter(&first, &processor));
        EXPECT_TRUE(pipe.branchAfter(&second, &source));
    }

    TestEater firstEater, secondEater;
    WatchedSource source;
    OpenProcessor processor;
    TestConsumer first{&firstEater};
    TestConsumer second{&secondEater};
    CxPipe pipe;
};

// A slot connected directly to stopping() runs with the pipe's lock held. The branch it
// detaches has a consumer that is asking the pipe on its own thread at that moment.
TEST(PipeLocks, SlotOnStoppingDetachesABranchThatIsAskingThePipe)
{
    quiltest::LogCapture log;
    Branches b;
    ASSERT_TRUE(b.pipe.start());
    b.source.triggerQuestion.arm(b.second.thread());
    ASSERT_TRUE(b.source.add(1));
    ASSERT_TRUE(b.source.triggerQuestion.held());
    bool detached = false;
    QObject::connect(
        &b.pipe, &CxPipe::stopping, &b.pipe,
        [&] {
            b.source.triggerQuestion.open();
            detached = b.pipe.detachAsBranch(&b.second);
        },
        Qt::DirectConnection);
    {
        const HangLimit limit("A stop whose slot detaches a busy branch", 10000);
        EXPECT_TRUE(b.pipe.stop());
    }
    EXPECT_TRUE(detached);
    EXPECT_EQ(b.second.pipe(), nullptr);
    EXPECT_EQ(b.source.successors(), QList<IxPipeItem*>{&b.processor});
    EXPECT_EQ(b.pipe.allItems(), (QSet<IxPipeItem*>{&b.source, &b.processor, &b.first}));
}

// The same with the processor's branch: the processor's thread works through a pile of
// announcements, each asking the pipe whether it has stopped.
TEST(PipeLocks, SlotOnStoppingDetachesAProcessorThatIsAskingThePipe)
{
    quiltest::LogCapture log;
    Branches b;
    ASSERT_TRUE(b.pipe.start());
    zvtest::ThreadBlock block(&b.processor);
    const int frames = 200;
    for (int frameNo = 0; frameNo < frames; ++frameNo)
        ASSERT_TRUE(b.source.add(frameNo));
    bool detached = false;
    bool seen = false;
    QObject::connect(
        &b.pipe, &CxPipe::stopping, &b.pipe,
        [&] {
            block.release();
            // Seen asking, or through with every announcement.
            const QDeadlineTimer deadline(10000);
            while (!(seen = b.processor.askingPipe()) && b.processor.handled < frames &&
                   !deadline.hasExpired())
                QThread::yieldCurrentThread();
            detached = b.pipe.detachAsBranch(&b.processor);
        },
        Qt::DirectConnection);
    {
        const HangLimit limit("A stop whose slot detaches a busy processor", 10000);
        EXPECT_TRUE(b.pipe.stop());
    }
    EXPECT_TRUE(detached);
    EXPECT_TRUE(seen || b.processor.handled == frames);
    EXPECT_EQ(b.processor.pipe(), nullptr);
    EXPECT_EQ(b.first.pipe(), nullptr);
    EXPECT_EQ(b.pipe.allItems(), (QSet<IxPipeItem*>{&b.source, &b.second}));
}

// The frame request reaches a listener on a blocking connection to the thread that removes the
// consumer, while the consumer's thread is still in the emission.
TEST(PipeLocks, FrameRequestIsEmittedOnceThePipeWasAsked)
{
    TestSource source;
    TestEater eater;
    TestConsumer consumer(&eater);
    CxPipe pipe;
    ASSERT_EQ(pipe.dataFeed(), CxPipe::ePull);
    ASSERT_TRUE(pipe.insertAfter(&source, nullptr));
    ASSERT_TRUE(pipe.insertAfter(&consumer, &source));
    QObject listener;
    QSemaphore emitting;
    std::atomic<int> heard{-1};
    QObject::connect(
        &consumer, &zv::IxDataConsumer::requestFrameNo, &listener, [&](int) { emitting.release(); },
        Qt::DirectConnection);
    QObject::connect(
        &consumer, &zv::IxDataConsumer::requestFrameNo, &listener,
        [&](int frameNo) { heard = frameNo; }, Qt::BlockingQueuedConnection);
    std::thread asking([&] { consumer.emitRequestDataNo(7); });
    ASSERT_TRUE(emitting.tryAcquire(1, 10000));
    QSet<IxPipeItem*> cut;
    {
        const HangLimit limit("Removing a consumer that emits a frame request", 10000);
        EXPECT_TRUE(pipe.remove(&consumer, cut));
    }
    EXPECT_TRUE(WaitFor([&] { return heard == 7; }));
    asking.join();
    EXPECT_EQ(consumer.pipe(), nullptr);
}

// Pull feed, the consumer asking for its next frame by itself. Its eater is held in a frame
// while the owner takes the source out of the consumer's reach; from then on the source is the
// owner's to delete, and the consumer asks it nothing more.
TEST(PipeLifetimes, ConsumerAsksASourceOutOfItsReachNothing)
{
    struct Case {
        const char* name;
        // Takes the source out of the stopped pipe's reach of the consumer.
        std::function<bool(CxPipe&, TestConsumer&, WatchedSource&, TestSource&)> edit;
    };
    const Case cases[] = {
        {"consumer removed",
         [](CxPipe& pipe, TestConsumer& consumer, WatchedSource&, TestSource&) {
             QSet<IxPipeItem*> cut;
             return pipe.remove(&consumer, cut) && cut.isEmpty();
         }},
        {"root replaced",
         [](CxPipe& pipe, TestConsumer&, WatchedSource& source, TestSource& next) {
             IxPipeItem* old = nullptr;
             return pipe.replaceRoot(&next, old) && old == &source;
         }},
    };
    CountedData::live() = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldEater eater;
        WatchedSource source;
        TestSource next;
        TestConsumer consumer(&eater);
        CxPipe pipe;
        ASSERT_EQ(pipe.dataFeed(), CxPipe::ePull);
        ASSERT_TRUE(consumer.emitRequestDataInPullMode());
        ASSERT_TRUE(pipe.insertAfter(&source, nullptr));
        ASSERT_TRUE(pipe.insertAfter(&consumer, &source));
        eater.gate.arm(consumer.thread());
        ASSERT_TRUE(pipe.start());
        ASSERT_TRUE(eater.gate.held());
        ASSERT_TRUE(pipe.stop());
        const int handled = consumer.handled;
        ASSERT_TRUE(c.edit(pipe, consumer, source, next));
        source.closed = true;
        eater.gate.open();
        ASSERT_TRUE(WaitFor([&] { return consumer.handled > handled; }));
        EXPECT_EQ(source.lateQuestions, 0);
        EXPECT_EQ(eater.eaten.frames(), std::vector<int>{0});
    }
    EXPECT_EQ(CountedData::live(), 0);
}

// A consumer's hand-over has asked the pipe and is about to take its frame when the owner
// takes its producer out of the stopped pipe. Until the frame is taken, the producer is not
// the owner's to delete: the edit must not have returned. The producer's output lock, held
// here, keeps the take waiting; while it is held, a wrong edit returns at once and a right one
// blocks.
TEST(PipeLifetimes, EditWaitsForAHandOverThatStillTakesFromTheProducer)
{
    struct Case {
        const char* name;
        bool viaProcessor;
        std::function<bool(CxPipe&, WatchedSource&, OpenProcessor&, TestSource&)> edit;
    };
    const Case cases[] = {
        {"source removed", false,
         [](CxPipe& pipe, WatchedSource& source, OpenProcessor&, TestSource&) {
             QSet<IxPipeItem*> cut;
             return pipe.remove(&source, cut);
         }},
        {"root replaced", false,
         [](CxPipe& pipe, WatchedSource& source, OpenProcessor&, TestSource& next) {
             IxPipeItem* old = nullptr;
             return pipe.replaceRoot(&next, old) && old == &source;
         }},
        {"processor removed", true,
         [](CxPipe& pipe, WatchedSource&, OpenProcessor& processor, TestSource&) {
             QSet<IxPipeItem*> cut;
             return pipe.remove(&processor, cut);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quiltest::LogCapture log; // the frame is gone once the pipe has stopped
        TestEater eater;
        WatchedSource source;
        TestSource next;
        OpenProcessor processor;
        TestConsumer consumer(&eater);
        CxPipe pipe;
        ASSERT_TRUE(pipe.setDataFeed(CxPipe::ePush));
        ASSERT_TRUE(pipe.insertAfter(&source, nullptr));
        IxPipeItem* producer = &source;
        if (c.viaProcessor) {
            ASSERT_TRUE(pipe.insertAfter(&processor, &source));
            producer = &processor;
        }
        ASSERT_TRUE(pipe.insertAfter(&consumer, producer));
        QMutex& producerOutput = c.viaProcessor ? processor.outputLock() : source.outputLock();
        ASSERT_TRUE(pipe.start());
        source.triggerQuestion.arm(consumer.thread());
        ASSERT_TRUE(source.add(1));
        ASSERT_TRUE(source.triggerQuestion.held());
        ASSERT_TRUE(pipe.stop());
        const int handled = consumer.handled;

        std::atomic<bool> edited{false};
        std::atomic<bool> returned{false};
        std::atomic<pid_t> ownerId{0};
        std::thread owner([&] {
            ownerId = ThreadId();
            edited = c.edit(pipe, source, processor, next);
            returned = true;
        });
        // The edit is through with the producer once the producer is out.
        ASSERT_TRUE(WaitFor([&] { return producer->pipe() == nullptr; }));
        producerOutput.lock();
        source.triggerQuestion.open();
        // Past that point nothing but the consumer's hand-over can hold the edit: it either
        // returns, or blocks until the take is done.
        ASSERT_TRUE(WaitFor([&] { return returned || Sleeps(ownerId); }));
        const bool returnedBeforeTheTake = returned;
        producerOutput.unlock();
        {
            const HangLimit limit("The edit", 10000);
            owner.join();
        }
        EXPECT_TRUE(edited);
        EXPECT_FALSE(returnedBeforeTheTake);
        EXPECT_TRUE(WaitFor([&] { return consumer.handled > handled; }));
    }
}

// A slot on stopping() may destroy every item; the stop goes on with the empty pipe.
TEST(PipeLifetimes, SlotOnStoppingMayDestroyEveryItem)
{
    for (const CxPipe::ExDataFeed feed : {CxPipe::ePush, CxPipe::ePull}) {
        SCOPED_TRACE(feed);
        quiltest::LogCapture log;
        CountedData::live() = 0;
        TestEater eater;
        auto* source = new TestSource;
        auto* consumer = new TestConsumer(&eater);
        const QPointer<TestSource> watchSource(source);
        const QPointer<TestConsumer> watchConsumer(consumer);
        CxPipe pipe;
        ASSERT_TRUE(pipe.setDataFeed(feed));
        ASSERT_TRUE(pipe.insertAfter(source, nullptr));
        ASSERT_TRUE(pipe.insertAfter(consumer, source));
        ASSERT_TRUE(pipe.start());
        for (int frameNo = 100; frameNo < 110; ++frameNo)
            source->add(frameNo);
        bool destroyed = false;
        int stopped = 0;
        QObject::connect(
            &pipe, &CxPipe::stopping, &pipe, [&] { destroyed = pipe.destroyAllItems(); },
            Qt::DirectConnection);
        QObject::connect(
            &pipe, &CxPipe::stopped, &pipe, [&] { ++stopped; }, Qt::DirectConnection);
        {
            const HangLimit limit("A stop whose slot destroys every item", 10000);
            EXPECT_TRUE(pipe.stop());
        }
        EXPECT_TRUE(destroyed);
        EXPECT_EQ(stopped, 1);
        EXPECT_TRUE(watchSource.isNull());
        EXPECT_TRUE(watchConsumer.isNull());
        EXPECT_EQ(pipe.state(), CxPipe::eStopped);
        EXPECT_EQ(pipe.rootItem(), nullptr);
        EXPECT_EQ(CountedData::live(), 0);
    }
}

// The root detached as a branch is the caller's to delete: the pipe keeps nothing of it, and a
// pipe that was running still stops.
TEST(PipeLifetimes, DetachedRootIsTheCallersToDelete)
{
    enum class When { eStopped, eStarted, eOnStopping };
    const std::pair<When, const char*> cases[] = {{When::eStopped, "stopped pipe"},
                                                  {When::eStarted, "started pipe"},
                                                  {When::eOnStopping, "slot on stopping()"}};
    for (const auto& [when, name] : cases) {
        SCOPED_TRACE(name);
        quiltest::LogCapture log;
        TestEater eater;
        auto* source = new TestSource;
        auto* consumer = new TestConsumer(&eater);
        const QPointer<TestSource> watchSource(source);
        const QPointer<TestConsumer> watchConsumer(consumer);
        auto pipe = std::make_unique<CxPipe>();
        ASSERT_TRUE(pipe->insertAfter(source, nullptr));
        ASSERT_TRUE(pipe->insertAfter(consumer, source));
        if (when != When::eStopped) {
            ASSERT_TRUE(pipe->start());
        }
        bool detached = false;
        if (when == When::eOnStopping) {
            QObject::connect(
                pipe.get(), &CxPipe::stopping, pipe.get(),
                [&] { detached = pipe->detachAsBranch(source); }, Qt::DirectConnection);
            EXPECT_TRUE(pipe->stop());
        } else {
            detached = pipe->detachAsBranch(source);
        }
        EXPECT_TRUE(detached);
        EXPECT_EQ(pipe->rootItem(), nullptr);
        EXPECT_TRUE(pipe->sources().isEmpty());
        EXPECT_TRUE(pipe->allItems().isEmpty());
        EXPECT_EQ(source->pipe(), nullptr);
        EXPECT_EQ(consumer->pipe(), nullptr);
        EXPECT_TRUE(CxPipe::deleteBranch(source));
        EXPECT_TRUE(watchSource.isNull());
        EXPECT_TRUE(watchConsumer.isNull());
        if (when == When::eStarted) {
            EXPECT_TRUE(pipe->stop());
        }
        EXPECT_EQ(pipe->state(), CxPipe::eStopped);
        pipe.reset();
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    }
}

// A slot on starting() may take the items out or destroy them all; the start goes on only
// with a source and a consumer, and otherwise ends stopped.
TEST(PipeLifetimes, SlotOnStartingMayTakeTheItems)
{
    struct Case {
        const char* name;
        std::function<bool(CxPipe&, TestSource*, TestConsumer*)> slot;
        QString error;
    };
    const Case cases[] = {
        {"every item destroyed",
         [](CxPipe& pipe, TestSource*, TestConsumer*) { return pipe.destroyAllItems(); },
         zvtest::ErrorLine("The pipe has no data source.")},
        {"root detached",
         [](CxPipe& pipe, TestSource* source, TestConsumer*) {
             return pipe.detachAsBranch(source);
         },
         zvtest::ErrorLine("The pipe has no data source.")},
        {"consumer detached",
         [](CxPipe& pipe, TestSource*, TestConsumer* consumer) {
             return pipe.detachAsBranch(consumer);
         },
         zvtest::ErrorLine("The pipe has no data consumer.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEater eater;
        auto* source = new TestSource;
        auto* consumer = new TestConsumer(&eater);
        const QPointer<IxPipeItem> items[] = {source, consumer};
        CxPipe pipe;
        ASSERT_TRUE(pipe.insertAfter(source, nullptr));
        ASSERT_TRUE(pipe.insertAfter(consumer, source));
        bool edited = false;
        QObject::connect(
            &pipe, &CxPipe::starting, &pipe, [&] { edited = c.slot(pipe, source, consumer); },
            Qt::DirectConnection);
        {
            quiltest::LogCapture log;
            EXPECT_FALSE(pipe.start());
            EXPECT_EQ(log.lines(), QStringList{c.error});
        }
        EXPECT_TRUE(edited);
        EXPECT_EQ(pipe.state(), CxPipe::eStopped);
        // What the slot took out is the test's to delete; the rest goes with the pipe.
        for (const QPointer<IxPipeItem>& item : items) {
            if (item.isNull())
                continue;
            EXPECT_TRUE(item->isStopped()) << item->name().toStdString();
            if (!item->pipe()) {
                EXPECT_TRUE(CxPipe::deleteBranch(item));
            }
        }
        EXPECT_TRUE(pipe.destroyAllItems());
        for (const QPointer<IxPipeItem>& item : items)
            EXPECT_TRUE(item.isNull());
    }
}

// A start fails at one consumer, and its rollback fails to stop another one. The pipe stays
// stopping, as after a failed stop(): no edit takes the started consumer out of the pipe's
// reach, and once stop() succeeds the items go with every edit as usual.
TEST(PipeLifetimes, FailedStartWhoseRollbackFailsKeepsThePipeStopping)
{
    quiltest::LogCapture log;
    TestEater closingEater, openingEater;
    TestSource source, next;
    FailingConsumer closing(&closingEater);
    FailingConsumer opening(&openingEater);
    auto pipe = std::make_unique<CxPipe>();
    ASSERT_EQ(pipe->dataFeed(), CxPipe::ePull);
    ASSERT_TRUE(pipe->insertAfter(&source, nullptr));
    ASSERT_TRUE(pipe->branchAfter(&closing, &source));
    ASSERT_TRUE(pipe->branchAfter(&opening, &source));
    closing.stopFailures = 1;
    opening.startFailures = 1;

    EXPECT_FALSE(pipe->start());
    EXPECT_TRUE(closing.isStarted());
    EXPECT_EQ(pipe->state(), CxPipe::eStopping);
    IxPipeItem* old = nullptr;
    QSet<IxPipeItem*> cut;
    EXPECT_FALSE(pipe->replaceRoot(&next, old));
    EXPECT_FALSE(pipe->remove(&closing, cut));
    const QSet<IxPipeItem*> items{&source, &closing, &opening};
    EXPECT_EQ(pipe->allItems(), items);
    for (IxPipeItem* item : items)
        EXPECT_EQ(item->pipe(), pipe.get()) << item->name().toStdString();

    ASSERT_TRUE(pipe->stop());
    EXPECT_EQ(pipe->state(), CxPipe::eStopped);
    EXPECT_TRUE(closing.isStopped());
    EXPECT_FALSE(source.isRequestorConnected(&closing));
    ASSERT_TRUE(pipe->replaceRoot(&next, old));
    EXPECT_EQ(old, &source);
    EXPECT_EQ(pipe->allItems(), (QSet<IxPipeItem*>{&next, &closing, &opening}));
    pipe.reset();
    for (IxPipeItem* item : items + QSet<IxPipeItem*>{&next})
        EXPECT_EQ(item->pipe(), nullptr) << item->name().toStdString();
}

// The source's thread, holding only its own output lock, asks the branches below its receivers
// whether anyone wants its frame. It is held inside the consumer below the processor, asking
// the eater, while the owner detaches that consumer from the running pipe, or in a slot on
// stopping(). Until the source's thread has left, the consumer is not the owner's to delete:
// the detach must not have returned.
TEST(PipeLifetimes, DetachWaitsForAProducerAskingTheBranch)
{
    for (const bool onStopping : {false, true}) {
        SCOPED_TRACE(onStopping ? "slot on stopping()" : "started pipe");
        TestEater secondEater;
        AskedEater firstEater;
        WatchedSource source;
        OpenProcessor processor;
        auto* first = new TestConsumer(&firstEater);
        const QPointer<TestConsumer> watchFirst(first);
        TestConsumer second(&secondEater);
        CxPipe pipe;
        ASSERT_TRUE(pipe.setDataFeed(CxPipe::ePush));
        ASSERT_TRUE(pipe.insertAfter(&source, nullptr));
        ASSERT_TRUE(pipe.insertAfter(&processor, &source));
        ASSERT_TRUE(pipe.insertAfter(first, &processor));
        ASSERT_TRUE(pipe.branchAfter(&second, &source));
        ASSERT_TRUE(pipe.start());
        firstEater.question.arm(source.thread());
        QMetaObject::invokeMethod(
            &source, [&source] { source.add(1); }, Qt::QueuedConnection);
        ASSERT_TRUE(firstEater.question.held());

        std::atomic<bool> detached{false};
        std::atomic<bool> returned{false};
        std::atomic<pid_t> ownerId{0};
        auto detach = [&] {
            detached = pipe.detachAsBranch(first);
            returned = true;
        };
        if (onStopping)
            QObject::connect(&pipe, &CxPipe::stopping, &pipe, detach, Qt::DirectConnection);
        std::thread owner([&] {
            ownerId = ThreadId();
            if (onStopping) {
                EXPECT_TRUE(pipe.stop());
            } else {
                detach();
            }
        });
        // Once the consumer is out, nothing but the source's thread can hold the detach: it
        // either returns, or blocks until that thread has left.
        ASSERT_TRUE(WaitFor([&] { return first->pipe() == nullptr; }));
        ASSERT_TRUE(WaitFor([&] { return returned || Sleeps(ownerId); }));
        const bool returnedWhileInside = returned;
        firstEater.question.open();
        {
            const HangLimit limit("The detach", 10000);
            owner.join();
        }
        EXPECT_TRUE(detached);
        EXPECT_FALSE(returnedWhileInside);
        EXPECT_TRUE(CxPipe::deleteBranch(first));
        EXPECT_TRUE(watchFirst.isNull());
        EXPECT_EQ(processor.successors(), QList<IxPipeItem*>{});
        if (!onStopping) {
            EXPECT_TRUE(pipe.stop());
        }
    }
}

// The source's thread reads the processor's successors as it asks whether anyone wants its
// frame; then the owner detaches the consumer below, which changes that list. The two threads
// learn of each other only through a relaxed flag, so the locks alone must order the read
// before the change: a thread checker reports a race unless the read takes the lock the change
// holds.
TEST(PipeLocks, ProducerReadsTheSuccessorsUnderTheLockTheirEditHolds)
{
    AskedEater eater;
    eater.hungry = false;
    TestSource source;
    OpenProcessor processor;
    auto* consumer = new TestConsumer(&eater);
    CxPipe pipe;
    ASSERT_TRUE(pipe.setDataFeed(CxPipe::ePush));
    ASSERT_TRUE(pipe.insertAfter(&source, nullptr));
    ASSERT_TRUE(pipe.insertAfter(&processor, &source));
    ASSERT_TRUE(pipe.insertAfter(consumer, &processor));
    ASSERT_TRUE(pipe.start());

    std::atomic<bool> asked{false};
    std::atomic<bool> detached{false};
    std::thread owner([&] {
        while (!asked.load(std::memory_order_relaxed))
            std::this_thread::yield();
        detached = pipe.detachAsBranch(consumer);
    });
    std::thread feeder([&] {
        EXPECT_TRUE(source.add(1));
        asked.store(true, std::memory_order_relaxed);
    });
    feeder.join();
    {
        const HangLimit limit("The detach", 10000);
        owner.join();
    }
    EXPECT_TRUE(detached);
    EXPECT_EQ(eater.asked, 1);
    // The consumer has left: nobody is asked about the next frame.
    EXPECT_TRUE(source.add(2));
    EXPECT_EQ(eater.asked, 1);
    EXPECT_TRUE(CxPipe::deleteBranch(consumer));
    EXPECT_TRUE(pipe.stop());
}

// Pull feed: a consumer taken out of the running pipe, or in a slot on stopping(), stays
// connected to the source, which refuses to disconnect it while started. Once its owner has
// destroyed it, the source no longer counts it: a new consumer at the same address is
// connected at the next start and keeps asking for frames.
TEST(PipeLifetimes, DestroyedConsumerIsNoRequestorOfTheSource)
{
    for (const bool onStopping : {false, true}) {
        SCOPED_TRACE(onStopping ? "slot on stopping()" : "started pipe");
        TestEater oldEater, newEater;
        TestSource source;
        alignas(TestConsumer) unsigned char place[sizeof(TestConsumer)];
        auto* old = new (place) TestConsumer(&oldEater);
        QObject* const oldAddress = old;
        CxPipe pipe;
        ASSERT_EQ(pipe.dataFeed(), CxPipe::ePull);
        ASSERT_TRUE(pipe.insertAfter(&source, nullptr));
        ASSERT_TRUE(pipe.insertAfter(old, &source));
        ASSERT_TRUE(pipe.start());
        ASSERT_TRUE(WaitFor([&] { return oldEater.eaten.size() >= 1; }));
        bool detached = false;
        QMetaObject::Connection slot;
        if (onStopping) {
            slot = QObject::connect(
                &pipe, &CxPipe::stopping, &pipe, [&] { detached = pipe.detachAsBranch(old); },
                Qt::DirectConnection);
        } else {
            detached = pipe.detachAsBranch(old);
        }
        ASSERT_TRUE(pipe.stop());
        QObject::disconnect(slot);
        ASSERT_TRUE(detached);
        old->~TestConsumer();
        EXPECT_FALSE(source.isRequestorConnected(oldAddress));

        auto* renewed = new (place) TestConsumer(&newEater);
        ASSERT_TRUE(pipe.insertAfter(renewed, &source));
        ASSERT_TRUE(pipe.start());
        EXPECT_TRUE(source.isRequestorConnected(renewed));
        EXPECT_TRUE(WaitFor([&] { return newEater.eaten.size() >= 3; }))
            << newEater.eaten.size() << " frames eaten";
        ASSERT_TRUE(pipe.stop());
        ASSERT_TRUE(pipe.detachAsBranch(renewed));
        renewed->~TestConsumer();
    }
}

} // namespace

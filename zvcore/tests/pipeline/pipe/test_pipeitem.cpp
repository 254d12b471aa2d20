/*
 * Tests a pipe item's output queue, its links and its state, using the pipeline fakes. A
 * TestSource placed in a CxPipe queues a frame with add(). Receivers then take it with getData or
 * getLatestData, or drop it with discardData or discardLatestData. Each link edit that is refused
 * logs one error line, which LogCapture collects for comparison. CountedData::live() counts the
 * data objects still alive, so tests reset it first and check it at the end; every frame taken
 * from the queue is held in a unique_ptr so it is freed.
 */
#include "zvcore/tests/pipeline/pipelinefakes.h"

#include "logcapture.h"
#include "zvcore/tests/core/coretest.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <cmath>
#include <limits>
#include <memory>

namespace {

using zvtest::CountedData;
using zvtest::ErrorLine;
using zvtest::Listener;
using zvtest::TestConsumer;
using zvtest::TestEater;
using zvtest::TestProcessor;
using zvtest::TestSource;
using zvtest::WarningLine;

// A source alone in a pipe, started by hand, with plain receivers a and b.
class OutputQueue : public ::testing::Test
{
protected:
    // The counter is reset before any frame exists, so that frames left over from earlier tests do
    // not skew the TearDown check. Both receivers are connected before start(); the refusal test
    // below shows that a started source with no receiver rejects add().
    void SetUp() override
    {
        CountedData::live() = 0;
        ASSERT_TRUE(pipe.insertAfter(source.get(), nullptr));
        source->connectDataReceiver(&a, SLOT(onDataAvailable(int)));
        source->connectDataReceiver(&b, SLOT(onDataAvailable(int)));
        ASSERT_TRUE(source->start());
    }
    // stop() empties the queue, as AnnouncesToEveryReceiverInItsThread shows. Once stopped, only
    // frames that a test failed to free could keep the counter above zero.
    void TearDown() override
    {
        source->stop();
        EXPECT_EQ(CountedData::live(), 0);
    }

    std::unique_ptr<TestSource> source = std::make_unique<TestSource>();
    zv::CxPipe pipe;
    Listener a, b;
};

// Which receiver gets a copy depends on the order of taking, not on the order of connection. Every
// taker except the last gets a clone, and the last takes the queued object itself.
TEST_F(OutputQueue, FirstReceiverGetsACloneAndTheLastTheObject)
{
    ASSERT_TRUE(source->add(1));
    zv::IxData* queued = source->lastAdded();
    std::unique_ptr<zv::IxData> first(source->getData(&a, 1));
    ASSERT_TRUE(first);
    EXPECT_NE(first.get(), queued);
    EXPECT_EQ(first->frameNo(), 1);
    // Taken once per receiver.
    EXPECT_EQ(source->getData(&a, 1), nullptr);
    std::unique_ptr<zv::IxData> second(source->getData(&b, 1));
    EXPECT_EQ(second.get(), queued);
    // Two objects are alive: a's clone and the original, which b now owns.
    EXPECT_EQ(CountedData::live(), 2);
    // The queue is empty: nothing is left for anyone.
    EXPECT_EQ(source->getData(&b, 1), nullptr);
    // Once every receiver has taken its frame, the entry is gone, and even the latest-frame query
    // finds nothing.
    EXPECT_EQ(source->getLatestData(&a), nullptr);
}

// The queue keeps a single frame. Adding frame 2 deletes frame 1, so live() is 1 and a request for
// frame 1 returns null.
TEST_F(OutputQueue, NewFrameEvictsTheQueuedOne)
{
    ASSERT_TRUE(source->add(1));
    ASSERT_TRUE(source->add(2));
    EXPECT_EQ(CountedData::live(), 1);
    EXPECT_EQ(source->getData(&a, 1), nullptr);
    // a is not the last taker, so it gets a clone of frame 2, and b later receives the original
    // object, lastAdded().
    std::unique_ptr<zv::IxData> latest(source->getLatestData(&a));
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->frameNo(), 2);
    std::unique_ptr<zv::IxData> last(source->getData(&b, 2));
    EXPECT_EQ(last.get(), source->lastAdded());
}

// Discarding only drops the caller's claim. Frame 4 stays alive for b until b, the last claimant,
// discards it too. The second discard by a finds no claim and logs exactly one error.
TEST_F(OutputQueue, DiscardKeepsTheFrameForOthersAndLogsASecondDiscard)
{
    quiltest::LogCapture log;
    ASSERT_TRUE(source->add(4));
    source->discardData(&a, 4);
    EXPECT_EQ(CountedData::live(), 1);
    EXPECT_TRUE(log.lines().isEmpty());
    source->discardData(&a, 4);
    EXPECT_EQ(log.lines(), QStringList{ErrorLine("No data to discard.")});
    source->discardLatestData(&b);
    // Nobody holds it any more.
    EXPECT_EQ(CountedData::live(), 0);
    EXPECT_EQ(source->getData(&b, 4), nullptr);
}

// The duplicate add() returns false and keeps the first object alive, so live() is still 1. Here b
// takes first and therefore gets the clone, while a, taking last, gets the original.
TEST_F(OutputQueue, DuplicateFrameNumberIsRefusedAndLeavesTheQueue)
{
    ASSERT_TRUE(source->add(3));
    zv::IxData* queued = source->lastAdded();
    EXPECT_FALSE(source->add(3));
    EXPECT_EQ(CountedData::live(), 1);
    std::unique_ptr<zv::IxData> taken(source->getData(&b, 3));
    ASSERT_TRUE(taken);
    EXPECT_NE(taken.get(), queued);
    std::unique_ptr<zv::IxData> own(source->getData(&a, 3));
    EXPECT_EQ(own.get(), queued);
}

// Announcements reach each Listener through its own event loop, so WaitFor polls until both have
// seen one.
TEST_F(OutputQueue, AnnouncesToEveryReceiverInItsThread)
{
    ASSERT_TRUE(source->add(7));
    ASSERT_TRUE(
        zvtest::WaitFor([&] { return a.announced.size() == 1 && b.announced.size() == 1; }));
    EXPECT_EQ(a.announced.frames(), std::vector<int>{7});
    source->stop();
    // Stopping empties the queue.
    EXPECT_EQ(CountedData::live(), 0);
}

// Each case builds a fresh source and pipe. A stopped source and a started source without
// receivers both refuse add() and leave nothing alive.
TEST(OutputQueueRefusals, NothingIsQueuedWhileStoppedOrWithoutReceivers)
{
    CountedData::live() = 0;
    struct Case {
        const char* name;
        bool receiver;
        bool started;
    };
    const Case cases[] = {{"stopped", true, false}, {"no receiver", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_unique<TestSource>();
        zv::CxPipe pipe;
        Listener listener;
        ASSERT_TRUE(pipe.insertAfter(source.get(), nullptr));
        if (c.receiver)
            source->connectDataReceiver(&listener, SLOT(onDataAvailable(int)));
        if (c.started) {
            ASSERT_TRUE(source->start());
        }
        EXPECT_FALSE(source->add(1));
        EXPECT_EQ(CountedData::live(), 0);
        source->stop();
    }
}

// add() succeeds in every case. The dataAvailable signal is emitted only when a consumer below the
// processor has an eater willing to take the frame now. In the first case the processor's branch
// ends without a consumer.
TEST(OutputQueueDemand, FrameNobodyWantsIsQueuedWithoutAnnouncement)
{
    CountedData::live() = 0;
    struct Case {
        const char* name;
        bool consumerBelow;
        bool hungry;
        bool announced;
    };
    const Case cases[] = {{"branch without consumer", false, true, false},
                          {"eater refuses now", true, false, false},
                          {"eater wants it", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_unique<TestSource>();
        auto processor = std::make_unique<TestProcessor>();
        TestEater eater;
        eater.hungry = c.hungry;
        auto consumer = std::make_unique<TestConsumer>(&eater);
        zv::CxPipe pipe;
        ASSERT_TRUE(pipe.insertAfter(source.get(), nullptr));
        ASSERT_TRUE(pipe.insertAfter(processor.get(), source.get()));
        if (c.consumerBelow) {
            ASSERT_TRUE(pipe.insertAfter(consumer.get(), processor.get()));
        }
        // The slot is a direct connection, so it runs in the emitting thread. The atomic keeps the
        // count safe to read right after add() returns.
        std::atomic<int> announcements{0};
        QObject::connect(
            source.get(), &zv::IxPipeItem::dataAvailable, source.get(),
            [&](int) { ++announcements; }, Qt::DirectConnection);
        ASSERT_TRUE(source->start());
        EXPECT_TRUE(source->add(1));
        EXPECT_EQ(announcements, c.announced ? 1 : 0);
        // The second frame evicts the first whether or not the first was announced, so live() is 1
        // either way.
        EXPECT_TRUE(source->add(2));
        // The first frame went with the second's arrival.
        EXPECT_EQ(CountedData::live(), 1);
        source->stop();
        EXPECT_EQ(CountedData::live(), 0);
    }
}

// op receives two processors, a source and a consumer, and returns whether the edit succeeded. An
// empty error means no log line is expected.
struct LinkCase {
    const char* name;
    std::function<bool(TestProcessor&, TestProcessor&, TestSource&, TestConsumer&)> op;
    bool result;
    QString error;
};

TEST(PipeItemLinks, RefusalsAreLogged)
{
    const std::vector<LinkCase> cases = {
        {"null successor",
         [](TestProcessor& p, auto&, auto&, auto&) { return p.addSuccessor(nullptr); }, false,
         "The item is null."},
        {"source as successor",
         [](TestProcessor& p, auto&, TestSource& s, auto&) { return p.addSuccessor(&s); }, false,
         "The item cannot be accepted as a successor."},
        {"consumer as precedessor",
         [](TestProcessor& p, auto&, auto&, TestConsumer& c) { return p.addPrecedessor(&c); },
         false, "The item cannot be accepted as a precedessor."},
        {"successor twice",
         [](TestProcessor& p, TestProcessor& q, auto&, auto&) {
             // Because && short-circuits, the second add runs only after the first one succeeds.
             // The logged error therefore comes from the duplicate alone.
             return p.addSuccessor(&q) && p.addSuccessor(&q);
         },
         false, "The item is already present."},
        {"precedessor twice",
         [](TestProcessor& p, TestProcessor& q, auto&, auto&) {
             return p.addPrecedessor(&q) && p.addPrecedessor(&q);
         },
         false, "The item is already present."},
        {"remove a stranger",
         [](TestProcessor& p, TestProcessor& q, auto&, auto&) { return p.removeSuccessor(&q); },
         false, "The item is not present."},
        {"remove a stranger precedessor",
         [](TestProcessor& p, TestProcessor& q, auto&, auto&) { return p.removePrecedessor(&q); },
         false, "The item is not present."},
        {"remove null",
         [](TestProcessor& p, auto&, auto&, auto&) { return p.removeSuccessor(nullptr); }, false,
         "The item is null."},
        {"add and remove",
         [](TestProcessor& p, TestProcessor& q, auto&, auto&) {
             return p.addSuccessor(&q) && p.removeSuccessor(&q) && p.successors().isEmpty();
         },
         true, QString()},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh items are built for each case so that links from one case never reach the next.
        // The LogCapture is made after them, so only what op logs is compared.
        TestProcessor p, q;
        TestSource s;
        TestEater eater;
        TestConsumer consumer(&eater);
        quiltest::LogCapture log;
        EXPECT_EQ(c.op(p, q, s, consumer), c.result);
        EXPECT_EQ(log.lines(), c.error.isEmpty() ? QStringList() : QStringList{ErrorLine(c.error)});
    }
}

// Starting root also starts next, as next.isStopped() after root.stop() confirms. While started,
// each of the four edits on either item is refused with the same error, and root's successor list
// stays unchanged.
TEST(PipeItemLinks, StartedItemRefusesLinkChanges)
{
    TestProcessor root, next, other;
    zv::CxPipe pipe;
    ASSERT_TRUE(pipe.insertAfter(&root, nullptr));
    ASSERT_TRUE(pipe.insertAfter(&next, &root));
    ASSERT_TRUE(root.start());
    quiltest::LogCapture log;
    EXPECT_FALSE(root.addSuccessor(&other));
    EXPECT_FALSE(root.removeSuccessor(&next));
    EXPECT_FALSE(next.addPrecedessor(&other));
    EXPECT_FALSE(next.removePrecedessor(&root));
    EXPECT_EQ(log.lines(),
              QStringList({ErrorLine("The item is started."), ErrorLine("The item is started."),
                           ErrorLine("The item is started."), ErrorLine("The item is started.")}));
    EXPECT_EQ(root.successors(), QList<zv::IxPipeItem*>{&next});
    EXPECT_TRUE(root.stop());
    EXPECT_TRUE(next.isStopped());
}

// An item with no pipe cannot start, and it stays stopped.
TEST(PipeItemStart, StartAndStopMessages)
{
    TestProcessor loose;
    {
        quiltest::LogCapture log;
        EXPECT_FALSE(loose.start());
        EXPECT_EQ(log.lines(),
                  QStringList{ErrorLine("Failed to start the pipe item. The pipe is null.")});
        EXPECT_TRUE(loose.isStopped());
    }

    TestProcessor root, next;
    zv::CxPipe pipe;
    root.setName("root");
    next.setName("next");
    ASSERT_TRUE(pipe.insertAfter(&root, nullptr));
    ASSERT_TRUE(pipe.insertAfter(&next, &root));
    {
        // A stopped root still stops its successors.
        ASSERT_TRUE(next.start());
        quiltest::LogCapture log;
        // Stopping an already stopped root only warns, returns true, and still stops the started
        // successor.
        EXPECT_TRUE(root.stop());
        EXPECT_TRUE(next.isStopped());
        EXPECT_EQ(log.lines(),
                  QStringList{WarningLine("The pipe item 'root' is already stopped.")});
    }
    {
        ASSERT_TRUE(next.start());
        quiltest::LogCapture log;
        // A successor that is already started makes root's start fail with two errors, and root is
        // left stopped.
        EXPECT_FALSE(root.start());
        EXPECT_EQ(log.lines(), (QStringList{ErrorLine("The pipe item 'next' is already started."),
                                            ErrorLine("Failed to start the successor 'next'.")}));
        EXPECT_TRUE(root.isStopped());
        EXPECT_TRUE(root.stop());
    }
    {
        quiltest::LogCapture log;
        // Setting the same pipe again succeeds, with a warning.
        EXPECT_TRUE(root.setPipe(&pipe, true));
        EXPECT_EQ(log.lines(), QStringList{WarningLine("The pipe is already set.")});
    }
}

// An item without eSupportsFpsRegulation ignores setMaxFps and keeps the default, the largest
// double. Negative and NaN values are also ignored, while zero is stored.
TEST(PipeItemFps, SetMaxFpsOnlyWithRegulationAndNotBelowZero)
{
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double kDefault = std::numeric_limits<double>::max();
    struct Case {
        zv::IxPipeItem::ExFlags flags;
        double set;
        double stored;
    };
    const Case cases[] = {{zv::IxPipeItem::eSupportsFpsRegulation, 12.5, 12.5},
                          {zv::IxPipeItem::eSupportsFpsRegulation, 0, 0},
                          {zv::IxPipeItem::eSupportsFpsRegulation, -1, kDefault},
                          {zv::IxPipeItem::eSupportsFpsRegulation, kNaN, kDefault},
                          {{}, 12.5, kDefault}};
    for (const Case& c : cases) {
        TestProcessor item(c.flags);
        item.setMaxFps(c.set);
        EXPECT_EQ(item.maxFps(), c.stored) << c.set;
    }
}

// A consumer's default name and title are its class name, and its separate thread takes the same
// object name. Constructing the consumer registers it with the eater, and setName renames the
// title and the thread together.
TEST(PipeItemIdentity, NamesTitlesAndThreads)
{
    TestEater eater;
    zv::CxDataConsumer consumer(&eater);
    EXPECT_EQ(consumer.name(), "zv::CxDataConsumer");
    EXPECT_EQ(consumer.title(), "zv::CxDataConsumer");
    EXPECT_EQ(consumer.thread()->objectName(), "zv::CxDataConsumer");
    EXPECT_NE(consumer.thread(), QThread::currentThread());
    EXPECT_EQ(eater.consumer(), &consumer);
    consumer.setName("view");
    EXPECT_EQ(consumer.name(), "view");
    EXPECT_EQ(consumer.title(), "view");
    EXPECT_EQ(consumer.thread()->objectName(), "view");
    EXPECT_EQ(consumer.flags(),
              zv::IxPipeItem::eSupportsFpsRegulation | zv::IxPipeItem::eTakeLatestFrame);
    EXPECT_TRUE(consumer.isValid());
    EXPECT_EQ(consumer.property("state").toInt(), int(zv::IxPipeItem::eStopped));
    EXPECT_EQ(consumer.elapsed().unit, zv::CxUnits::eMillisecond);
}

// stateChanged fires only on a real change, so setting eStopped on a stopped item adds nothing.
// eInvalid is neither stopped nor started, and it is the only state in which isValid() is false.
TEST(PipeItemState, OnlyInvalidIsNotValid)
{
    TestProcessor item;
    int changes = 0;
    QObject::connect(
        &item, &zv::IxPipeItem::stateChanged, &item, [&] { ++changes; }, Qt::DirectConnection);
    EXPECT_TRUE(item.isValid());
    item.setState(zv::IxPipeItem::eStopped); // unchanged: no signal
    EXPECT_EQ(changes, 0);
    item.setState(zv::IxPipeItem::eInvalid);
    EXPECT_FALSE(item.isValid());
    EXPECT_FALSE(item.isStopped());
    EXPECT_FALSE(item.isStarted());
    EXPECT_EQ(changes, 1);
    item.setState(zv::IxPipeItem::eStarted);
    EXPECT_TRUE(item.isValid());
    EXPECT_TRUE(item.isStarted());
    EXPECT_EQ(changes, 2);
    item.setState(zv::IxPipeItem::eStopped);
}

} // namespace

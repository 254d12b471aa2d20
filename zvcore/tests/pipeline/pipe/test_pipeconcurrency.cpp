#include "zvcore/tests/pipeline/pipelinefakes.h"

#include "logcapture.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

using zv::CxPipe;
using zvtest::CountedData;
using zvtest::TestConsumer;
using zvtest::TestEater;
using zvtest::TestProcessor;
using zvtest::TestSource;
using zvtest::WaitFor;

// A push pipe fed at about 1000 fps by a timer of the test thread, whose ticks reach the
// source queued: source -> processor -> first consumer, and source -> second consumer. The
// items belong to the pipe (destroyAllItems) unless a test takes them.
class PushPipe : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CountedData::live() = 0;
        source = new TestSource;
        processor = new TestProcessor;
        first = new TestConsumer(&firstEater);
        second = new TestConsumer(&secondEater);
        ASSERT_TRUE(pipe->setDataFeed(CxPipe::ePush));
        ASSERT_TRUE(pipe->insertAfter(source, nullptr));
        ASSERT_TRUE(pipe->insertAfter(processor, source));
        ASSERT_TRUE(pipe->insertAfter(first, processor));
        ASSERT_TRUE(pipe->branchAfter(second, source));
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, source, &TestSource::tick);
        timer.start();
    }
    void TearDown() override
    {
        timer.stop();
        if (pipe) {
            if (!pipe->isStopped()) {
                EXPECT_TRUE(pipe->stop());
            }
            EXPECT_TRUE(pipe->destroyAllItems());
        }
        pipe.reset();
        QCoreApplication::processEvents();
        EXPECT_EQ(CountedData::live(), 0);
    }

    quiltest::LogCapture log; // frames announced and gone are expected here
    QTimer timer;
    TestEater firstEater, secondEater;
    TestSource* source = nullptr;
    TestProcessor* processor = nullptr;
    TestConsumer* first = nullptr;
    TestConsumer* second = nullptr;
    std::unique_ptr<CxPipe> pipe = std::make_unique<CxPipe>();
};

TEST_F(PushPipe, TwoHundredStartStopRounds)
{
    for (int round = 0; round < 200; ++round) {
        const int firstBefore = firstEater.eaten.size();
        const int secondBefore = secondEater.eaten.size();
        ASSERT_TRUE(pipe->start()) << round;
        ASSERT_TRUE(WaitFor([&] {
            return firstEater.eaten.size() > firstBefore && secondEater.eaten.size() > secondBefore;
        })) << round;
        ASSERT_TRUE(pipe->stop()) << round;
        EXPECT_TRUE(source->isStopped());
        EXPECT_TRUE(first->isStopped());
    }
}

TEST_F(PushPipe, SlowEaterGetsNewerFramesAndTheQueueStaysShort)
{
    firstEater.sleepMsec = 20;
    secondEater.sleepMsec = 20;
    ASSERT_TRUE(pipe->start());
    ASSERT_TRUE(WaitFor([&] { return secondEater.eaten.size() >= 15; }));
    ASSERT_TRUE(pipe->stop());
    for (const TestEater* eater : {&firstEater, &secondEater}) {
        const std::vector<int> frames = eater->eaten.frames();
        for (std::size_t k = 1; k < frames.size(); ++k)
            EXPECT_LT(frames[k - 1], frames[k]);
    }
    // Frames were skipped, not piled up: per branch one queued frame and one being eaten.
    EXPECT_GT(source->produced, secondEater.eaten.size());
    EXPECT_LE(source->maxLive, 5);
}

TEST_F(PushPipe, DestroyAllItemsRightAfterStopWithAnnouncementsQueued)
{
    firstEater.sleepMsec = 20;
    secondEater.sleepMsec = 20;
    QPointer<TestSource> watch(source);
    ASSERT_TRUE(pipe->start());
    ASSERT_TRUE(WaitFor([&] { return secondEater.eaten.size() >= 2; }));
    ASSERT_TRUE(pipe->stop());
    EXPECT_TRUE(pipe->destroyAllItems());
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(pipe->rootItem(), nullptr);
}

TEST_F(PushPipe, DeletingAStartedPipeLeavesItemsThatCanBeDeleted)
{
    ASSERT_TRUE(pipe->start());
    ASSERT_TRUE(WaitFor([&] { return firstEater.eaten.size() >= 3; }));
    pipe.reset();
    for (zv::IxPipeItem* item :
         std::initializer_list<zv::IxPipeItem*>{source, processor, first, second}) {
        EXPECT_TRUE(item->isStopped());
        EXPECT_EQ(item->pipe(), nullptr);
    }
    timer.stop();
    QPointer<TestConsumer> watch(first);
    EXPECT_TRUE(CxPipe::deleteBranch(source));
    EXPECT_TRUE(watch.isNull());
}

// Each round: a processor works on a frame when the pipe stops and everything is destroyed;
// after its work it asks its predecessor what it receives.
TEST(PipeDestruction, SlowProcessorOutlivesNoNeighbour)
{
    CountedData::live() = 0;
    for (int round = 0; round < 8; ++round) {
        TestEater eater;
        auto* source = new TestSource;
        auto* processor = new TestProcessor;
        processor->workMsec = 30;
        CxPipe pipe;
        ASSERT_TRUE(pipe.setDataFeed(CxPipe::ePush));
        ASSERT_TRUE(pipe.insertAfter(source, nullptr));
        ASSERT_TRUE(pipe.insertAfter(processor, source));
        ASSERT_TRUE(pipe.insertAfter(new TestConsumer(&eater), processor));
        ASSERT_TRUE(pipe.start());
        ASSERT_TRUE(source->add(1));
        // Taken into work (a flag held only during the 30 ms could be missed by a starved
        // waiter).
        ASSERT_TRUE(WaitFor([&] { return processor->entered.load() > 0; }));
        ASSERT_TRUE(pipe.stop());
        ASSERT_TRUE(pipe.destroyAllItems());
    }
    EXPECT_EQ(CountedData::live(), 0);
}

// Each round: a processor's thread works through a pile of announcements while the test takes
// the processor out of the stopped pipe and deletes the pipe at once. An announcement begun
// before the removal still asks the pipe whether it has stopped.
TEST(PipeDestruction, PipeDeletedRightAfterABusyItemLeftIt)
{
    CountedData::live() = 0;
    quiltest::LogCapture log;
    for (int round = 0; round < 100; ++round) {
        TestEater eater;
        TestSource source;
        TestProcessor processor;
        TestConsumer consumer(&eater);
        auto pipe = std::make_unique<CxPipe>();
        ASSERT_TRUE(pipe->setDataFeed(CxPipe::ePush));
        ASSERT_TRUE(pipe->insertAfter(&source, nullptr));
        ASSERT_TRUE(pipe->insertAfter(&processor, &source));
        ASSERT_TRUE(pipe->insertAfter(&consumer, &processor));
        ASSERT_TRUE(pipe->start());
        {
            const zvtest::ThreadBlock block(&processor);
            for (int frameNo = 0; frameNo < 400; ++frameNo)
                ASSERT_TRUE(source.add(frameNo));
            ASSERT_TRUE(pipe->stop());
        }
        QSet<zv::IxPipeItem*> cut;
        ASSERT_TRUE(pipe->remove(&processor, cut)) << round;
        pipe.reset();
        EXPECT_EQ(processor.pipe(), nullptr);
        EXPECT_EQ(consumer.pipe(), nullptr);
        EXPECT_EQ(cut, QSet<zv::IxPipeItem*>{&consumer});
    }
    EXPECT_EQ(CountedData::live(), 0);
}

// Notes which class its consumer is when it has finished a slow frame.
class LookingEater : public zv::IxDataEater
{
public:
    bool eatData(zv::IxData* data) override
    {
        entered = true;
        QThread::msleep(40);
        seen = QString::fromLatin1(consumer()->metaObject()->className());
        delete data;
        return true;
    }
    bool canEatNow(int) override { return true; }

    std::atomic<bool> entered{false};
    QString seen;
};

TEST(PipeDestruction, ConsumerDeletedWhileItsEaterWorksWaitsForIt)
{
    CountedData::live() = 0;
    LookingEater eater;
    TestSource source;
    auto* consumer = new zv::CxDataConsumer(&eater);
    CxPipe pipe;
    ASSERT_TRUE(pipe.setDataFeed(CxPipe::ePush));
    ASSERT_TRUE(pipe.insertAfter(&source, nullptr));
    ASSERT_TRUE(pipe.insertAfter(consumer, &source));
    ASSERT_TRUE(pipe.start());
    ASSERT_TRUE(source.add(1));
    ASSERT_TRUE(WaitFor([&] { return eater.entered.load(); }));
    ASSERT_TRUE(pipe.stop());
    QSet<zv::IxPipeItem*> cut;
    ASSERT_TRUE(pipe.remove(consumer, cut));
    delete consumer;
    // The whole consumer was there until its thread had finished the frame.
    EXPECT_EQ(eater.seen, "zv::CxDataConsumer");
    EXPECT_EQ(CountedData::live(), 0);
}

} // namespace

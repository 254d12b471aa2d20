/*
 * Stress tests that run a timelapse on a push-fed pipe holding a source and a consumer. They cover
 * three cases: a hundred start/stop rounds, a threaded timing that ends its own run, and
 * destroying a timelapse while its timing is still firing. After each run the pipe must be back as
 * it was: same started state, the source's single successor, and no CountedData left alive. Each
 * timelapse gets a fresh fake timing and action. The third test shows the action is destroyed
 * along with the timelapse.
 */
#include "zvcore/tests/pipeline/timelapse/timelapsefakes.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace {

using zv::CxTimelapse;
using zvtest::CountedData;
using zvtest::FakeAction;
using zvtest::FakeTiming;
using zvtest::TestConsumer;
using zvtest::TestEater;
using zvtest::TestSource;
using zvtest::WaitFor;

// Fixture pipe fed by push, with the source first and consumer "k" after it, so the source starts
// with exactly one successor.
struct Pipe {
    Pipe()
    {
        consumer.setName("k");
        EXPECT_TRUE(pipe.setDataFeed(zv::CxPipe::ePush));
        EXPECT_TRUE(pipe.insertAfter(&source, nullptr));
        EXPECT_TRUE(pipe.insertAfter(&consumer, &source));
    }
    TestSource source;
    TestEater eater;
    TestConsumer consumer{&eater};
    zv::CxPipe pipe;
};

TEST(TimelapseConcurrency, HundredStartStopRoundsOnARunningPipe)
{
    const int liveBefore = CountedData::live();
    {
        Pipe p;
        ASSERT_TRUE(p.pipe.start());
        CxTimelapse timelapse;
        auto* timing = new FakeTiming;
        auto* action = new FakeAction;
        // With automatic off, frames come only from the two triggerData calls per round, which is
        // why produced ends at 100 rounds × 2 = 200.
        timing->automatic = false;
        timelapse.setPipe(&p.pipe);
        timelapse.setTimelapseTiming(timing);
        timelapse.setAction(action, nullptr);
        int stopped = 0;
        QObject::connect(&timelapse, &CxTimelapse::stopped, [&] { ++stopped; });
        for (int round = 0; round < 100; ++round) {
            ASSERT_TRUE(timelapse.start()) << round;
            // Frames in flight while the run ends.
            timelapse.triggerData();
            timelapse.triggerData();
            // Odd rounds deliver queued events before stopping, even rounds stop with them still
            // queued, so both orderings of frame delivery and stop are exercised.
            if (round % 2)
                QCoreApplication::processEvents();
            timelapse.stop();
            // The stopped signal must fire exactly once per stop, synchronously within stop().
            ASSERT_EQ(stopped, round + 1);
            ASSERT_TRUE(p.pipe.isStarted());
            // Whatever the timelapse inserts into the pipe for a run has to be removed on every
            // stop, leaving the source with only the consumer after it.
            ASSERT_EQ(p.source.successors().size(), 1);
        }
        EXPECT_EQ(timing->starts, 100);
        EXPECT_EQ(timing->stops, 100);
        EXPECT_EQ(p.source.produced, 200);
        // After the runs the source's trigger type reads eRequest.
        EXPECT_EQ(p.source.dataTriggerType(), zv::IxDataSource::eRequest);
        p.pipe.stop();
    }
    // Destroying the fixture and timelapse must release every CountedData made during the 200
    // frames.
    EXPECT_EQ(CountedData::live(), liveBefore);
}

TEST(TimelapseConcurrency, TimingStopsTheRunFromItsOwnThread)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Pipe p;
        CxTimelapse timelapse;
        auto* timing = new FakeTiming;
        auto* action = new FakeAction;
        // A threaded timing fires its 50 frames from another thread and then ends the run itself;
        // WaitFor polls until the stopped signal has been seen once.
        timing->threaded = true;
        timing->frames = 50;
        timelapse.setPipe(&p.pipe);
        timelapse.setTimelapseTiming(timing);
        timelapse.setAction(action, nullptr);
        int stopped = 0;
        QObject::connect(&timelapse, &CxTimelapse::stopped, [&] { ++stopped; });
        ASSERT_TRUE(timelapse.start());
        ASSERT_TRUE(WaitFor([&] { return stopped == 1; }));
        EXPECT_EQ(timing->triggered, 50);
        EXPECT_EQ(p.source.produced, 50);
        // Frames still announced when the action left the pipe are dropped, not lost track of.
        EXPECT_LE(action->kept.size(), 50);
        // The pipe was never started by the test, so ending the run must stop it again.
        EXPECT_FALSE(p.pipe.isStarted());
        EXPECT_EQ(p.source.successors().size(), 1);
    }
}

TEST(TimelapseConcurrency, DestroyingARunningTimelapseWhileItsTimingTriggers)
{
    const int liveBefore = CountedData::live();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        Pipe p;
        // QPointer turns null once the action is deleted, which is how the end of the scope is
        // checked for destroying it.
        QPointer<FakeAction> action = new FakeAction;
        {
            CxTimelapse timelapse;
            auto* timing = new FakeTiming;
            timing->threaded = true;
            timing->frames = 100000;
            timelapse.setPipe(&p.pipe);
            timelapse.setTimelapseTiming(timing);
            timelapse.setAction(action, nullptr);
            ASSERT_TRUE(timelapse.start());
            // Each round waits for more triggers (more than 0, 10, …, 90) so destruction lands at
            // different points of a run that would otherwise last 100000 frames.
            ASSERT_TRUE(WaitFor([&] { return timing->triggered > round * 10; }));
            if (round % 2)
                QCoreApplication::processEvents();
        }
        EXPECT_TRUE(action.isNull());
        EXPECT_FALSE(p.pipe.isStarted());
        EXPECT_EQ(p.source.successors().size(), 1);
    }
    // Delivers events still queued from the destroyed runs before comparing the live data count.
    QCoreApplication::processEvents();
    EXPECT_EQ(CountedData::live(), liveBefore);
}

} // namespace

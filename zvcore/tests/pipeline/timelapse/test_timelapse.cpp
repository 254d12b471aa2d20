/*
 * Tests of CxTimelapse driving a push pipe whose source feeds one consumer, with a FakeTiming that
 * produces frames and a FakeAction that keeps them. Each test builds its own Rig, and
 * TimelapseClock pins the current time. That lets scheduled starts run by calling onTimerTimeout
 * directly after moving the clock, not by waiting on a real timer. Most tests check that the pipe
 * is left as it was found once a run ends, fails or is destroyed: its started state, the source's
 * trigger type, the capture metadata flag, and its branches without the action.
 */
#include "zvcore/tests/pipeline/timelapse/timelapsefakes.h"

#include "logcapture.h"
#include "zvcore/pipeline/timelapse/timelapsedatatrigger.h"
#include "zvcore/tests/core/coretest.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using zv::CxTimelapse;
using zv::IxDataSource;
using zvtest::ErrorLine;
using zvtest::FakeAction;
using zvtest::FakeTiming;
using zvtest::TestConsumer;
using zvtest::TestEater;
using zvtest::TestSource;
using zvtest::TimelapseClock;
using zvtest::WaitFor;

// The fixed moment TimelapseClock reports, so scheduled times written as offsets from it never
// depend on the wall clock.
const QDateTime kNow(QDate(2031, 2, 3), QTime(4, 5, 6));

// Runs the events already posted to this thread, queued stops among them.
void DrainPosted()
{
    // Queued events posted to one thread run in posting order, so once this marker has run, every
    // event posted before it, a queued stop among them, has run too.
    bool reached = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(WaitFor([&] { return reached; }));
}

// A source feeding a consumer in a pipe, and a timelapse over it with a fake timing and
// action. Destroyed in reverse: the timelapse first, then the pipe, then its items.
struct Rig {
    // withParts false gives a rig with no timing or action, for tests that only need the pipe and
    // its source.
    explicit Rig(bool withParts = true)
    {
        // Short names make the branches() lists easy to compare: "k" is the consumer, and the
        // inserted action shows up as "zvtest::FakeAction".
        source.setName("s");
        consumer.setName("k");
        // Push feed: frames come only from triggers, never from the consumer's requests.
        EXPECT_TRUE(pipe.setDataFeed(zv::CxPipe::ePush));
        EXPECT_TRUE(pipe.insertAfter(&source, nullptr));
        EXPECT_TRUE(pipe.insertAfter(&consumer, &source));
        EXPECT_TRUE(timelapse.setPipe(&pipe));
        // With parts, the action is inserted with a null anchor, which ImmediateRun shows lands it
        // as a second branch right after the source.
        if (withParts) {
            timing = new FakeTiming;
            action = new FakeAction;
            EXPECT_TRUE(timelapse.setTimelapseTiming(timing));
            EXPECT_TRUE(timelapse.setAction(action, nullptr));
        }
        // Signal counters tell a started run from a scheduled one and count stops; failure tests
        // expect stopped to reach 1 while the other two stay 0.
        QObject::connect(&timelapse, &CxTimelapse::started, [this] { ++started; });
        QObject::connect(&timelapse, &CxTimelapse::startScheduled, [this] { ++scheduled; });
        QObject::connect(&timelapse, &CxTimelapse::stopped, [this] { ++stopped; });
    }

    // The source's successors by name.
    QStringList branches() const
    {
        // Sorted so that the comparison does not depend on the order in which the pipe lists the
        // successors.
        QStringList names;
        for (const zv::IxPipeItem* item : source.successors())
            names.append(item->name());
        names.sort();
        return names;
    }
    // False both when the rig has no action and when the action has been taken out of this pipe.
    bool actionInPipe() const { return action && action->pipe() == &pipe; }

    TestSource source;
    TestEater eater;
    TestConsumer consumer{&eater};
    // A source in no pipe.
    TestSource stray;
    zv::CxPipe pipe;
    CxTimelapse timelapse;
    // These are not owned by the rig: DestroyingARunningTimelapse shows the timelapse deletes its
    // timing and action when it goes. Tests that detach one set the pointer to null here too.
    FakeTiming* timing = nullptr;
    FakeAction* action = nullptr;
    int started = 0;
    int scheduled = 0;
    int stopped = 0;
};

// One immediate run. triggerBefore and captureBefore are the source's trigger type and the pipe's
// capture flag before the start, and both must be back afterwards. frames is how many frames the
// timing fires, and kept is the frame numbers the action must end up holding.
struct RunCase {
    const char* name;
    bool pipeRunning;
    IxDataSource::ExDataTriggerType triggerBefore;
    bool captureBefore;
    bool dataTriggered;
    bool alwaysTrigger;
    bool wantsCapture;
    int frames;
    // Trigger type the timing saw at the start of the run.
    int triggerDuring;
    std::vector<int> kept;
};

TEST(Timelapse, ImmediateRunTakesTheTriggeredFramesAndLeavesThePipeAsFound)
{
    // triggerDuring is 1 where params.dataTriggered or the action's alwaysTrigger is set, and 0
    // where neither is. The last case has neither, 0 frames, and keeps nothing.
    const std::vector<RunCase> cases = {
        {"stopped pipe, triggered",
         false,
         IxDataSource::eRequest,
         false,
         true,
         false,
         true,
         3,
         1,
         {0, 1, 2}},
        {"running pipe, triggered",
         true,
         IxDataSource::eRequest,
         false,
         true,
         false,
         true,
         4,
         1,
         {0, 1, 2, 3}},
        {"capture on before, action wants none",
         true,
         IxDataSource::eRequest,
         true,
         true,
         false,
         false,
         2,
         1,
         {0, 1}},
        {"free running asked, action insists on triggers",
         false,
         IxDataSource::eRequest,
         false,
         false,
         true,
         false,
         2,
         1,
         {0, 1}},
        {"free running, source triggered before",
         false,
         IxDataSource::eSoftwareTrigger,
         false,
         false,
         false,
         false,
         0,
         0,
         {}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.source.setDataTriggerType(c.triggerBefore);
        rig.pipe.setCaptureMetadataEnabled(c.captureBefore);
        rig.timing->frames = c.frames;
        rig.action->alwaysTrigger = c.alwaysTrigger;
        rig.action->wantsCapture = c.wantsCapture;
        zv::SxTimelapseParams params;
        params.dataTriggered = c.dataTriggered;
        ASSERT_TRUE(rig.timelapse.setParams(params));
        if (c.pipeRunning) {
            ASSERT_TRUE(rig.pipe.start());
        }

        // The sentinel shows that a successful start leaves the caller's error string alone.
        QString error = "untouched";
        ASSERT_TRUE(rig.timelapse.start(&error));
        EXPECT_EQ(error, "untouched");
        EXPECT_EQ(rig.started, 1);
        // While running, the action sits beside the consumer as a second branch of the source.
        EXPECT_EQ(rig.branches(), QStringList({"k", "zvtest::FakeAction"}));
        EXPECT_TRUE(rig.pipe.isStarted());
        // The action checks every frame the timing fires: 3 frames give checkedCount 3.
        EXPECT_EQ(rig.action->checkedCount, c.frames);
        EXPECT_EQ(rig.timing->triggerTypeAtStart, c.triggerDuring);
        EXPECT_EQ(rig.timing->captureAtStart, int(c.wantsCapture));
        // An immediate start hands the timing an error pointer; ScheduledStart shows a start at
        // the scheduled moment does not.
        EXPECT_TRUE(rig.timing->errorPointerGiven);
        EXPECT_EQ(rig.timing->source(), &rig.source);

        // With the timing left automatic, the run ends by itself after its frames, so the stop
        // arrives asynchronously.
        ASSERT_TRUE(WaitFor([&] { return rig.stopped == 1; }));
        EXPECT_EQ(rig.timelapse.state(), zv::eTimelapseStopped);
        EXPECT_EQ(rig.action->kept.frames(), c.kept);
        // The source produced exactly as many frames as were kept, so every triggered frame
        // reached the action.
        EXPECT_EQ(rig.source.produced, int(c.kept.size()));
        EXPECT_EQ(rig.timing->stops, 1);
        // The run undoes everything: the action branch is removed, the pipe runs only if it ran
        // before, and the trigger type and capture flag are restored.
        EXPECT_FALSE(rig.actionInPipe());
        EXPECT_EQ(rig.branches(), QStringList{"k"});
        EXPECT_EQ(rig.pipe.isStarted(), c.pipeRunning);
        EXPECT_EQ(rig.source.dataTriggerType(), c.triggerBefore);
        EXPECT_EQ(rig.pipe.captureMetadataEnabled(), c.captureBefore);
        EXPECT_TRUE(rig.timelapse.errorMessage().isEmpty());
    }
}

// setUp breaks the rig in one way; error is the text start() writes for the caller, and logLine is
// the error expected in the log.
struct FailCase {
    const char* name;
    std::function<void(Rig&)> setUp;
    QString error;
    QString logLine;
};

TEST(Timelapse, FailedStartGivesItsTextAndRestoresTheRig)
{
    // The generic text given to the caller when the real cause only goes to the log.
    const QString internal =
        "Internal timelapse error. Please see the application log for more info.";
    const QString future = "Invalid timelapse start datetime. The datetime must be in future.";
    // Start mode 1 schedules the start for startAt, the mode ScheduledStart exercises.
    auto scheduleAt = [](Rig& r, const QDateTime& at) {
        zv::SxTimelapseParams params;
        params.startMode = 1;
        params.startAt = at;
        r.timelapse.setParams(params);
    };
    // A resource or timing error text reaches the caller as it is; with an empty reason, as in the
    // second resources case, the caller gets the internal text and the log shows empty quotes.
    const std::vector<FailCase> cases = {
        {"no timing", [](Rig& r) { r.timelapse.setTimelapseTiming(nullptr), r.timing = nullptr; },
         internal, "No timelapse implementation or timelapse action found."},
        {"no action", [](Rig& r) { r.timelapse.setAction(nullptr, nullptr), r.action = nullptr; },
         internal, "No timelapse implementation or timelapse action found."},
        {"no pipe", [](Rig& r) { r.timelapse.setPipe(nullptr); }, internal,
         "Failed to insert the action into the pipe."},
        {"anchor outside the pipe", [](Rig& r) { r.timelapse.setAction(r.action, &r.stray); },
         internal, "Failed to insert the action into the pipe."},
        {"resources with a reason",
         [](Rig& r) {
             r.action->resourcesOk = false;
             r.action->resourceError = "Disk too small";
         },
         "Disk too small", "Failed to start the timelapse. Error: 'Disk too small'"},
        {"resources without a reason", [](Rig& r) { r.action->resourcesOk = false; }, internal,
         "Failed to start the timelapse. Error: ''"},
        {"timing refuses",
         [](Rig& r) {
             r.timing->startResult = false;
             r.timing->startError = "Timing refused";
         },
         "Timing refused", "Failed to start the timelapse."},
        {"pipe does not start", [](Rig& r) { r.source.startFailures = 1; }, internal,
         "Failed to start the pipe."},
        {"start mode 2",
         [](Rig& r) {
             zv::SxTimelapseParams params;
             params.startMode = 2;
             r.timelapse.setParams(params);
         },
         "Invalid timelapse parameters.", "Invalid timelapse parameters."},
        {"scheduled without a time", [=](Rig& r) { scheduleAt(r, QDateTime()); },
         "Invalid timelapse start datetime.", "Invalid timelapse start datetime."},
        {"scheduled now", [=](Rig& r) { scheduleAt(r, kNow); }, future, future},
        {"scheduled in the past", [=](Rig& r) { scheduleAt(r, kNow.addMSecs(-1)); }, future,
         future},
    };
    // Pinned so that "scheduled now" counts as not in the future, and kNow minus 1 ms as past.
    TimelapseClock clock(kNow);
    for (const FailCase& c : cases) {
        // Each failure runs both on a stopped pipe and on a running one, with non-default trigger
        // type and capture flag in the running case, so that a restore to defaults would not pass
        // by chance.
        for (const bool pipeRunning : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pipeRunning ? ", running pipe" : ""));
            Rig rig;
            const auto triggerBefore =
                pipeRunning ? IxDataSource::eSoftwareTrigger : IxDataSource::eRequest;
            rig.source.setDataTriggerType(triggerBefore);
            rig.pipe.setCaptureMetadataEnabled(pipeRunning);
            if (pipeRunning) {
                ASSERT_TRUE(rig.pipe.start());
            }
            c.setUp(rig);
            // The action asks for the opposite of the current capture flag, so a start that
            // changed the flag before failing must set it back.
            if (rig.action)
                rig.action->wantsCapture = !pipeRunning;

            // Created after the setup, so only the lines logged by this start are captured.
            quiltest::LogCapture log;
            QString error;
            EXPECT_FALSE(rig.timelapse.start(&error));
            EXPECT_EQ(error, c.error);
            EXPECT_TRUE(log.lines().contains(ErrorLine(c.logLine)))
                << log.lines().join("\n").toStdString();
            // Every failed start also logs this closing line and emits stopped once, though
            // neither started nor startScheduled fired.
            EXPECT_TRUE(log.lines().contains(ErrorLine("The timelapse stopped due to an errors.")));
            EXPECT_EQ(rig.stopped, 1);
            EXPECT_EQ(rig.started + rig.scheduled, 0);
            EXPECT_EQ(rig.timelapse.state(), zv::eTimelapseStopped);
            EXPECT_EQ(rig.pipe.isStarted(), pipeRunning);
            EXPECT_EQ(rig.source.dataTriggerType(), triggerBefore);
            EXPECT_EQ(rig.pipe.captureMetadataEnabled(), pipeRunning);
            EXPECT_EQ(rig.branches(), QStringList{"k"});
            EXPECT_FALSE(rig.actionInPipe());
            // Null for the "no timing" case, which detached it.
            if (rig.timing) {
                EXPECT_EQ(rig.timing->stops, 1);
            }
            // The start's own failure is not the timelapse's error message.
            EXPECT_TRUE(rig.timelapse.errorMessage().isEmpty());
        }
    }
}

// The first run saves eSoftwareTrigger as the mode to restore and, with 0 frames, ends at once.
TEST(Timelapse, FailureBeforeAnythingChangedLeavesTheSourceModeAlone)
{
    Rig rig;
    rig.timing->frames = 0;
    rig.source.setDataTriggerType(IxDataSource::eSoftwareTrigger);
    ASSERT_TRUE(rig.timelapse.start());
    ASSERT_TRUE(WaitFor([&] { return rig.stopped == 1; }));
    // A later start that fails at once must not give back the first run's saved mode.
    rig.source.setDataTriggerType(IxDataSource::eRequest);
    // Without a timing, the next start fails before it touches the source, so nothing may be
    // restored from the earlier run.
    rig.timelapse.setTimelapseTiming(nullptr);
    EXPECT_FALSE(rig.timelapse.start());
    EXPECT_EQ(rig.source.dataTriggerType(), IxDataSource::eRequest);
}

TEST(Timelapse, StartWhileRunningIsRefusedAndTheRunGoesOn)
{
    TimelapseClock clock(kNow);
    // Mode 0 starts at once; mode 1 schedules 60 s ahead. automatic false keeps either run alive
    // until stop().
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Rig rig;
        rig.timing->automatic = false;
        zv::SxTimelapseParams params;
        params.startMode = mode;
        params.startAt = kNow.addSecs(60);
        rig.timelapse.setParams(params);
        ASSERT_TRUE(rig.timelapse.start());
        const zv::ExTimelapseState running = rig.timelapse.state();

        quiltest::LogCapture log;
        QString error;
        EXPECT_FALSE(rig.timelapse.start(&error));
        EXPECT_EQ(error, "The timelapse is already started.");
        EXPECT_EQ(log.lines(), QStringList{ErrorLine("The timelapse is already started.")});
        // Lets any stop the refused start might have queued run before the state is checked.
        DrainPosted();
        EXPECT_EQ(rig.timelapse.state(), running);
        EXPECT_EQ(rig.stopped, 0);
        EXPECT_EQ(rig.timing->stops, 0);
        EXPECT_TRUE(rig.actionInPipe());
        // Only the immediate run has started the pipe; a scheduled one waits for its moment.
        EXPECT_EQ(rig.pipe.isStarted(), mode == 0);
        rig.timelapse.stop();
        // stop() emits stopped before it returns, so no wait is needed here.
        EXPECT_EQ(rig.stopped, 1);
    }
}

TEST(Timelapse, ScheduledStartWaitsForItsMomentThenRuns)
{
    TimelapseClock clock(kNow);
    Rig rig;
    rig.timing->frames = 2;
    zv::SxTimelapseParams params;
    params.startMode = 1;
    params.startAt = kNow.addSecs(90);
    rig.timelapse.setParams(params);
    ASSERT_TRUE(rig.timelapse.start());
    EXPECT_EQ(rig.scheduled, 1);
    // Before its moment a scheduled run has already inserted the action and set the source to
    // software trigger, but it has started neither the pipe nor the timing.
    EXPECT_EQ(rig.timelapse.state(), zv::eTimelapseStartScheduled);
    EXPECT_TRUE(rig.timelapse.isStarted());
    EXPECT_FALSE(rig.pipe.isStarted());
    EXPECT_TRUE(rig.actionInPipe());
    EXPECT_EQ(rig.source.dataTriggerType(), IxDataSource::eSoftwareTrigger);
    EXPECT_EQ(rig.timing->starts, 0);

    // int2 is the 90 s wait and int3 the seconds waited so far: 0 here, 89 after the clock moves.
    zv::SxTimelapseProgress p = rig.timelapse.progress();
    EXPECT_EQ(p.text, "Start scheduled to 03.02.2031 04:06:36.");
    EXPECT_EQ(p.int2, 90);
    EXPECT_EQ(p.int3, 0);

    TimelapseClock::set(kNow.addSecs(89));
    // The timer slot is called by hand after each clock change, so the test needs no real time to
    // pass.
    QMetaObject::invokeMethod(&rig.timelapse, "onTimerTimeout");
    p = rig.timelapse.progress();
    EXPECT_EQ(p.int3, 89);
    EXPECT_EQ(p.int0 + p.int1 + p.int4 + p.int5, 0);
    EXPECT_EQ(rig.timelapse.state(), zv::eTimelapseStartScheduled);
    EXPECT_EQ(rig.timing->starts, 0);
    EXPECT_EQ(rig.started, 0);

    // At exactly the scheduled second the run starts: 90 s is reached, not passed.
    TimelapseClock::set(kNow.addSecs(90));
    QMetaObject::invokeMethod(&rig.timelapse, "onTimerTimeout");
    EXPECT_EQ(rig.started, 1);
    EXPECT_EQ(rig.timing->starts, 1);
    EXPECT_FALSE(rig.timing->errorPointerGiven);
    ASSERT_TRUE(WaitFor([&] { return rig.stopped == 1; }));
    // Once the run ends, the pipe is back to stopped and the source to eRequest, as before the
    // schedule.
    EXPECT_EQ(rig.action->kept.frames(), std::vector<int>({0, 1}));
    EXPECT_FALSE(rig.pipe.isStarted());
    EXPECT_EQ(rig.source.dataTriggerType(), IxDataSource::eRequest);
    EXPECT_EQ(rig.branches(), QStringList{"k"});
}

// A scheduled run that fails at its moment must emit stopped once but never started, and undo all
// it did at scheduling.
TEST(Timelapse, FailedScheduledStartNeverCountsAsStarted)
{
    struct Case {
        const char* name;
        std::function<void(Rig&)> breakIt;
        QString logLine;
        int timingStops;
    };
    const std::vector<Case> cases = {
        {"timing refuses", [](Rig& r) { r.timing->startResult = false; },
         "Failed to start the timelapse.", 1},
        {"pipe does not start", [](Rig& r) { r.source.startFailures = 1; },
         "Failed to start the pipe.", 1},
    };
    TimelapseClock clock(kNow);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimelapseClock::set(kNow);
        Rig rig;
        zv::SxTimelapseParams params;
        params.startMode = 1;
        params.startAt = kNow.addSecs(5);
        rig.timelapse.setParams(params);
        ASSERT_TRUE(rig.timelapse.start());
        // Broken after scheduling succeeded, so the failure happens inside the timer slot, not in
        // start().
        c.breakIt(rig);
        // 6 s is one second past the 5 s start time.
        TimelapseClock::set(kNow.addSecs(6));
        quiltest::LogCapture log;
        QMetaObject::invokeMethod(&rig.timelapse, "onTimerTimeout");
        EXPECT_TRUE(log.lines().contains(ErrorLine(c.logLine)));
        EXPECT_EQ(rig.started, 0);
        EXPECT_NE(rig.timelapse.state(), zv::eTimelapseStarted);
        ASSERT_TRUE(WaitFor([&] { return rig.stopped == 1; }));
        EXPECT_EQ(rig.started, 0);
        EXPECT_EQ(rig.timing->stops, c.timingStops);
        EXPECT_FALSE(rig.pipe.isStarted());
        EXPECT_FALSE(rig.actionInPipe());
        EXPECT_EQ(rig.source.dataTriggerType(), IxDataSource::eRequest);
    }
}

// The timelapse's own timer fires here; the longer WaitFor argument gives it time to notice the
// moved clock.
TEST(Timelapse, RealTimerStartsTheScheduledRun)
{
    TimelapseClock clock(kNow);
    Rig rig;
    rig.timing->frames = 1;
    zv::SxTimelapseParams params;
    params.startMode = 1;
    params.startAt = kNow.addSecs(1);
    rig.timelapse.setParams(params);
    ASSERT_TRUE(rig.timelapse.start());
    // The clock is moved to the start time before control returns to the event loop, so the first
    // timer tick finds the moment reached.
    TimelapseClock::set(kNow.addSecs(1));
    ASSERT_TRUE(WaitFor([&] { return rig.stopped == 1; }, 10000));
    EXPECT_EQ(rig.started, 1);
    EXPECT_EQ(rig.action->kept.frames(), std::vector<int>({0}));
}

TEST(Timelapse, StorageRunningOutEndsTheRunWithAMessage)
{
    Rig rig;
    rig.timing->automatic = false;
    ASSERT_TRUE(rig.pipe.start());
    ASSERT_TRUE(rig.timelapse.start());
    // The first tick, with storage ok, keeps the run going; the second finds no space and ends it.
    QMetaObject::invokeMethod(&rig.timelapse, "onTimerTimeout");
    EXPECT_EQ(rig.timelapse.state(), zv::eTimelapseStarted);
    rig.action->storageOk = false;
    QMetaObject::invokeMethod(&rig.timelapse, "onTimerTimeout");
    EXPECT_EQ(rig.timelapse.errorMessage(), "Not enough space on the storage.");
    ASSERT_TRUE(WaitFor([&] { return rig.stopped == 1; }));
    // The pipe was running before the start, so ending the run leaves it running; the error text
    // outlives the stop.
    EXPECT_TRUE(rig.pipe.isStarted());
    EXPECT_FALSE(rig.actionInPipe());
    EXPECT_EQ(rig.timelapse.errorMessage(), "Not enough space on the storage.");
}

TEST(Timelapse, ErrorTextEndsOnlyARunningTimelapse)
{
    Rig rig;
    // Error text set while stopped ends nothing; start() clears it, and empty text ends nothing
    // either.
    rig.timelapse.setErrorMessage("before");
    DrainPosted();
    EXPECT_EQ(rig.stopped, 0);
    rig.timing->automatic = false;
    ASSERT_TRUE(rig.timelapse.start());
    EXPECT_TRUE(rig.timelapse.errorMessage().isEmpty());
    rig.timelapse.setErrorMessage(QString());
    DrainPosted();
    EXPECT_EQ(rig.stopped, 0);
    // Non-empty text while running ends the run, but not before setErrorMessage returns.
    rig.timelapse.setErrorMessage("camera lost");
    EXPECT_EQ(rig.stopped, 0);
    ASSERT_TRUE(WaitFor([&] { return rig.stopped == 1; }));
    EXPECT_EQ(rig.timelapse.errorMessage(), "camera lost");
}

TEST(Timelapse, StopRequestWaitsForTheBusyAction)
{
    Rig rig;
    rig.timing->automatic = false;
    ASSERT_TRUE(rig.timelapse.start());
    // With the action busy, the timing's stop request must wait; both drains give queued and
    // re-posted events their chance to run.
    rig.action->busy = true;
    rig.timing->askToStop();
    DrainPosted();
    DrainPosted();
    EXPECT_EQ(rig.timelapse.state(), zv::eTimelapseStarted);
    EXPECT_EQ(rig.stopped, 0);

    rig.action->busy = false;
    // The action finishing with a stop request pending is what completes the stop.
    emit rig.action->actionFinished();
    ASSERT_TRUE(WaitFor([&] { return rig.stopped == 1; }));
    EXPECT_FALSE(rig.actionInPipe());

    // Without a pending request a finished frame ends nothing.
    rig.timing->automatic = false;
    ASSERT_TRUE(rig.timelapse.start());
    emit rig.action->actionFinished();
    DrainPosted();
    EXPECT_EQ(rig.timelapse.state(), zv::eTimelapseStarted);
    rig.timing->askToStop();
    ASSERT_TRUE(WaitFor([&] { return rig.stopped == 2; }));
}

TEST(Timelapse, ProgressFollowsTheState)
{
    struct Case {
        int total;
        int done;
        double unit;
        double partial;
        double percent;
    };
    // Infinite and NaN units must give a percent of 0, never an infinite or NaN value.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // (done x unit + partial) / (total x unit) x 100, worked by hand.
    const std::vector<Case> cases = {
        {10, 3, 2, 1, 35}, {4, 1, 0.5, 0.25, 37.5}, {8, 8, 1, 0, 100},  {0, 3, 2, 1, 0},
        {10, 3, 0, 1, 0},  {10, 3, inf, 1, 0},      {10, 3, nan, 1, 0}, {10, 3, -inf, 0, 0},
    };
    Rig rig;
    // Before any start, progress is all empty: no text, zero counters and 0 percent.
    zv::SxTimelapseProgress p = rig.timelapse.progress();
    EXPECT_TRUE(p.text.isEmpty());
    EXPECT_EQ(p.int0 + p.int1 + p.int2 + p.int3 + p.int4 + p.int5, 0);
    EXPECT_EQ(p.percent, 0);

    rig.timing->automatic = false;
    ASSERT_TRUE(rig.timelapse.start());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.total << " " << c.done << " " << c.unit);
        rig.timing->total = c.total;
        rig.timing->done = c.done;
        rig.action->unit = c.unit;
        rig.action->partial = c.partial;
        p = rig.timelapse.progress();
        EXPECT_EQ(p.text, "Started");
        // These four stay the same in every case, so they do not follow total, done, unit or
        // partial.
        EXPECT_EQ(p.int0, 600);
        EXPECT_EQ(p.int1, 120);
        EXPECT_EQ(p.int2, 7);
        EXPECT_EQ(p.int3, 8);
        EXPECT_EQ(p.int4, c.total);
        EXPECT_EQ(p.int5, c.done);
        EXPECT_DOUBLE_EQ(p.percent, c.percent);
    }
    rig.timelapse.stop();
    // After the stop the progress text is empty again.
    EXPECT_TRUE(rig.timelapse.progress().text.isEmpty());
}

TEST(Timelapse, DestroyingARunningTimelapseTakesTheActionOutOfThePipe)
{
    for (const bool pipeRunning : {false, true}) {
        SCOPED_TRACE(pipeRunning);
        TestSource source;
        TestEater eater;
        TestConsumer consumer{&eater};
        consumer.setName("k");
        zv::CxPipe pipe;
        ASSERT_TRUE(pipe.setDataFeed(zv::CxPipe::ePush));
        ASSERT_TRUE(pipe.insertAfter(&source, nullptr));
        ASSERT_TRUE(pipe.insertAfter(&consumer, &source));
        if (pipeRunning) {
            ASSERT_TRUE(pipe.start());
        }
        // The QPointers go null when the timelapse deletes the action and the timing, which the
        // checks after the scope rely on.
        QPointer<FakeAction> action = new FakeAction;
        QPointer<FakeTiming> timing = new FakeTiming;
        timing->automatic = false;
        int stopped = 0;
        {
            CxTimelapse timelapse;
            timelapse.setPipe(&pipe);
            timelapse.setTimelapseTiming(timing);
            timelapse.setAction(action, nullptr);
            QObject::connect(&timelapse, &CxTimelapse::stopped, [&] { ++stopped; });
            ASSERT_TRUE(timelapse.start());
            ASSERT_EQ(source.successors().size(), 2);
        }
        // Leaving the scope destroys the running timelapse: it emits stopped once, deletes its
        // action and timing, removes the action's branch and gives the source back eRequest.
        EXPECT_EQ(stopped, 1);
        EXPECT_TRUE(action.isNull());
        EXPECT_TRUE(timing.isNull());
        ASSERT_EQ(source.successors().size(), 1);
        EXPECT_EQ(source.successors().value(0), &consumer);
        EXPECT_EQ(pipe.isStarted(), pipeRunning);
        EXPECT_EQ(source.dataTriggerType(), IxDataSource::eRequest);
        // The pipe is stopped by hand before its items, locals of this loop, are destroyed.
        if (pipeRunning)
            pipe.stop();
    }
}

// A recorder that cannot close its file keeps the rollback of the pipe's failed start from
// stopping it. The timelapse stops it again before its action leaves; a pipe that still would
// not stop keeps the action, which must not be deleted there: the pipe reads its items when it
// stops or goes.
TEST(Timelapse, FailedStartOnAPipeThatWouldNotStopDeletesNoActionInIt)
{
    // closeFailures 1 makes only the rollback's stop fail, so the timelapse's second stop works
    // and the action leaves. A large count makes every stop fail, so the action stays in the
    // running pipe.
    struct Case {
        const char* what;
        int closeFailures;
        bool actionLeft;
    } const cases[] = {
        {"the next stop succeeds", 1, true},
        {"every stop fails", 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quiltest::LogCapture log;
        TestSource source;
        TestEater closingEater, openingEater;
        zvtest::FailingConsumer closing(&closingEater);
        zvtest::FailingConsumer opening(&openingEater);
        zv::CxPipe pipe;
        ASSERT_TRUE(pipe.setDataFeed(zv::CxPipe::ePush));
        ASSERT_TRUE(pipe.insertAfter(&source, nullptr));
        ASSERT_TRUE(pipe.branchAfter(&closing, &source));
        ASSERT_TRUE(pipe.branchAfter(&opening, &source));
        closing.stopFailures = c.closeFailures;
        // This consumer fails its first start, which makes the pipe's start fail and roll back.
        opening.startFailures = 1;
        const QPointer<FakeAction> action = new FakeAction;
        {
            CxTimelapse timelapse;
            ASSERT_TRUE(timelapse.setPipe(&pipe));
            ASSERT_TRUE(timelapse.setTimelapseTiming(new FakeTiming));
            ASSERT_TRUE(timelapse.setAction(action, nullptr));
            EXPECT_FALSE(timelapse.start());
            EXPECT_EQ(timelapse.state(), zv::eTimelapseStopped);
            EXPECT_EQ(action->pipe() == nullptr, c.actionLeft);
            EXPECT_EQ(pipe.state() == zv::CxPipe::eStopped, c.actionLeft);
        }
        // Once the timelapse is gone, the action is deleted in both cases and the pipe holds only
        // the three test items.
        EXPECT_TRUE(action.isNull());
        EXPECT_EQ(pipe.allItems(), (QSet<zv::IxPipeItem*>{&source, &closing, &opening}));
        // The failures are cleared so that the pipe can stop before the loop's local items go.
        closing.stopFailures = 0;
        if (pipe.state() != zv::CxPipe::eStopped) {
            EXPECT_TRUE(pipe.stop());
        }
        EXPECT_TRUE(closing.isStopped());
    }
}

TEST(Timelapse, SettersAreRefusedWhileRunning)
{
    Rig rig;
    rig.timing->automatic = false;
    ASSERT_TRUE(rig.timelapse.start());
    zv::CxPipe other;
    zv::CxDefaultDataTrigger trigger(&rig.source);
    auto* spareTiming = new FakeTiming;
    auto* spareAction = new FakeAction;
    quiltest::LogCapture log;
    // All five setters are refused while running, but only the data trigger setter logs a line.
    EXPECT_FALSE(rig.timelapse.setParams({}));
    EXPECT_FALSE(rig.timelapse.setPipe(&other));
    EXPECT_FALSE(rig.timelapse.setAction(spareAction, nullptr));
    EXPECT_FALSE(rig.timelapse.setTimelapseTiming(spareTiming));
    EXPECT_FALSE(rig.timelapse.setTimelapseDataTrigger(&trigger));
    EXPECT_EQ(log.lines(), QStringList{ErrorLine(
                               "Cannot set the data trigger while the timelapse is started.")});
    EXPECT_EQ(rig.timelapse.pipe(), &rig.pipe);
    EXPECT_EQ(rig.timelapse.action(), rig.action);
    EXPECT_EQ(rig.timelapse.timelapseTiming(), rig.timing);
    rig.timelapse.stop();
    // The refused spares never passed to the timelapse, so the test deletes them.
    delete spareTiming;
    delete spareAction;
}

TEST(Timelapse, TimingAndActionBackPointers)
{
    Rig a;
    Rig b;
    a.timing->automatic = false;
    ASSERT_TRUE(a.timelapse.start());
    EXPECT_EQ(a.timing->timelapse(), &a.timelapse);
    EXPECT_EQ(a.action->timelapse(), &a.timelapse);
    // The timelapse becomes the QObject parent of its timing, which is how destroying it deletes
    // the timing.
    EXPECT_EQ(a.timing->parent(), &a.timelapse);

    quiltest::LogCapture log;
    // Refused both ways while a timelapse is started: a timing cannot leave a started timelapse,
    // nor join one, and each refusal logs its own line.
    EXPECT_FALSE(a.timing->setTimelapse(&b.timelapse));
    EXPECT_FALSE(b.timing->setTimelapse(&a.timelapse));
    EXPECT_EQ(
        log.lines(),
        QStringList({ErrorLine("Failed to set the timelapse. The current timelapse is started."),
                     ErrorLine("Failed to set the timelapse. The new timelapse is started.")}));
    EXPECT_EQ(b.timing->timelapse(), &b.timelapse);
    // b's action refuses both a move to a and a detach to null, and keeps b.
    EXPECT_FALSE(b.action->setTimelapse(&a.timelapse));
    EXPECT_FALSE(b.action->setTimelapse(nullptr));
    EXPECT_EQ(b.action->timelapse(), &b.timelapse);
    // A timing of a running timelapse cannot be taken by another one.
    EXPECT_FALSE(b.timelapse.setTimelapseTiming(a.timing));
    EXPECT_EQ(b.timelapse.timelapseTiming(), b.timing);
    // b is stopped, so its timing may be detached and attached again.
    EXPECT_TRUE(b.timing->setTimelapse(nullptr));
    EXPECT_TRUE(b.timing->setTimelapse(&b.timelapse));
    a.timelapse.stop();
}

TEST(Timelapse, DefaultTriggerFollowsThePipe)
{
    Rig rig;
    rig.timing->frames = 1;
    // No trigger exists before the first start, so triggering fails.
    EXPECT_EQ(rig.timelapse.timelapseDataTrigger(), nullptr);
    EXPECT_FALSE(rig.timelapse.triggerData());
    ASSERT_TRUE(rig.timelapse.start());
    ASSERT_TRUE(WaitFor([&] { return rig.stopped == 1; }));
    // The start made a CxDefaultDataTrigger over the source of the pipe it ran on.
    auto* first = dynamic_cast<zv::CxDefaultDataTrigger*>(rig.timelapse.timelapseDataTrigger());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->dataSource(), &rig.source);

    // A second pipe: the next run makes a trigger over its source.
    TestSource source;
    TestEater eater;
    TestConsumer consumer{&eater};
    zv::CxPipe pipe;
    ASSERT_TRUE(pipe.setDataFeed(zv::CxPipe::ePush));
    ASSERT_TRUE(pipe.insertAfter(&source, nullptr));
    ASSERT_TRUE(pipe.insertAfter(&consumer, &source));
    // After the pipe changes, the next start builds a new default trigger over the new pipe's
    // source.
    ASSERT_TRUE(rig.timelapse.setPipe(&pipe));
    ASSERT_TRUE(rig.timelapse.start());
    auto* second = dynamic_cast<zv::CxDefaultDataTrigger*>(rig.timelapse.timelapseDataTrigger());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->dataSource(), &source);
    ASSERT_TRUE(WaitFor([&] { return rig.stopped == 2; }));
    // Each run kept one frame numbered 0, one from each source, since each source counts its own
    // frames.
    EXPECT_EQ(rig.action->kept.frames(), std::vector<int>({0, 0}));
    EXPECT_EQ(source.produced, 1);
    EXPECT_EQ(rig.source.produced, 1);

    // A trigger of the caller's own is used as it is.
    zv::CxDefaultDataTrigger own(&rig.source);
    // A trigger set by the caller is kept as it is and used for triggering.
    ASSERT_TRUE(rig.timelapse.setTimelapseDataTrigger(&own));
    EXPECT_EQ(rig.timelapse.timelapseDataTrigger(), &own);
    EXPECT_TRUE(rig.timelapse.triggerData());
    ASSERT_TRUE(rig.timelapse.setTimelapseDataTrigger(nullptr));
    quiltest::LogCapture log;
    EXPECT_FALSE(rig.timelapse.triggerData());
    // A consumer of the runs above may still report, on its own thread, a frame whose data
    // went with the stop.
    QStringList lines = log.lines();
    // A late report from a consumer of the earlier runs is dropped, so that only the
    // missing-trigger error is compared.
    lines.erase(std::remove(lines.begin(), lines.end(),
                            ErrorLine("zvtest::TestConsumer. No data for frameNo 0.")),
                lines.end());
    EXPECT_EQ(lines, QStringList{ErrorLine("No data trigger set.")});
}

TEST(DefaultDataTrigger, WorksOnItsSourceAndThePipeHoldingIt)
{
    // With no source, every operation fails and every query answers false.
    zv::CxDefaultDataTrigger none(nullptr);
    EXPECT_FALSE(none.triggerData());
    EXPECT_FALSE(none.setSoftwareTriggered(true));
    EXPECT_FALSE(none.isSoftwareTriggered());
    EXPECT_FALSE(none.startPipe());
    EXPECT_FALSE(none.stopPipe());
    EXPECT_FALSE(none.isPipeStarted());

    // A source in no pipe can change mode and be triggered, but there is no pipe to start.
    TestSource loose;
    zv::CxDefaultDataTrigger outside(&loose);
    EXPECT_TRUE(outside.setSoftwareTriggered(true));
    EXPECT_TRUE(outside.isSoftwareTriggered());
    EXPECT_EQ(loose.dataTriggerType(), IxDataSource::eSoftwareTrigger);
    EXPECT_TRUE(outside.triggerData());
    EXPECT_FALSE(outside.startPipe());
    EXPECT_FALSE(outside.isPipeStarted());

    // A rig without parts, so nothing but this trigger touches the pipe.
    Rig rig(false);
    zv::CxDefaultDataTrigger trigger(&rig.source);
    EXPECT_TRUE(trigger.startPipe());
    EXPECT_TRUE(trigger.isPipeStarted());
    EXPECT_TRUE(rig.pipe.isStarted());
    // The mode only changes while the source is stopped; the result does not tell.
    EXPECT_TRUE(trigger.setSoftwareTriggered(true));
    EXPECT_FALSE(trigger.isSoftwareTriggered());
    EXPECT_TRUE(trigger.stopPipe());
    EXPECT_FALSE(rig.pipe.isStarted());
    EXPECT_TRUE(trigger.setSoftwareTriggered(true));
    EXPECT_TRUE(trigger.isSoftwareTriggered());
    EXPECT_TRUE(trigger.setSoftwareTriggered(false));
    EXPECT_EQ(rig.source.dataTriggerType(), IxDataSource::eRequest);

    // A source that is gone leaves the trigger failing, not dangling.
    auto* gone = new TestSource;
    zv::CxDefaultDataTrigger stale(gone);
    delete gone;
    EXPECT_FALSE(stale.triggerData());
    // The trigger notices that its source was deleted and reports none, not the old address.
    EXPECT_EQ(stale.dataSource(), nullptr);
}

} // namespace

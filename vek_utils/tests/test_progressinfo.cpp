/*
 * Tests for util::ProgressInfo, which holds a total and a task progress with their messages, a
 * task ratio and a canceled flag. getInfo reports stored values clamped to 0..100, with
 * not-a-number as 0. The total is raised by ratio times task, and once the total reaches 100 both
 * report 100. The progress and message setters and reset emit updated, and each cancel emits
 * canceled. The tests check that the lock is free when these fire and that concurrent reads and
 * writes stay in range.
 */
#include "reentry.h"

#include "vek_utils/progressinfo.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <cmath>

namespace {

struct Info {
    // Start at -1 so any output getInfo fails to write breaks the comparisons.
    double total = -1, task = -1;
    QString totalMessage, taskMessage;
};

Info infoOf(util::ProgressInfo& progress)
{
    Info info;
    progress.getInfo(info.total, info.totalMessage, info.task, info.taskMessage);
    return info;
}

TEST(ProgressInfo, NewInstance)
{
    util::ProgressInfo progress;
    const Info info = infoOf(progress);
    EXPECT_EQ(info.total, 0.0);
    EXPECT_EQ(info.task, 0.0);
    EXPECT_TRUE(info.totalMessage.isEmpty());
    EXPECT_TRUE(info.taskMessage.isEmpty());
    EXPECT_FALSE(progress.isCanceled());
}

TEST(ProgressInfo, TotalShownIncludesTheTaskShare)
{
    struct Case {
        double ratio, total, task, wantTotal, wantTask;
    };
    // Trace of {0.25, -7, 150}: total clamps to 0 and task to 100, so the shown total is 0 + 0.25
    // * 100 = 25.
    const Case cases[] = {
        {0.5, 40, 50, 65, 50},                           // 40 + 0.5 * 50
        {0.1, 95, 100, 105, 100},                        // not clamped
        {0.3, 100, 20, 100, 100},                        // a finished total overrides the task
        {1.0, 150, -3, 100, 100},                        // stored values are clamped first
        {0.25, -7, 150, 25, 100}, {0.5, NAN, NAN, 0, 0}, // not a number counts as 0
    };
    for (const Case& c : cases) {
        util::ProgressInfo progress;
        progress.setTaskRatio(c.ratio);
        progress.setTotalProgress(c.total, "all");
        progress.setTaskProgress(c.task, "one");
        const Info info = infoOf(progress);
        // DOUBLE_EQ allows rounding in the ratio product, as in 95 + 0.1 * 100.
        EXPECT_DOUBLE_EQ(info.total, c.wantTotal) << c.ratio << " " << c.total << " " << c.task;
        EXPECT_EQ(info.task, c.wantTask) << c.ratio << " " << c.total << " " << c.task;
        EXPECT_EQ(info.totalMessage, "all");
        EXPECT_EQ(info.taskMessage, "one");
    }
}

TEST(ProgressInfo, TaskRatioOutsideItsRangeIsIgnoredSilently)
{
    util::ProgressInfo progress;
    progress.setTaskRatio(0.5);
    // Attached after the valid ratio, so the spy counts only the rejected calls.
    QSignalSpy spy(&progress, &util::ProgressInfo::updated);
    for (double bad : {0.0, -0.2, 1.5})
        progress.setTaskRatio(bad);
    EXPECT_EQ(spy.size(), 0);
    progress.setTaskProgress(10, QString());
    // The rejected values left the ratio at 0.5, giving 0 + 0.5 * 10 = 5.
    EXPECT_EQ(infoOf(progress).total, 5.0);
    // 1.0 is the top of the accepted range and is taken.
    progress.setTaskRatio(1.0);
    EXPECT_EQ(infoOf(progress).total, 10.0);
}

TEST(ProgressInfo, SettersSignalAndMessagesChangeAlone)
{
    util::ProgressInfo progress;
    QSignalSpy spy(&progress, &util::ProgressInfo::updated);
    progress.setTotalProgress(30, "total");
    progress.setTaskProgress(60, "task");
    progress.setTotalMessage("total 2");
    progress.setTaskMessage("task 2");
    // Each of the four setters emitted updated once.
    EXPECT_EQ(spy.size(), 4);
    const Info info = infoOf(progress);
    // 30 + 60 shows that the default ratio is 1.
    EXPECT_EQ(info.total, 90.0);
    EXPECT_EQ(info.totalMessage, "total 2");
    EXPECT_EQ(info.taskMessage, "task 2");
}

TEST(ProgressInfo, CancelAndReset)
{
    util::ProgressInfo progress;
    progress.setTaskRatio(0.25);
    progress.setTotalProgress(50, "a");
    progress.setTaskProgress(50, "b");
    QSignalSpy canceled(&progress, &util::ProgressInfo::canceled);
    QSignalSpy updated(&progress, &util::ProgressInfo::updated);
    progress.cancel();
    // A repeated cancel emits canceled again.
    progress.cancel();
    EXPECT_EQ(canceled.size(), 2);
    EXPECT_TRUE(progress.isCanceled());

    progress.reset();
    EXPECT_EQ(updated.size(), 1);
    EXPECT_FALSE(progress.isCanceled());
    progress.setTaskProgress(100, QString());
    const Info info = infoOf(progress);
    // 0 + 0.25 * 100, with the total and its message cleared by reset.
    EXPECT_EQ(info.total, 25.0); // the ratio survived the reset
    EXPECT_TRUE(info.totalMessage.isEmpty());
}

// Every signal comes after the lock is released: a directly connected receiver can read the
// object from another thread meanwhile.
TEST(ProgressInfo, SignalsComeAfterTheLockIsReleased)
{
    util::ProgressInfo progress;
    QStringList seen;
    vektest::UnlockedReads reads;
    const auto readBack = [&] {
        reads.read([&] {
            const Info info = infoOf(progress);
            seen << QStringLiteral("%1 %2 %3 %4 %5")
                        .arg(info.total)
                        .arg(info.totalMessage)
                        .arg(info.task)
                        .arg(info.taskMessage)
                        .arg(progress.isCanceled());
        });
    };
    QObject::connect(&progress, &util::ProgressInfo::updated, &progress, readBack,
                     Qt::DirectConnection);
    QObject::connect(&progress, &util::ProgressInfo::canceled, &progress, readBack,
                     Qt::DirectConnection);
    progress.setTotalProgress(20, "all");
    progress.setTaskProgress(50, "one");
    progress.setTotalMessage("All");
    progress.setTaskMessage("One");
    progress.cancel();
    progress.reset();
    ASSERT_EQ(reads.blocked(), 0);
    // An empty message leaves a double space, as in "20 all 0  0". The last entry shows everything
    // cleared by reset, with canceled back to 0.
    EXPECT_EQ(seen, QStringList({"20 all 0  0", "70 all 50 one 0", "70 All 50 one 0",
                                 "70 All 50 One 0", "70 All 50 One 1", "0  0  0"}));
}

TEST(ProgressInfo, WorkerWritesWhileTheGuiThreadReadsAndCancels)
{
    util::ProgressInfo progress;
    progress.setTaskRatio(0.5);
    std::atomic<bool> done{false};
    QThread* worker = QThread::create([&] {
        // Ends at cancel or after 100000 iterations, so the worker stops even if the cancel comes
        // late.
        for (int i = 0; !progress.isCanceled() && i < 100000; ++i) {
            progress.setTaskProgress(i % 101, QString::number(i));
            // Total stays within 0..99 and task within 0..100. With ratio 0.5 the shown total
            // never exceeds 99 + 50, under the 150 bound checked below.
            progress.setTotalProgress((i / 101) % 100, "run");
        }
        done = true;
    });
    worker->start();
    // Checked after the worker has ended: leaving early would destroy a running thread.
    bool inRange = true;
    for (int reads = 0; !done; ++reads) {
        const Info info = infoOf(progress);
        inRange = inRange && info.total >= 0.0 && info.total <= 150.0 && info.task >= 0.0 &&
                  info.task <= 100.0;
        // Cancels from this thread while the worker is still writing.
        if (reads == 200)
            progress.cancel();
    }
    // Waits before delete, because destroying a running QThread is not allowed.
    worker->wait();
    delete worker;
    EXPECT_TRUE(inRange);
}

} // namespace

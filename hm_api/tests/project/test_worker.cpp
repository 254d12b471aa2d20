// The worker object around a run: what its slot and destructor do to the caller's progress
// object. Runs here stop at their opening checks, so no image is read.

#include "hm_api/project/worker.h"

#include "vek_utils/progressinfo.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

QString TotalMessage(util::ProgressInfo& progress)
{
    double total = 0.0;
    double task = 0.0;
    QString totalMessage;
    QString taskMessage;
    progress.getInfo(total, totalMessage, task, taskMessage);
    return totalMessage;
}

TEST(Worker, CancelShowsCancellingOnTheRunsProgress)
{
    util::ProgressInfo progress;
    hm::Worker worker;
    worker.start(hm::Worker::WorkerParams(), &progress, nullptr);
    ASSERT_TRUE(worker.wait(30000));
    worker.cancel();
    EXPECT_EQ(TotalMessage(progress), QStringLiteral("Cancelling..."));
}

// The progress object of a finished run belongs to a dialog that may be gone by the time the
// worker is destroyed; the destructor must not write to it.
TEST(Worker, DestructorLeavesTheProgressOfAFinishedRunAlone)
{
    util::ProgressInfo kept;
    auto worker = std::make_unique<hm::Worker>();
    worker->start(hm::Worker::WorkerParams(), &kept, nullptr);
    ASSERT_TRUE(worker->wait(30000));
    worker.reset();
    EXPECT_EQ(TotalMessage(kept), QString());

    // Under the sanitizers a write to the deleted object is reported here.
    auto gone = std::make_unique<util::ProgressInfo>();
    worker = std::make_unique<hm::Worker>();
    worker->start(hm::Worker::WorkerParams(), gone.get(), nullptr);
    ASSERT_TRUE(worker->wait(30000));
    gone.reset();
    worker.reset();
}

} // namespace

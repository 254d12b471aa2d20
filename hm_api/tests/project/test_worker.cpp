#include "hm_api/project/worker.h"

#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A run that ends at its first check; the token is left reset, as after any run.
void RunWithoutInputs(hm::Worker& worker, util::ProgressInfo* progress, util::Protocol* protocol)
{
    QTemporaryDir dir;
    hm::Worker::WorkerParams params;
    params.inputDir = dir.path();
    params.configurations.append({hm::CalculatorSettings(), hm::CalculationParams()});
    worker.start(params, progress, protocol);
    ASSERT_TRUE(worker.wait(60000));
}

} // namespace

TEST(WorkerLifecycle, CancelShowsCancellingOnTheProgress)
{
    util::ProgressInfo progress;
    util::Protocol protocol;
    hm::Worker worker;
    RunWithoutInputs(worker, &progress, &protocol);
    QList<hm::Worker::Result> results;
    EXPECT_FALSE(worker.result(results));

    worker.cancel();
    double total = 0, task = 0;
    QString totalMessage, taskMessage;
    progress.getInfo(total, totalMessage, task, taskMessage);
    EXPECT_EQ(totalMessage, "Cancelling...");
}

// The caller's progress object lives only as long as a run; destroying the worker afterwards
// must not reach it.
TEST(WorkerLifecycle, DestroyedAfterItsProgressObject)
{
    util::Protocol protocol;
    auto worker = std::make_unique<hm::Worker>();
    {
        util::ProgressInfo progress;
        RunWithoutInputs(*worker, &progress, &protocol);
    }
    worker.reset();
    EXPECT_EQ(protocol.getProtocol().size(), 3);
}

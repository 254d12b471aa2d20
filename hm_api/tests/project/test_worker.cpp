#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/project/worker.h"
#include "hm_api/project/workerrun_p.h"

#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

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

// A 1 x 1 result of the given channels whose sums are PIE = base + c and PIED = -(base + c).
std::unique_ptr<hm::OutputData> Sums(int channels, double base)
{
    zv::SxImageBuf buf;
    EXPECT_EQ(zv::AllocBuffer(buf, 1, 1, channels, zv::eDouble, 0, 64, zv::ePlanar, true,
                              zv::eNoCompression),
              zv::eStatusOk);
    auto output = std::make_unique<hm::OutputData>(buf);
    for (int c = 0; c < channels; ++c) {
        output->setPIE(c, base + c);
        output->setPIED(c, -(base + c));
    }
    return output;
}

} // namespace

// Three positions, the last one first: its two channels size the tables. A later result with
// more channels fills the columns there are, one with fewer leaves the rest NaN; the run's
// lists keep every channel of each result.
TEST(WorkerSums, TablesColumnByColumnSizedByTheFirstResult)
{
    hm::Worker::WorkerParams params;
    hm::workerrun::ConfigurationState config;
    config.count = 3;
    config.calcParams.calcPIE = true;
    config.calcParams.calcPIED = false;
    hm::workerrun::StoreSums(config, 2, *Sums(2, 10), params);
    hm::workerrun::StoreSums(config, 0, *Sums(3, 20), params);
    hm::workerrun::StoreSums(config, 1, *Sums(1, 30), params);

    EXPECT_EQ(config.channels, 2);
    EXPECT_TRUE(config.pieds.empty());
    EXPECT_TRUE(params.piedValues.isEmpty());
    const double nan = std::nan("");
    const std::vector<double> want{20, 30, 10, /**/ 21, nan, 11};
    ASSERT_EQ(config.pies.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        if (std::isnan(want[k]))
            EXPECT_TRUE(std::isnan(config.pies[k])) << k;
        else
            EXPECT_EQ(config.pies[k], want[k]) << k;
    }
    EXPECT_EQ(params.pieValues.keys(), QList<int>({0, 1, 2}));
    EXPECT_EQ(params.pieValues.value(0), std::vector<double>({20, 21, 22}));
    EXPECT_EQ(params.pieValues.value(1), std::vector<double>({30}));
    EXPECT_EQ(params.pieValues.value(2), std::vector<double>({10, 11}));

    // Only the PIED side: its table and list, none for PIE.
    hm::Worker::WorkerParams piedParams;
    hm::workerrun::ConfigurationState piedOnly;
    piedOnly.count = 1;
    piedOnly.calcParams.calcPIE = false;
    hm::workerrun::StoreSums(piedOnly, 0, *Sums(1, 5), piedParams);
    EXPECT_TRUE(piedOnly.pies.empty());
    EXPECT_EQ(piedOnly.pieds, std::vector<double>({-5}));
    EXPECT_TRUE(piedParams.pieValues.isEmpty());
    EXPECT_EQ(piedParams.piedValues.value(0), std::vector<double>({-5}));
}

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

#include "focusfakes.h"
#include "pipelinefakes.h"

#include "logcapture.h"

#include "zvcore/pipeline/autofocus.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace {

using zv::CxAutoFocus;
using zv::CxLength;
using zv::CxPipe;
using zv::CxUnits;
using zvtest::CountedData;
using zvtest::SimController;
using zvtest::SimScene;
using zvtest::SimSource;
using zvtest::SweepAlgorithm;
using zvtest::WaitFor;

using Curve = QList<QPair<CxLength, double>>;

// 21 planes of 8 x 8 checkerboards over a grey level, plane k with the contrast
// 2000 / (1 + |k - 13|): plane 13 at 6.5 mm is the sharpest by far.
std::vector<std::vector<std::uint16_t>> CheckerStack()
{
    std::vector<std::vector<std::uint16_t>> planes;
    for (int k = 0; k <= 20; ++k) {
        const int half = 1000 / (1 + std::abs(k - 13));
        std::vector<std::uint16_t> plane;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                plane.push_back(std::uint16_t((x + y) % 2 ? 30000 + half : 30000 - half));
        planes.push_back(plane);
    }
    return planes;
}

// An autofocus in a push pipe whose camera captures about every millisecond.
class FocusBench : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CountedData::live() = 0;
        source = new SimSource(&scene);
        autofocus = new CxAutoFocus;
        ASSERT_TRUE(pipe->setDataFeed(CxPipe::ePush));
        ASSERT_TRUE(pipe->insertAfter(source, nullptr));
        ASSERT_TRUE(pipe->insertAfter(autofocus, source));
        algorithm = new SweepAlgorithm(&scene);
        algorithm->setController(&controller);
        ASSERT_TRUE(autofocus->setAlgorithm(algorithm));
        QObject::connect(autofocus, &CxAutoFocus::focusingFinished, [this] { ++finished; });
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, source, &SimSource::tick);
        timer.start();
    }
    void TearDown() override
    {
        timer.stop();
        if (!pipe->isStopped()) {
            EXPECT_TRUE(pipe->stop());
        }
        EXPECT_TRUE(pipe->destroyAllItems());
        pipe.reset();
        QCoreApplication::processEvents();
    }

    // Starts a run and waits for its end.
    void focus()
    {
        const int before = finished;
        ASSERT_TRUE(autofocus->startFocusing());
        ASSERT_TRUE(WaitFor([&] { return finished > before; }));
    }

    quiltest::LogCapture log;
    SimScene scene{8, 8, CheckerStack(), 0.5};
    SimController controller{&scene};
    QTimer timer;
    SimSource* source = nullptr;
    CxAutoFocus* autofocus = nullptr;
    SweepAlgorithm* algorithm = nullptr; // the autofocus's
    std::unique_ptr<CxPipe> pipe = std::make_unique<CxPipe>();
    int finished = 0;
};

TEST_F(FocusBench, FindsTheSharpestPlaneMeasuringOnlyFreshFrames)
{
    ASSERT_TRUE(pipe->start());
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        focus();
        CxLength best;
        ASSERT_TRUE(autofocus->focusPosition(best));
        EXPECT_EQ(best.value, 6.5);
        EXPECT_EQ(best.unit, CxUnits::eMillimeter);
        Curve curve;
        ASSERT_TRUE(autofocus->focusingCurve(curve));
        ASSERT_EQ(curve.size(), 21);
        const std::vector<std::uint64_t> measured = algorithm->measured();
        ASSERT_EQ(measured.size(), 21u);
        for (int k = 0; k <= 20; ++k) {
            EXPECT_DOUBLE_EQ(curve[k].first.value, 0.5 * k) << k;
            EXPECT_EQ(curve[k].first.unit, CxUnits::eMillimeter);
            // The frame measured at step k shows plane k, not one from before the move.
            EXPECT_EQ(scene.planeAt(measured[std::size_t(k)]), k) << k;
        }
    }
}

TEST_F(FocusBench, NoResultUntilARunFinishesUncancelled)
{
    ASSERT_TRUE(pipe->start());
    CxLength untouched{42.0, CxUnits::eCentimeter};
    Curve none{{CxLength{1.0, CxUnits::eMeter}, 7.0}};
    EXPECT_FALSE(autofocus->focusPosition(untouched));
    EXPECT_FALSE(autofocus->focusingCurve(none));

    focus();
    ASSERT_TRUE(autofocus->startFocusing());
    // Right after the start the earlier result is gone.
    EXPECT_FALSE(autofocus->focusPosition(untouched));
    EXPECT_FALSE(autofocus->startFocusing()); // already focusing
    EXPECT_TRUE(autofocus->cancelFocusing());
    EXPECT_FALSE(algorithm->isFocusing());
    ASSERT_TRUE(WaitFor([&] { return finished == 2; }));
    EXPECT_FALSE(autofocus->cancelFocusing()); // nothing to cancel
    EXPECT_FALSE(autofocus->focusPosition(untouched));
    EXPECT_FALSE(autofocus->focusingCurve(none));
    EXPECT_EQ(untouched.value, 42.0);
    EXPECT_EQ(untouched.unit, CxUnits::eCentimeter);
    EXPECT_EQ(none.size(), 1);

    // A new run after the cancelled one gives a result again.
    focus();
    CxLength best;
    ASSERT_TRUE(autofocus->focusPosition(best));
    EXPECT_EQ(best.value, 6.5);
}

TEST_F(FocusBench, StoppedPipeRefusesAndKeepsTheResult)
{
    EXPECT_FALSE(autofocus->startFocusing()); // never started
    ASSERT_TRUE(pipe->start());
    focus();
    ASSERT_TRUE(pipe->stop());
    EXPECT_FALSE(autofocus->startFocusing());
    EXPECT_FALSE(algorithm->isFocusing());
    CxLength best;
    ASSERT_TRUE(autofocus->focusPosition(best));
    EXPECT_EQ(best.value, 6.5);
    Curve curve;
    ASSERT_TRUE(autofocus->focusingCurve(curve));
    EXPECT_EQ(curve.size(), 21);
}

TEST_F(FocusBench, AlgorithmIsReplacedOnlyWhileIdle)
{
    auto replacement = std::make_unique<SweepAlgorithm>(&scene);
    replacement->setController(&controller);
    ASSERT_TRUE(pipe->start());
    ASSERT_TRUE(autofocus->startFocusing());
    EXPECT_FALSE(autofocus->setAlgorithm(replacement.get()));
    EXPECT_EQ(autofocus->algorithm(), algorithm);
    ASSERT_TRUE(WaitFor([&] { return finished == 1; }));

    // The old algorithm is left alive and no longer heard.
    QPointer<SweepAlgorithm> old = algorithm;
    ASSERT_TRUE(autofocus->setAlgorithm(replacement.get()));
    EXPECT_FALSE(old.isNull());
    emit old->focusingFinished();
    QCoreApplication::processEvents();
    focus();
    EXPECT_EQ(finished, 2);
    CxLength best;
    ASSERT_TRUE(autofocus->focusPosition(best));
    EXPECT_EQ(best.value, 6.5);
    EXPECT_EQ(replacement->measured().size(), 21u);

    // Without an algorithm nothing starts and nothing is cancelled.
    ASSERT_TRUE(autofocus->setAlgorithm(nullptr));
    EXPECT_FALSE(autofocus->startFocusing());
    EXPECT_FALSE(autofocus->cancelFocusing());
    ASSERT_TRUE(pipe->stop());
    delete old.data();
}

// Pipe-item and consumer operations opened for the test.
class OpenAutoFocus : public CxAutoFocus
{
public:
    using CxAutoFocus::acceptsData;
    using CxAutoFocus::consumeData;
};

TEST(AutoFocus, HandsOnlyImagesToTheAlgorithmAndPassesItsWish)
{
    SimScene scene{8, 8, CheckerStack(), 0.5};
    SimController controller{&scene};
    OpenAutoFocus autofocus;
    CountedData::live() = 0;
    // Without an algorithm nothing is wanted or taken.
    EXPECT_FALSE(autofocus.acceptsData(0));
    zv::CxImageData* orphan = scene.capture(0);
    EXPECT_FALSE(autofocus.consumeData(orphan));
    delete orphan;

    auto* algorithm = new SweepAlgorithm(&scene);
    algorithm->setController(&controller);
    ASSERT_TRUE(autofocus.setAlgorithm(algorithm));
    EXPECT_FALSE(autofocus.acceptsData(0)); // the algorithm is idle
    zv::CxImageData* stale = scene.capture(1);
    ASSERT_TRUE(algorithm->startFocusing()); // moves the drive to step 0
    EXPECT_TRUE(autofocus.acceptsData(0));

    struct Case {
        const char* what;
        zv::IxData* data;
        bool taken;
    };
    const Case cases[] = {
        {"null", nullptr, false},
        {"not an image", new CountedData(3), false},
        {"image from before the move", stale, false},
        {"fresh image", scene.capture(2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool taken = autofocus.consumeData(c.data);
        EXPECT_EQ(taken, c.taken);
        if (!taken)
            delete c.data;
    }
    EXPECT_EQ(algorithm->offered(), 2); // the images only
    EXPECT_EQ(algorithm->measured().size(), 1u);
    EXPECT_EQ(CountedData::live(), 0);
    algorithm->cancelFocusing();
}

// Runs are started, cancelled and the algorithm swapped while frames flow and the camera's
// thread asks the autofocus whether it wants them.
TEST_F(FocusBench, CancelAndSwapWhileFramesFlow)
{
    std::vector<std::unique_ptr<SweepAlgorithm>> retired;
    ASSERT_TRUE(pipe->start());
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const int before = finished;
        ASSERT_TRUE(autofocus->startFocusing());
        bool cancelled = false;
        if (round % 3 != 2) {
            // Let a few frames through, then cancel.
            const int offered = algorithm->offered();
            ASSERT_TRUE(WaitFor([&] { return algorithm->offered() > offered + round % 4; }));
            cancelled = autofocus->cancelFocusing();
        }
        ASSERT_TRUE(WaitFor([&] { return finished > before; }));
        CxLength best;
        EXPECT_EQ(autofocus->focusPosition(best), !cancelled);
        if (!cancelled) {
            EXPECT_EQ(best.value, 6.5);
        }
        // Swap for a new algorithm; the old one stays alive until the pipe is stopped, since
        // the camera's thread may still be asking it.
        auto* next = new SweepAlgorithm(&scene);
        next->setController(&controller);
        ASSERT_TRUE(autofocus->setAlgorithm(next));
        retired.emplace_back(algorithm);
        algorithm = next;
    }
    ASSERT_TRUE(pipe->stop());
    // A capture in progress may still be asking a retired algorithm; it is over once a call
    // queued behind it in the camera's thread has run.
    std::atomic<bool> drained{false};
    QMetaObject::invokeMethod(
        source, [&] { drained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(WaitFor([&] { return drained.load(); }));
}

} // namespace

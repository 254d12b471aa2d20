#include "zvcore/tests/pipeline/autofocus/focusfakes.h"
#include "zvcore/tests/pipeline/pipelinefakes.h"

#include "logcapture.h"

#include "zvcore/pipeline/autofocus/autofocus.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QTimer>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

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

// Holds the thread that asks the algorithm whether it wants a frame, once armed, until
// released.
class AskGate
{
public:
    void arm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = true;
    }
    void hold()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_armed)
            return;
        m_armed = false;
        m_held = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    bool waitHeld()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_held; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_held = false;
    bool m_released = false;
};

// An idle algorithm that counts the questions it is asked, after the gate lets it answer.
class GatedAlgorithm : public zv::IxFocusAlgorithm
{
public:
    explicit GatedAlgorithm(AskGate* gate) : m_gate(gate) {}

    QString name() override { return QStringLiteral("Gated"); }
    QString description() override { return QString(); }
    bool hasSettingsWidget() override { return false; }
    QWidget* settingsWidget() override { return nullptr; }
    bool processImage(zv::CxImageData*) override { return false; }
    bool acceptsData(int) override
    {
        m_gate->hold();
        ++m_asked;
        return false;
    }
    bool isFocusing() override { return false; }
    void setController(zv::IxFocusController*) override {}
    void saveSettings(QSettings*) override {}
    void loadSettings(QSettings*) override {}
    void focusingCurve(QList<QPair<CxLength, double>>&) override {}
    void focusPosition(CxLength&) override {}
    bool startFocusing() override { return false; }
    void cancelFocusing() override {}

    int asked() const { return m_asked; }

private:
    AskGate* m_gate;
    std::atomic<int> m_asked{0};
};

// The scheduler state of a thread of this process: 'S' while it sleeps (waits for a lock).
char ThreadState(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const int name = text.lastIndexOf(')');
    return name >= 0 && name + 2 < text.size() ? text[name + 2] : 0;
}

// The owner replaces the algorithm while the camera's thread is inside it, asking whether it
// wants a frame, and deletes the old one as soon as setAlgorithm returns. Until then the
// camera's thread is held; it is let go once the owner's thread waits in setAlgorithm, or
// once the old algorithm is gone.
TEST(AutoFocus, ReplacedAlgorithmIsLeftBeforeItIsLetGo)
{
    SimScene scene{8, 8, CheckerStack(), 0.5};
    auto* source = new SimSource(&scene);
    auto* autofocus = new CxAutoFocus;
    CxPipe pipe;
    ASSERT_TRUE(pipe.setDataFeed(CxPipe::ePush));
    ASSERT_TRUE(pipe.insertAfter(source, nullptr));
    ASSERT_TRUE(pipe.insertAfter(autofocus, source));
    AskGate gate, open;
    auto old = std::make_unique<GatedAlgorithm>(&gate);
    auto* replacement = new GatedAlgorithm(&open);
    ASSERT_TRUE(autofocus->setAlgorithm(old.get()));
    ASSERT_TRUE(pipe.start());

    gate.arm();
    QMetaObject::invokeMethod(source, &SimSource::tick, Qt::QueuedConnection);
    ASSERT_TRUE(gate.waitHeld());

    std::atomic<pid_t> ownerTid{0};
    std::atomic<bool> replaced{false};
    std::thread owner([&] {
        ownerTid = pid_t(::syscall(SYS_gettid));
        replaced = autofocus->setAlgorithm(replacement);
    });
    ASSERT_TRUE(WaitFor([&] { return replaced || ThreadState(ownerTid) == 'S'; }));
    if (replaced)
        old.reset();
    gate.release();
    owner.join();
    EXPECT_TRUE(replaced);
    EXPECT_EQ(autofocus->algorithm(), replacement);
    old.reset();

    // The next frame's question goes to the replacement.
    QMetaObject::invokeMethod(source, &SimSource::tick, Qt::QueuedConnection);
    EXPECT_TRUE(WaitFor([&] { return replacement->asked() > 0; }));
    ASSERT_TRUE(pipe.stop());
    EXPECT_TRUE(pipe.destroyAllItems());
}

// Runs are started, cancelled and the algorithm swapped while frames flow and the camera's
// thread asks the autofocus whether it wants them.
TEST_F(FocusBench, CancelAndSwapWhileFramesFlow)
{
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
        // Swap for a new algorithm; the old one is its owner's again and goes at once, while
        // the camera's thread goes on asking.
        auto* next = new SweepAlgorithm(&scene);
        next->setController(&controller);
        ASSERT_TRUE(autofocus->setAlgorithm(next));
        delete algorithm;
        algorithm = next;
    }
    ASSERT_TRUE(pipe->stop());
}

} // namespace

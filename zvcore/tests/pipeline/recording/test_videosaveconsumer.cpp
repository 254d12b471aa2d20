#include "zvcore/tests/pipeline/pipelinefakes.h"
#include "zvcore/tests/pipeline/recording/savingfakes.h"

#include "logcapture.h"
#include "zvcore/tests/core/coretest.h"

#include "zvcore/pipeline/recording/videosaveconsumer.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <memory>

namespace {

using zv::CxPipe;
using zv::CxVideoSaveConsumer;
using zvtest::CountedData;
using zvtest::ErrorLine;
using zvtest::FakeFreeSpace;
using zvtest::SaverJournal;
using zvtest::SequenceSaver;
using zvtest::SingleImageSaver;
using zvtest::TestSource;
using zvtest::WaitFor;

constexpr std::int64_t kMiB = 1048576;

// A triggered source feeding a recording consumer in push feed; the test thread stops the pipe
// unless the consumer has it stopped. Notes the thread each pipe stop ran in.
struct Recording {
    Recording()
    {
        CountedData::live() = 0;
        EXPECT_TRUE(pipe->setDataFeed(CxPipe::ePush));
        EXPECT_TRUE(source->setDataTriggerType(zv::IxDataSource::eSoftwareTrigger));
        EXPECT_TRUE(pipe->insertAfter(source.get(), nullptr));
        EXPECT_TRUE(pipe->insertAfter(consumer.get(), source.get()));
        QObject::connect(pipe.get(), &CxPipe::stopped, [this] {
            stopThread = QThread::currentThread();
            ++stops;
        });
    }
    ~Recording()
    {
        if (!pipe->isStopped())
            pipe->stop();
        pipe.reset();
        EXPECT_TRUE(WaitFor([] { return CountedData::live() == 0; }));
    }

    // Saves a saver of its own; its journal is the recording's.
    SequenceSaver* useSaver()
    {
        auto* saver = new SequenceSaver(&journal);
        EXPECT_TRUE(consumer->setVideoSaver(saver));
        return saver;
    }
    // One frame, handled to the end: saved, refused or stopping the pipe.
    void frame(int savesBefore, int callsBefore)
    {
        source->triggerData();
        EXPECT_TRUE(WaitFor([&] {
            return journal.saves() > savesBefore ||
                   (FakeFreeSpace::calls() > callsBefore && pipe->state() == CxPipe::eStopped);
        }));
    }

    quiltest::LogCapture log;
    FakeFreeSpace space;
    SaverJournal journal;
    std::unique_ptr<TestSource> source = std::make_unique<TestSource>();
    std::unique_ptr<CxVideoSaveConsumer> consumer = std::make_unique<CxVideoSaveConsumer>();
    std::unique_ptr<CxPipe> pipe = std::make_unique<CxPipe>();
    QThread* stopThread = nullptr;
    int stops = 0;
};

TEST(VideoSaveConsumer, FreeSpaceAtOrBelowTheReserveStopsThePipeUnsaved)
{
    struct Case {
        const char* what;
        std::int64_t bytes;
        bool root;
        bool known;
        bool saved;
    };
    const Case cases[] = {
        {"other volume, 10 MiB", 10 * kMiB, false, true, false},
        {"other volume, 10 MiB + 1", 10 * kMiB + 1, false, true, true},
        {"other volume, empty", 0, false, true, false},
        {"other volume, 100 MiB", 100 * kMiB, false, true, true},
        {"root volume, 100 MiB", 100 * kMiB, true, true, false},
        {"root volume, 100 MiB + 1", 100 * kMiB + 1, true, true, true},
        {"root volume, 10 MiB + 1", 10 * kMiB + 1, true, true, false},
        {"room unknown", std::int64_t(1) << 40, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recording r;
        r.useSaver();
        FakeFreeSpace::set(c.bytes, c.root);
        FakeFreeSpace::known() = c.known;
        ASSERT_TRUE(r.pipe->start());
        r.frame(0, 0);
        EXPECT_EQ(FakeFreeSpace::lastFolder(), QStringLiteral("/recordings/take"));
        EXPECT_NE(FakeFreeSpace::lastThread(), QThread::currentThread());
        if (c.saved) {
            EXPECT_EQ(r.journal.indices(), std::vector<int>{0});
            EXPECT_TRUE(r.pipe->isStarted());
            EXPECT_EQ(r.journal.closes, 0);
            EXPECT_TRUE(r.pipe->stop());
        } else {
            EXPECT_EQ(r.journal.saves(), 0);
            // Stopped by a call queued to the pipe's thread, which is this one.
            EXPECT_EQ(r.stopThread, QThread::currentThread());
            EXPECT_TRUE(r.consumer->isStopped());
            EXPECT_TRUE(r.source->isStopped());
        }
        EXPECT_EQ(r.stops, 1);
        EXPECT_EQ(r.journal.opens, 1);
        EXPECT_EQ(r.journal.closes, 1);
        EXPECT_TRUE(WaitFor([] { return CountedData::live() == 0; }));
    }
}

TEST(VideoSaveConsumer, EachRecordingNumbersFromZeroAndARefusedFrameLeavesAGap)
{
    struct Take {
        int frames;
        std::vector<int> refused;
    };
    Recording r;
    SequenceSaver* saver = r.useSaver();
    std::vector<int> indices, frames;
    int sourceFrame = 0;
    for (const Take& take : {Take{3, {1}}, Take{2, {}}, Take{4, {0, 3}}}) {
        saver->refused = take.refused;
        ASSERT_TRUE(r.pipe->start());
        for (int i = 0; i < take.frames; ++i) {
            r.frame(r.journal.saves(), FakeFreeSpace::calls());
            indices.push_back(i);
            frames.push_back(sourceFrame++);
        }
        ASSERT_TRUE(r.pipe->stop());
        // Refused frames are deleted by the hand-over, saved ones by the consumer.
        EXPECT_TRUE(WaitFor([] { return CountedData::live() == 0; }));
    }
    EXPECT_EQ(r.journal.indices(), indices);
    EXPECT_EQ(r.journal.frames(), frames);
    EXPECT_EQ(r.journal.opens, 3);
    EXPECT_EQ(r.journal.closes, 3);
}

TEST(VideoSaveConsumer, StartFailsWithoutASequenceSaver)
{
    struct Case {
        const char* what;
        int saver; // 0 none, 1 single images, 2 sequence failing to open, 3 both kinds
        bool starts;
        QString error;
    };
    const Case cases[] = {
        {"no saver", 0, false, QStringLiteral("No saver.")},
        {"single images", 1, false,
         QStringLiteral("The saver 'zvtest::SingleImageSaver' is not capable to save a sequence.")},
        {"open fails", 2, false, QString()},
        {"both kinds", 3, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recording r;
        if (c.saver == 1) {
            ASSERT_TRUE(r.consumer->setVideoSaver(new SingleImageSaver(&r.journal)));
        } else if (c.saver >= 2) {
            SequenceSaver* saver = r.useSaver();
            saver->openResult = c.saver == 3;
            saver->formats.prepend({"Fake image (*.fim)", zv::CxDataFormat::eSingleImage});
        }
        EXPECT_EQ(r.pipe->start(), c.starts);
        const QStringList lines = r.log.lines();
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(lines.contains(ErrorLine(c.error))) << lines.join('\n').toStdString();
        }
        if (!c.starts) {
            EXPECT_TRUE(lines.contains(ErrorLine(
                QStringLiteral("Failed to initialize the pipe item 'zv::CxVideoSaveConsumer'."))))
                << lines.join('\n').toStdString();
            EXPECT_FALSE(r.consumer->isStarted());
            EXPECT_EQ(r.journal.opens, c.saver >= 2 ? 1 : 0);
        }
    }
}

TEST(VideoSaveConsumer, SaverIsReplacedOnlyWhileStoppedAndOwned)
{
    SaverJournal first, second, third;
    {
        Recording r;
        QPointer<SequenceSaver> a = new SequenceSaver(&first);
        auto* b = new SequenceSaver(&second);
        ASSERT_TRUE(r.consumer->setVideoSaver(a));
        EXPECT_TRUE(r.consumer->setVideoSaver(a)); // the same saver again stays alive
        EXPECT_FALSE(a.isNull());
        ASSERT_TRUE(r.pipe->start());
        EXPECT_FALSE(r.consumer->setVideoSaver(b));
        EXPECT_EQ(r.consumer->saver(), a.data());
        EXPECT_EQ(second.deleted, 0);
        ASSERT_TRUE(r.pipe->stop());
        EXPECT_TRUE(r.consumer->setVideoSaver(b));
        EXPECT_EQ(r.consumer->saver(), b);
        EXPECT_TRUE(a.isNull());
        EXPECT_EQ(first.deleted, 1);
        // A null saver is taken too, and the previous one deleted.
        EXPECT_TRUE(r.consumer->setVideoSaver(nullptr));
        EXPECT_EQ(second.deleted, 1);
        EXPECT_TRUE(r.consumer->setVideoSaver(new SequenceSaver(&third)));
    }
    EXPECT_EQ(third.deleted, 1);
}

// The consumer operation opened for the test.
class OpenVideoSaveConsumer : public CxVideoSaveConsumer
{
public:
    using CxVideoSaveConsumer::consumeData;
};

// A frame whose hand-over began before a stop may reach the consumer after the sequence was
// closed: it is refused without touching the saver or the pipe.
TEST(VideoSaveConsumer, FrameAfterTheCloseIsRefused)
{
    quiltest::LogCapture log;
    FakeFreeSpace space;
    SaverJournal journal;
    CountedData::live() = 0;
    TestSource source;
    OpenVideoSaveConsumer consumer;
    // Frames come only when triggered, so no start asks for one and only the late frame below
    // reaches the consumer (a frame asked for could be saved before a stop on a busy machine).
    ASSERT_TRUE(source.setDataTriggerType(zv::IxDataSource::eSoftwareTrigger));
    auto pipe = std::make_unique<CxPipe>();
    ASSERT_TRUE(pipe->insertAfter(&source, nullptr));
    ASSERT_TRUE(pipe->insertAfter(&consumer, &source));
    ASSERT_TRUE(consumer.setVideoSaver(new SequenceSaver(&journal)));
    int stops = 0;
    QObject::connect(pipe.get(), &CxPipe::stopped, [&] { ++stops; });

    struct Case {
        const char* what;
        std::int64_t bytes;
    };
    for (const Case& c : {Case{"room enough", std::int64_t(1) << 40}, Case{"room low", 0}}) {
        SCOPED_TRACE(c.what);
        FakeFreeSpace::set(c.bytes, false);
        ASSERT_TRUE(pipe->start());
        ASSERT_TRUE(pipe->stop());
        QCoreApplication::processEvents();
        const int calls = FakeFreeSpace::calls();
        auto* late = new CountedData(7);
        if (consumer.consumeData(late))
            ADD_FAILURE() << "a frame was saved into the closed sequence";
        else
            delete late;
        // Nothing queued a stop: a restarted pipe keeps running.
        ASSERT_TRUE(pipe->start());
        QCoreApplication::processEvents();
        EXPECT_TRUE(pipe->isStarted());
        ASSERT_TRUE(pipe->stop());
        EXPECT_EQ(FakeFreeSpace::calls(), calls);
    }
    EXPECT_EQ(journal.saves(), 0);
    EXPECT_EQ(stops, 4);
    pipe.reset();
}

// Frames arrive from a timer while the room runs out: the pipe stops once, the sequence is
// closed once per take, and no frame is saved after the stop.
TEST(VideoSaveConsumer, LowSpaceStopsARunningRecording)
{
    Recording r;
    r.useSaver();
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, r.source.get(), &TestSource::triggerData);
    timer.start();
    for (int take = 1; take <= 10; ++take) {
        SCOPED_TRACE(take);
        FakeFreeSpace::set(std::int64_t(1) << 40, false);
        const int before = r.journal.saves();
        ASSERT_TRUE(r.pipe->start());
        ASSERT_TRUE(WaitFor([&] { return r.journal.saves() >= before + 10; }));
        FakeFreeSpace::set(5 * kMiB, false);
        ASSERT_TRUE(WaitFor([&] { return r.pipe->state() == CxPipe::eStopped; }));
        EXPECT_EQ(r.stops, take);
        EXPECT_EQ(r.journal.closes, take);
        // Stops queued by frames that met the low room before the stop are carried out (and
        // refused) before the next take.
        QCoreApplication::processEvents();
        const int after = r.journal.saves();
        // Frames triggered now meet a stopped consumer: a call queued behind them in the
        // consumer's thread marks when they have been handled.
        for (int i = 0; i < 3; ++i)
            r.source->triggerData();
        std::atomic<bool> handled{false};
        QMetaObject::invokeMethod(
            r.consumer.get(), [&] { handled = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(WaitFor([&] { return handled.load(); }));
        EXPECT_EQ(r.journal.saves(), after);
        EXPECT_EQ(r.stopThread, QThread::currentThread());
    }
    timer.stop();
    EXPECT_EQ(r.journal.savesWhileClosed, 0);
    // Every take numbered its frames from 0 without a hole.
    const std::vector<int> indices = r.journal.indices();
    int expected = 0;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] == 0)
            expected = 0;
        EXPECT_EQ(indices[i], expected++) << i;
    }
}

} // namespace

/*
 * Tests the static image source and the video source, each driven through a SourcePipe of source,
 * consumer and recording eater in push or pull feed. Snapped supplies a small known frame for the
 * static source, and MemorySequenceLoader supplies ten-frame sequences for the video source. The
 * static-source tests check titles, that a file name and a held image exclude each other, and when
 * images are published in each feed. The video-source tests check behaviour without a loader,
 * titles taken from the loader, the push timer interval derived from the frame rate, frames chosen
 * by request and how they wrap, push looping after a request past the end, and that the loader
 * serves one thread at a time.
 */
#include "zvcore/tests/pipeline/iofakes.h"
#include "zvcore/tests/pipeline/pipelinefakes.h"

#include "logcapture.h"
#include "zvcore/tests/core/coretest.h"

#include "zvcore/core/data/dirimagesequenceloader.h"
#include "zvcore/pipeline/sources/staticimagesource.h"
#include "zvcore/pipeline/sources/videosource.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <climits>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace {

using zv::CxPipe;
using zv::CxStaticImageSource;
using zv::CxVideoSource;
using zvtest::ErrorLine;
using zvtest::MakeFrame;
using zvtest::MemorySequenceLoader;
using zvtest::RecordingEater;
using zvtest::WaitFor;

// Builds a 4x2 single-channel 8-bit frame with pixel x + 10*y and stamps the given frame number;
// the caller owns it until a source takes it.
zv::CxImageData* Snapped(int frameNo)
{
    zv::CxImageData* image =
        MakeFrame(4, 2, 1, zv::eUInt8, 8, [](int x, int y, int) { return x + 10 * y; });
    image->setFrameNo(frameNo);
    return image;
}

// source -> consumer with a recording eater; the pipe owns the items.
struct SourcePipe {
    // The source comes first and the consumer after it; destroyAllItems in the destructor deletes
    // both.
    SourcePipe(zv::IxDataSource* source, CxPipe::ExDataFeed feed) : source(source)
    {
        consumer = new zv::CxDataConsumer(&eater);
        EXPECT_TRUE(pipe.setDataFeed(feed));
        EXPECT_TRUE(pipe.insertAfter(source, nullptr));
        EXPECT_TRUE(pipe.insertAfter(consumer, source));
    }
    ~SourcePipe()
    {
        // Stops a started pipe first, so its items are destroyed stopped.
        if (pipe.isStarted())
            pipe.stop();
        pipe.destroyAllItems();
    }

    // Declared before pipe so it is destroyed after it, since the consumer keeps a pointer to it.
    RecordingEater eater;
    CxPipe pipe;
    zv::IxDataSource* source;
    zv::CxDataConsumer* consumer;
};

TEST(StaticImageSource, Titles)
{
    struct Case {
        const char* name;
        std::function<CxStaticImageSource*()> make;
        QString title;
    };
    const std::vector<Case> cases = {
        {"empty", [] { return new CxStaticImageSource(); }, "No image"},
        {"snapped", [] { return new CxStaticImageSource(Snapped(0)); }, "Snapped image*"},
        {"file", [] { return new CxStaticImageSource(QStringLiteral("C:/data/img.tif")); },
         "img.tif"},
        {"snapped and saved",
         [] {
             auto* source = new CxStaticImageSource(Snapped(0));
             source->setFilename(QStringLiteral("/tmp/shots/snap 1.png"));
             return source;
         },
         "snap 1.png"},
        {"snapped, taken back",
         [] {
             auto* source = new CxStaticImageSource(Snapped(0));
             // takeData hands the held image back to the caller, which deletes it; the title then
             // falls back to "No image".
             delete source->takeData();
             return source;
         },
         "No image"},
        {"snapped, cleared",
         [] {
             auto* source = new CxStaticImageSource(Snapped(0));
             source->clear();
             return source;
         },
         "No image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CxStaticImageSource> source(c.make());
        EXPECT_EQ(source->title(), c.title);
    }
}

TEST(StaticImageSource, FileNameAndHeldImageExcludeEachOther)
{
    // A started file source keeps its name; one with a held image records any.
    struct Case {
        bool held;
        bool started;
        bool accepted;
        QString name;
    };
    const QString before = QStringLiteral("/nowhere/a.png");
    const QString after = QStringLiteral("/nowhere/b.png");
    // Traced: a started file source refuses the new name and keeps the old one; a stopped one
    // takes it; a source holding an image takes it whether or not it is started.
    for (const Case& c : {Case{false, true, false, before}, Case{false, false, true, after},
                          Case{true, true, true, after}, Case{true, false, true, after}}) {
        SCOPED_TRACE(testing::Message() << "held " << c.held << " started " << c.started);
        auto* source =
            c.held ? new CxStaticImageSource(Snapped(0)) : new CxStaticImageSource(before);
        if (c.held)
            source->setFilename(before);
        // Pull feed: nothing is read at the start.
        SourcePipe chain(source, CxPipe::ePull);
        if (c.started) {
            ASSERT_TRUE(chain.pipe.start());
        }
        EXPECT_EQ(source->setFilename(after), c.accepted);
        EXPECT_EQ(source->filename(), c.name);
    }

    // A source without a file name takes one image, refuses a second while it holds one, and gives
    // null once the image has been taken back; a named source refuses any image.
    CxStaticImageSource empty;
    zv::CxImageData* image = Snapped(0);
    EXPECT_TRUE(empty.setImageData(image));
    zv::CxImageData* second = Snapped(1);
    EXPECT_FALSE(empty.setImageData(second));
    // A refused image is not taken over, so the test deletes it.
    delete second;
    EXPECT_EQ(empty.takeData(), image);
    delete image;
    EXPECT_EQ(empty.takeData(), nullptr);
    CxStaticImageSource named(before);
    zv::CxImageData* third = Snapped(0);
    EXPECT_FALSE(named.setImageData(third));
    delete third;
}

TEST(StaticImageSource, HeldImagePublishedAtStartInPushAndPerRequestInPull)
{
    // In push feed the source publishes at the pipe's start, in pull feed the pipe's start
    // asks for the first image.
    struct Case {
        CxPipe::ExDataFeed feed;
        int requests;
        int atStart;
    };
    // Push answers 2 requests made through onRequestData and pull answers 3 made by the eater,
    // each after the single image published by the start.
    for (const Case& c : {Case{CxPipe::ePush, 2, 1}, Case{CxPipe::ePull, 3, 1}}) {
        SCOPED_TRACE(c.feed);
        auto* source = new CxStaticImageSource(Snapped(4));
        SourcePipe chain(source, c.feed);
        ASSERT_TRUE(chain.pipe.start());
        ASSERT_TRUE(WaitFor([&] { return chain.eater.count() == c.atStart; }));
        for (int i = 1; i <= c.requests; ++i) {
            // In push feed the consumer does not ask; a listener does.
            if (c.feed == CxPipe::ePull)
                chain.eater.requestData();
            else
                QMetaObject::invokeMethod(source, "onRequestData", Qt::QueuedConnection);
            ASSERT_TRUE(WaitFor([&] { return chain.eater.count() == c.atStart + i; }));
        }
        for (const zvtest::Received& r : chain.eater.received()) {
            EXPECT_EQ(r.frameNo, 4);
            ASSERT_EQ(r.width, 4);
        }
        // Each publication is a clone: the source still holds its image.
        EXPECT_EQ(source->title(), QStringLiteral("Snapped image*"));
        zv::IxDataInfo* info = nullptr;
        // The info is allocated for the caller, which deletes it.
        ASSERT_TRUE(source->currentOutputDataInfo(info, nullptr));
        EXPECT_EQ(static_cast<zv::CxImageDataInfo*>(info)->imageInfo.width, 4);
        delete info;
    }
}

TEST(VideoSource, WithoutLoader)
{
    CxVideoSource source;
    EXPECT_EQ(source.framesCount(), 0);
    EXPECT_EQ(source.frameText(3), QString());
    EXPECT_TRUE(source.index().isEmpty());
    EXPECT_EQ(source.title(), QStringLiteral("Unknown video"));
    // Seeds info with a non-null value, the source's own address, so the check below shows that
    // the failing call set it to null.
    zv::IxDataInfo* info = reinterpret_cast<zv::IxDataInfo*>(&source);
    EXPECT_FALSE(source.currentOutputDataInfo(info, nullptr));
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(source.sourceType(), zv::IxDataSource::eVideo);
    EXPECT_EQ(source.dataTriggerType(), zv::IxDataSource::eSoftwareTrigger);
}

// A folder played through the folder loader, chosen by its path or by one of its files, is
// titled with the folder's name.
TEST(VideoSource, FolderIsTitledWithItsName)
{
    const struct {
        const char* name;
        std::function<void(zv::CxDirImageSequenceLoader&)> choose;
    } cases[] = {
        {"path", [](zv::CxDirImageSequenceLoader& loader) { loader.setPath("/data/seq/frames"); }},
        {"file",
         [](zv::CxDirImageSequenceLoader& loader) {
             loader.setInputFile("/data/seq/frames/f0.png");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* loader = new zv::CxDirImageSequenceLoader;
        c.choose(*loader);
        // Both ways of choosing give the folder with a trailing '/', and the title is the folder's
        // last name.
        ASSERT_EQ(loader->inputFile(), QStringLiteral("/data/seq/frames/"));
        CxVideoSource source;
        ASSERT_TRUE(source.setLoader(loader));
        EXPECT_EQ(source.title(), QStringLiteral("frames"));
    }
}

TEST(VideoSource, LoaderQueries)
{
    struct Case {
        QString input;
        QString title;
    };
    // The folder loader gives its folder with a trailing '/'.
    for (const Case& c : {Case{"/data/seq/frames/", "frames"}, Case{"", "Unknown video"},
                          Case{"/data/run.avi", "run.avi"}}) {
        CxVideoSource source;
        ASSERT_TRUE(source.setLoader(new MemorySequenceLoader(10, 25, c.input)));
        EXPECT_EQ(source.title(), c.title);
        EXPECT_EQ(source.framesCount(), 10);
        EXPECT_EQ(source.frameText(3), QStringLiteral("frame 3"));
        EXPECT_EQ(source.index().size(), 2);
        zv::IxDataInfo* info = nullptr;
        ASSERT_TRUE(source.currentOutputDataInfo(info, nullptr));
        std::unique_ptr<zv::IxDataInfo> owned(info);
        EXPECT_EQ(static_cast<zv::CxImageDataInfo*>(info)->imageInfo.width, 4);
        EXPECT_EQ(static_cast<zv::CxImageDataInfo*>(info)->imageInfo.height, 2);
    }
}

// Reads the push timer in its own thread.
void ReadTimer(CxVideoSource* source, int& interval, bool& active)
{
    // The blocking queued call runs the lambda in the timer's thread and waits for it, so the
    // reads do not race the timer; as in Qt generally, calling this from the timer's own thread
    // would deadlock.
    auto* timer = source->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    QMetaObject::invokeMethod(
        timer,
        [&] {
            interval = timer->interval();
            active = timer->isActive();
        },
        Qt::BlockingQueuedConnection);
}

TEST(VideoSource, PushTimerFollowsTheLoadedRate)
{
    struct Case {
        double fps;
        int interval;
    };
    // Tiny rates, as a sequence file may give, run the timer at its longest interval; 5e-7 fps
    // still fits (2e9 ms).
    const double kTiniest = std::numeric_limits<double>::denorm_min();
    // Traced: 25 fps gives 1000/25 = 40 ms, 3 fps gives 333 ms, and 0 or negative rates give 1000
    // ms; 1000/5e-7 = 2e9 fits in an int, while 1000/4.6e-7 ≈ 2.17e9 exceeds INT_MAX and is capped
    // there.
    for (const Case& c :
         {Case{25, 40}, Case{0, 1000}, Case{3, 333}, Case{-2, 1000}, Case{5e-7, 2000000000},
          Case{4.6e-7, INT_MAX}, Case{1e-7, INT_MAX}, Case{kTiniest, INT_MAX}}) {
        SCOPED_TRACE(c.fps);
        auto* source = new CxVideoSource;
        ASSERT_TRUE(source->setLoader(new MemorySequenceLoader(10, c.fps)));
        SourcePipe chain(source, CxPipe::ePush);
        chain.eater.hungry = false;
        ASSERT_TRUE(chain.pipe.start());
        int interval = -1;
        bool active = false;
        ReadTimer(source, interval, active);
        EXPECT_EQ(interval, c.interval);
        EXPECT_TRUE(active);
        // The loader is kept while started.
        auto* other = new MemorySequenceLoader(3, 1);
        // The refused loader stays with the caller, which deletes it.
        EXPECT_FALSE(source->setLoader(other));
        delete other;
        ASSERT_TRUE(chain.pipe.stop());
        ReadTimer(source, interval, active);
        EXPECT_FALSE(active);
    }
}

TEST(VideoSource, RequestedFramesAndTheNextFrame)
{
    auto* source = new CxVideoSource;
    ASSERT_TRUE(source->setLoader(new MemorySequenceLoader(10, 25)));
    SourcePipe chain(source, CxPipe::ePull);
    // The consumer does not ask for the next frame by itself, so each frame below answers one
    // explicit request.
    chain.consumer->setEmitRequestDataInPullMode(false);
    ASSERT_TRUE(chain.pipe.start());

    // A frame number asks for that frame; kNext is a plain request for the next one. A number
    // outside the sequence gives no frame, and the next one wraps to the first.
    constexpr int kNext = std::numeric_limits<int>::min();
    struct Step {
        std::vector<int> requests;
        int eaten;
    };
    // Traced: after 9 the next wraps to 0; an out-of-range request (12, -3 or 10) gives nothing
    // and sets the next frame back to 0, then requests continue 1, 8, 9, 0, 1.
    const std::vector<Step> steps = {
        {{kNext}, 0}, {{kNext}, 1},     {{5}, 5},         {{kNext}, 6},     {{9}, 9},
        {{kNext}, 0}, {{12, kNext}, 0}, {{-3, kNext}, 0}, {{10, kNext}, 0}, {{kNext}, 1},
        {{8}, 8},     {{kNext}, 9},     {{kNext}, 0},     {{kNext}, 1},
    };
    quiltest::LogCapture log;
    int eaten = 0;
    for (const Step& step : steps) {
        for (int n : step.requests) {
            if (n == kNext)
                chain.consumer->emitRequestData();
            else
                chain.consumer->emitRequestDataNo(n);
        }
        // Each step expects exactly one more frame, because an out-of-range request delivers none.
        ++eaten;
        ASSERT_TRUE(WaitFor([&] { return chain.eater.count() == eaten; }, 3000))
            << "after requests ending in " << step.requests.back();
        EXPECT_EQ(chain.eater.frames().back(), step.eaten);
    }
    // One error for each of the three out-of-range requests.
    EXPECT_EQ(log.lines().count(ErrorLine("A null data passed.")), 3);

    // Every start begins at the first frame (the next one was 2).
    ASSERT_TRUE(chain.pipe.stop());
    ASSERT_TRUE(chain.pipe.start());
    chain.consumer->emitRequestData();
    ASSERT_TRUE(WaitFor([&] { return chain.eater.count() == eaten + 1; }, 3000));
    EXPECT_EQ(chain.eater.frames().back(), 0);
}

TEST(VideoSource, PushFeedLoopsAndRecoversFromARequestPastTheEnd)
{
    auto* source = new CxVideoSource;
    ASSERT_TRUE(source->setLoader(new MemorySequenceLoader(10, 500)));
    zvtest::Listener listener;
    // The listener's signals become the source's request inputs, so emitting requestFrameNo
    // reaches the source even in push feed.
    ASSERT_TRUE(source->connectDataRequestor(&listener, SIGNAL(requestData()),
                                             SIGNAL(requestFrameNo(int))));
    SourcePipe chain(source, CxPipe::ePush);
    ASSERT_TRUE(chain.pipe.start());
    ASSERT_TRUE(WaitFor([&] { return chain.eater.count() >= 12; }));
    // Frames come in order and loop (a busy consumer takes the newest and may skip some).
    EXPECT_TRUE(zvtest::MovesOnRoundTheLoop(chain.eater.received(), 10));

    quiltest::LogCapture log;
    // 12 is past the end of the ten frames, so the source logs a null-data error, and the check
    // after it expects the timer to keep delivering frames anyway.
    emit listener.requestFrameNo(12);
    ASSERT_TRUE(WaitFor([&] { return log.lines().contains(ErrorLine("A null data passed.")); }));
    const int before = chain.eater.count();
    EXPECT_TRUE(WaitFor([&] { return chain.eater.count() >= before + 5; }, 5000));
    chain.pipe.stop();
    EXPECT_TRUE(source->disconnectDataRequestor(&listener, SIGNAL(requestData()),
                                                SIGNAL(requestFrameNo(int))));
}

// While the source's thread reads a frame, the viewer's questions wait for the loader.
TEST(VideoSource, LoaderServesOneThreadAtATime)
{
    struct Case {
        const char* name;
        std::function<void(CxVideoSource*)> ask;
    };
    const std::vector<Case> cases = {
        {"frameText", [](CxVideoSource* s) { (void)s->frameText(1); }},
        {"index", [](CxVideoSource* s) { (void)s->index(); }},
        {"currentOutputDataInfo",
         [](CxVideoSource* s) {
             zv::IxDataInfo* info = nullptr;
             s->currentOutputDataInfo(info, nullptr);
             delete info;
         }},
        {"framesCount", [](CxVideoSource* s) { (void)s->framesCount(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* source = new CxVideoSource;
        auto* loader = new MemorySequenceLoader(10, 25);
        ASSERT_TRUE(source->setLoader(loader));
        SourcePipe chain(source, CxPipe::ePull);
        chain.consumer->setEmitRequestDataInPullMode(false);
        ASSERT_TRUE(chain.pipe.start());
        // The loader's next frame read blocks inside the loader until release, and entered is
        // acquired first, so the source's thread is mid-read before the viewer thread asks.
        loader->blockNextData = true;
        chain.consumer->emitRequestDataNo(2);
        loader->entered.acquire();
        std::thread viewer([&] { c.ask(source); });
        // Bounded: the call must not get inside while the frame is read.
        EXPECT_FALSE(WaitFor([&] { return loader->overlaps > 0; }, 300));
        loader->release.release();
        // Joined after the release, since the viewer's call can only finish once the read has let
        // go of the loader.
        viewer.join();
        EXPECT_EQ(loader->overlaps, 0);
        // The held request for frame 2 is still delivered once released.
        ASSERT_TRUE(WaitFor([&] { return chain.eater.count() == 1; }));
    }
}

} // namespace

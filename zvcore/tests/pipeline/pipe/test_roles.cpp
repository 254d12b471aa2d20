/*
 * Tests the roles of pipe items: what sources produce, what consumers and eaters accept or
 * request, what processors describe, and how frames are handed over or dropped between them. Most
 * tests build a Chain, start its CxPipe, feed frames through the TestSource, and pump the event
 * loop with WaitFor until counters or frame logs reach the expected values. Every frame is a
 * CountedData whose shared live counter must fall back to zero once the pipe is gone, so any frame
 * the pipeline leaks fails the test. FakeClock fixes frame arrival times for the rate tests.
 */
#include "zvcore/tests/pipeline/pipelinefakes.h"

#include "logcapture.h"
#include "zvcore/tests/core/coretest.h"

#include "zvcore/core/metadata/imagemetadata.h"
#include "zvcore/pipeline/pipe/metadatacapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using zv::CxPipe;
using zv::IxDataSource;
using zvtest::CountedData;
using zvtest::ErrorLine;
using zvtest::FakeClock;
using zvtest::Listener;
using zvtest::TestConsumer;
using zvtest::TestEater;
using zvtest::TestProcessor;
using zvtest::TestSource;
using zvtest::WaitFor;

// source -> [processor ->] consumer, the items owned here and destroyed after the pipe.
struct Chain {
    // Sets the data feed first and then inserts the items in chain order, each after the one
    // before it. Each step is an EXPECT, so a failed insert is reported without stopping the test.
    // Only the processor receives processorFlags.
    explicit Chain(bool withProcessor, zv::IxPipeItem::ExFlags processorFlags = {},
                   CxPipe::ExDataFeed feed = CxPipe::ePush)
    {
        // Resets the process-wide count so that the destructor's check covers only frames made
        // while this chain exists.
        CountedData::live() = 0;
        source = std::make_unique<TestSource>();
        consumer = std::make_unique<TestConsumer>(&eater);
        EXPECT_TRUE(pipe->setDataFeed(feed));
        EXPECT_TRUE(pipe->insertAfter(source.get(), nullptr));
        if (withProcessor) {
            processor = std::make_unique<TestProcessor>(processorFlags);
            EXPECT_TRUE(pipe->insertAfter(processor.get(), source.get()));
            EXPECT_TRUE(pipe->insertAfter(consumer.get(), processor.get()));
        } else {
            EXPECT_TRUE(pipe->insertAfter(consumer.get(), source.get()));
        }
    }
    // Stops the pipe and destroys it while the items still exist. Only then are the remaining
    // members destroyed in reverse order: consumer, processor, source and finally the eater.
    ~Chain()
    {
        if (pipe->isStarted())
            pipe->stop();
        pipe.reset();
        // Waits rather than checks once, because frames still in flight are deleted while the
        // event loop runs.
        EXPECT_TRUE(WaitFor([] { return CountedData::live() == 0; }));
    }

    // Declared first so it outlives the consumer, which holds a pointer to it.
    TestEater eater;
    std::unique_ptr<TestSource> source;
    std::unique_ptr<TestProcessor> processor;
    std::unique_ptr<TestConsumer> consumer;
    // The explicit reset in the destructor takes the pipe down before the items, although it is
    // declared last.
    std::unique_ptr<CxPipe> pipe = std::make_unique<CxPipe>();
};

// With eRequest the three triggers produce nothing; with eSoftwareTrigger each one produces a
// frame. Either way, changing the trigger type is refused once the pipe has started.
TEST(DataSource, TriggerProducesOnlyWithTriggerTypeOne)
{
    struct Case {
        IxDataSource::ExDataTriggerType type;
        int produced;
    };
    for (const Case& c :
         {Case{IxDataSource::eRequest, 0}, Case{IxDataSource::eSoftwareTrigger, 3}}) {
        Chain chain(false);
        ASSERT_TRUE(chain.source->setDataTriggerType(c.type));
        ASSERT_TRUE(chain.pipe->start());
        for (int i = 0; i < 3; ++i)
            chain.source->triggerData();
        EXPECT_EQ(chain.source->produced, c.produced);
        // Refused while started.
        const IxDataSource::ExDataTriggerType other = c.type == IxDataSource::eRequest
                                                          ? IxDataSource::eSoftwareTrigger
                                                          : IxDataSource::eRequest;
        EXPECT_FALSE(chain.source->setDataTriggerType(other));
        EXPECT_EQ(chain.source->dataTriggerType(), c.type);
    }
}

// Connecting the same requestor twice succeeds. A null requestor, a null request signal, or
// disconnecting an object never connected is refused.
TEST(DataSource, RequestorIsConnectedOnce)
{
    TestSource source;
    Listener listener, stranger;
    EXPECT_TRUE(
        source.connectDataRequestor(&listener, SIGNAL(requestData()), SIGNAL(requestFrameNo(int))));
    EXPECT_TRUE(
        source.connectDataRequestor(&listener, SIGNAL(requestData()), SIGNAL(requestFrameNo(int))));
    EXPECT_TRUE(source.isRequestorConnected(&listener));
    EXPECT_FALSE(source.connectDataRequestor(nullptr, SIGNAL(requestData()), nullptr));
    EXPECT_FALSE(source.connectDataRequestor(&stranger, nullptr, nullptr));
    EXPECT_FALSE(source.disconnectDataRequestor(&stranger, SIGNAL(requestData()), nullptr));
    EXPECT_FALSE(source.isRequestorConnected(&stranger));
    EXPECT_FALSE(source.isRequestorConnected(nullptr));

    emit listener.requestData();
    emit listener.requestFrameNo(5); // reaches onRequestData through onRequestFrameNo
    ASSERT_TRUE(WaitFor([&] { return source.requests == 2; }));

    EXPECT_TRUE(source.disconnectDataRequestor(&listener, SIGNAL(requestData()),
                                               SIGNAL(requestFrameNo(int))));
    // The emit below must not reach onRequestData; the marker then proves it was dropped and not
    // just still queued.
    EXPECT_FALSE(source.isRequestorConnected(&listener));
    emit listener.requestData();
    // A request sent after the disconnection would be handled before this queued marker.
    std::atomic<bool> marker{false};
    QMetaObject::invokeMethod(
        &source, [&] { marker = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(WaitFor([&] { return marker.load(); }));
    EXPECT_EQ(source.requests, 2);
}

TEST(DataSource, SourceDeletesWhatItIsGivenAndCapturesMetadata)
{
    // Every capture call yields two metadata items, so the expected totals count in pairs.
    class TwoItems : public zv::IxMetadataCapture
    {
    public:
        using zv::IxMetadataCapture::IxMetadataCapture;
        QList<zv::IxMetadataItem*> capture(const zv::IxData*) override
        {
            return {new zv::CxCommonImageMetadata, new zv::CxCommonImageMetadata};
        }
    };
    TestSource source;
    TwoItems on(&source), off(&source), second(&source);
    off.setEnabled(false);
    EXPECT_TRUE(on.enabled());
    EXPECT_EQ(on.source(), &source);
    source.addMetadataCapture(&on);
    source.addMetadataCapture(&off);
    source.addMetadataCapture(&second);
    EXPECT_EQ(source.metadataCapture(), (QList<zv::IxMetadataCapture*>{&on, &off, &second}));

    CountedData data(1);
    zv::CxMetadata metadata;
    // A null metadata target or null data captures nothing.
    source.captureMetadata(nullptr, &data);
    source.captureMetadata(&metadata, nullptr);
    EXPECT_TRUE(metadata.isEmpty());
    source.captureMetadata(&metadata, &data);
    // Three captures are registered and one is disabled, so the two enabled ones contribute 2 × 2
    // = 4 items.
    EXPECT_EQ(metadata.metadata().size(), 4);
    EXPECT_FALSE(source.captureMetadataEnabled());
}

// The eater refuses the frame, so the consumer must delete it itself; the live count reaching zero
// shows that it did.
TEST(DataConsumer, RefusedFrameIsDeletedAndPushFeedRequestsNothing)
{
    Chain chain(false);
    chain.eater.accept = false;
    std::atomic<int> frameRequests{0};
    QObject::connect(
        chain.consumer.get(), &zv::IxDataConsumer::requestFrameNo, chain.consumer.get(),
        [&](int) { ++frameRequests; }, Qt::DirectConnection);
    ASSERT_TRUE(chain.pipe->start());
    ASSERT_TRUE(chain.source->add(1));
    ASSERT_TRUE(WaitFor([&] { return chain.eater.eaten.size() == 1; }));
    EXPECT_TRUE(WaitFor([] { return CountedData::live() == 0; }));
    // In push feed the consumer forwards no frame request. After stopping and switching to pull,
    // the same call emits requestFrameNo once.
    chain.consumer->emitRequestDataNo(3);
    EXPECT_EQ(frameRequests, 0);

    // The pipe is stopped before the feed changes, and that stop must succeed.
    ASSERT_TRUE(chain.pipe->stop());
    ASSERT_TRUE(chain.pipe->setDataFeed(CxPipe::ePull));
    chain.consumer->emitRequestDataNo(3);
    EXPECT_EQ(frameRequests, 1);
}

// An eater handed to a consumer asks for data through that consumer's requestData signal. An eater
// with no consumer asks into nothing.
TEST(DataConsumer, EaterAsksThroughItsConsumer)
{
    TestEater eater;
    zv::CxDataConsumer consumer(&eater);
    std::atomic<int> requests{0};
    QObject::connect(
        &consumer, &zv::IxDataConsumer::requestData, &consumer, [&] { ++requests; },
        Qt::DirectConnection);
    eater.requestData();
    EXPECT_EQ(requests, 1);
    TestEater loose;
    loose.requestData(); // no consumer: nothing happens
    EXPECT_EQ(consumer.emitRequestDataInPullMode(), true);
}

// The processor's output info is a clone of its predecessor's, the source's CxImageDataInfo. The
// caller owns what is returned.
TEST(DataProcessor, DescriptionsComeFromThePrecedessor)
{
    Chain chain(true);
    zv::IxDataInfo* info = nullptr;
    zv::CxMetadata metadata;
    ASSERT_TRUE(chain.processor->currentOutputDataInfo(info, &metadata));
    std::unique_ptr<zv::IxDataInfo> owned(info);
    EXPECT_NE(dynamic_cast<zv::CxImageDataInfo*>(info), nullptr);
    ASSERT_TRUE(chain.consumer->currentInputDataInfo(info, &metadata));
    delete info;
    // A consumer has no output, and a processor without a predecessor has nothing to clone; both
    // fail and leave info null.
    EXPECT_FALSE(chain.consumer->currentOutputDataInfo(info, &metadata));
    EXPECT_EQ(info, nullptr);

    TestProcessor alone;
    EXPECT_FALSE(alone.currentOutputDataInfo(info, &metadata));
    EXPECT_EQ(info, nullptr);
}

TEST(HandOver, GoneFrameIsReportedAndTakeLatestTakesTheNewest)
{
    struct Case {
        const char* name;
        bool takeLatest;
        std::vector<int> received;
        QStringList errors;
    };
    const std::vector<Case> cases = {
        // Announcements 1 and 2 wait; frame 2 evicted frame 1.
        {"announced frame", false, {2}, {ErrorLine("No data for frameNo 1.")}},
        // The first announcement takes frame 2. Frame 1 left the pending set when frame 2
        // evicted it, so frame 2 was announced too and finds nothing.
        {"latest frame", true, {2}, {ErrorLine("No data for frameNo 2.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the "latest frame" case sets eTakeLatestFrame on the processor.
        Chain chain(true,
                    c.takeLatest ? zv::IxPipeItem::eTakeLatestFrame : zv::IxPipeItem::ExFlags());
        ASSERT_TRUE(chain.pipe->start());
        quiltest::LogCapture log;
        {
            // The processor's thread is held until this block ends, so both announcements queue up
            // before either is handled.
            zvtest::ThreadBlock block(chain.processor.get());
            ASSERT_TRUE(chain.source->add(1));
            ASSERT_TRUE(chain.source->add(2));
        }
        // Both announcements are handled, but only one frame reaches the eater, because frame 1
        // was evicted.
        ASSERT_TRUE(WaitFor([&] { return chain.processor->handled == 2; }));
        ASSERT_TRUE(WaitFor([&] { return chain.eater.eaten.size() == 1; }));
        EXPECT_EQ(chain.processor->processed.frames(), c.received);
        EXPECT_EQ(chain.eater.eaten.frames(), c.received);
        EXPECT_EQ(log.lines(), c.errors);
    }
}

// Frames arrive at the given times; the item's maximum of 10 fps is set before the frame of
// index maxFrom (before it the maximum is off).
struct DropCase {
    const char* name;
    bool processor;
    std::vector<std::int64_t> times;
    // Index of the frame before which the 10 fps maximum is set. A value past the end, such as 100
    // with 30 frames, leaves the maximum off throughout.
    std::size_t maxFrom;
    std::vector<int> kept;
};

// Arrival times 0, 20, 40, … ms, that is 50 fps.
std::vector<std::int64_t> EveryTwentyMsec(int count)
{
    std::vector<std::int64_t> times;
    for (int i = 0; i < count; ++i)
        times.push_back(20 * i);
    return times;
}

TEST(FrameDrops, PushFeedDropsWhatTheRateRuleSays)
{
    // At 50 fps arriving, 10 fps allowed: counting a frame first stays at 10 fps again five
    // frames (100 ms) after the last one kept, within the 2 s window too (2100 ms after 0:
    // 20 intervals over 2000 ms).
    const std::vector<int> everyFifth = {0, 5, 10, 15, 20, 25, 30, 35, 40, 45};
    // All frames 0 to 29, the expectation when no maximum is ever set.
    std::vector<int> all(30);
    for (int i = 0; i < 30; ++i)
        all[i] = i;
    const std::vector<DropCase> cases = {
        {"processor", true, EveryTwentyMsec(50), 0, everyFifth},
        {"consumer", false, EveryTwentyMsec(50), 0, everyFifth},
        {"processor without maximum", true, EveryTwentyMsec(30), 100, all},
        // 0, 10, 20 kept while off; 200: 3 intervals over 200 ms = 15 fps, down from 100,
        // kept; 220: 18.2 fps, up from 15, dropped.
        {"falling rate keeps", true, {0, 10, 20, 200, 220}, 3, {0, 1, 2, 3}},
        {"falling rate keeps at the consumer", false, {0, 10, 20, 200, 220}, 3, {0, 1, 2, 3}},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        Chain chain(c.processor, zv::IxPipeItem::eSupportsFpsRegulation);
        zv::IxPipeItem* regulated = c.processor
                                        ? static_cast<zv::IxPipeItem*>(chain.processor.get())
                                        : chain.consumer.get();
        // Zero switches the maximum off until the case's maxFrom index.
        regulated->setMaxFps(0);
        ASSERT_TRUE(chain.pipe->start());
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            if (i == c.maxFrom)
                regulated->setMaxFps(10);
            // The fake time is set before the frame is added, so the item sees it as the frame's
            // arrival time.
            FakeClock::set(c.times[i]);
            ASSERT_TRUE(chain.source->add(int(i)));
            // One frame at a time through the whole chain.
            const int handled = int(i) + 1;
            ASSERT_TRUE(WaitFor([&] {
                if (!c.processor)
                    return chain.consumer->handled == handled;
                // With a processor, the consumer must also have handled every frame the processor
                // passed on.
                return chain.processor->handled == handled &&
                       chain.consumer->handled == chain.processor->processed.size();
            }));
        }
        ASSERT_TRUE(WaitFor([&] { return chain.eater.eaten.size() == int(c.kept.size()); }));
        EXPECT_EQ(chain.eater.eaten.frames(), c.kept);
        if (c.processor) {
            EXPECT_EQ(chain.processor->processed.frames(), c.kept);
        }
    }
}

TEST(FrameDrops, PullFeedDelaysTheRequestInsteadOfDropping)
{
    FakeClock clock;
    // In pull feed the source produces only when asked; its first request comes from the pipe's
    // start.
    Chain chain(false, {}, CxPipe::ePull);
    // Frame k is stamped at 10 k ms on the fake clock.
    chain.source->clockStep = 10;
    // 20 fps allows one frame per 50 ms, which is faster than the 10 ms frame spacing.
    chain.consumer->setMaxFps(20);
    ASSERT_TRUE(chain.pipe->start());
    ASSERT_TRUE(WaitFor([&] { return chain.eater.eaten.size() >= 5; }));
    ASSERT_TRUE(chain.pipe->stop());
    const std::vector<int> eaten = chain.eater.eaten.frames();
    ASSERT_GE(eaten.size(), 5u);
    EXPECT_EQ(std::vector<int>(eaten.begin(), eaten.begin() + 5),
              (std::vector<int>{0, 1, 2, 3, 4}));

    // Frame k arrives at 10 k ms; after it, (k + 1) / 20 s less the span 10 k ms: 40 k + 50 ms
    // for k >= 1, nothing to wait after the first frame.
    const std::vector<int> eatenAt = chain.eater.eatenAt.frames();
    const std::vector<int> requestedAt = chain.source->requestedAt.frames();
    ASSERT_GE(requestedAt.size(), 5u);
    // Values from the formula above: k = 1 → 90, k = 2 → 130, k = 3 → 170 ms. Index 0 is unused.
    const int expectedDelay[] = {0, 90, 130, 170};
    for (int k = 1; k < 4; ++k) {
        // Request k + 1 (the first request is the pipe's start) follows frame k.
        const int waited = requestedAt[std::size_t(k) + 1] - eatenAt[std::size_t(k)];
        // One millisecond is allowed for the whole-millisecond rounding of the two real
        // timestamps.
        EXPECT_GE(waited, expectedDelay[k] - 1) << "after frame " << k;
    }
}

} // namespace

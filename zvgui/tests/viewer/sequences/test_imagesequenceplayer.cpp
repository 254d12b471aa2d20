// The sequence player clicked over a generated sequence of frames 0.1 s apart.
#include "zvgui/tests/viewer/viewtestsupport.h"

#include "zvgui/services/stylemanager.h"
#include "zvgui/viewer/pipeview/focusingwidget.h"
#include "zvgui/viewer/pipeview/pipeimageview.h"
#include "zvgui/viewer/pipeview/recordingwidget.h"
#include "zvgui/viewer/sequences/imagesequenceplayer.h"

#include "zvcore/core/data/dataloader.h"
#include "zvcore/pipeline/pipe/dataconsumer.h"
#include "zvcore/pipeline/pipe/pipe.h"
#include "zvcore/pipeline/recording/videosaveconsumer.h"
#include "zvcore/pipeline/sources/videosource.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <climits>
#include <memory>

namespace {

using zv::CxImageSequencePlayer;
using zv::CxPipe;
using zv::CxPipeImageView;
using zv::SequenceFrameDelay;

constexpr std::uint64_t kMs = 1000000u;

// size frames stamped 100 ms apart: 4x2 mono samples equal to the frame number, or 64x48 RGGB
// mosaics of red 200, greens 100 and blue 30.
class GeneratedSequence : public zv::IxImageDataLoader
{
    Q_OBJECT
public:
    explicit GeneratedSequence(int size, bool rggb = false) : m_size(size), m_rggb(rggb) {}

    bool load() override { return true; }
    bool loaded() const override { return true; }
    void unload() override {}
    int sequenceSize() override { return m_size; }
    QString inputFile() const override { return QString(); }
    void setInputFile(const QString&) override {}
    QList<zv::CxDataFormat> supportedDataFormats() const override { return {}; }
    QMap<int, std::uint64_t> index() const override
    {
        QMap<int, std::uint64_t> stamps;
        for (int i = 0; i < m_size; ++i)
            stamps.insert(i, std::uint64_t(i) * 100 * kMs);
        return stamps;
    }
    QString frameText(int frame) const override { return QStringLiteral("frame %1").arg(frame); }
    double loadedFps() override { return 10.0; }

protected:
    zv::IxData* data_low(int frame) override
    {
        if (frame < 0 || frame >= m_size)
            return nullptr;
        if (m_rggb)
            return viewtest::MakeFrame<std::uint8_t>(
                64, 48, 1, zv::eUInt8, 8,
                [](int x, int y, int) {
                    return x % 2 == 0 ? (y % 2 == 0 ? 200 : 100) : (y % 2 == 0 ? 100 : 30);
                },
                zv::eRGGB, zv::ePixel, frame);
        return viewtest::MakeFrame<std::uint8_t>(
            4, 2, 1, zv::eUInt8, 8, [frame](int, int, int) { return frame; }, zv::eBayerNone,
            zv::ePixel, frame);
    }

private:
    int m_size;
    bool m_rggb;
};

// source -> view; the pipe goes first and leaves the items to their owners. A rig that never
// starts its pipe gives the view a player of its own making; a started one uses the player the
// view makes itself.
struct PlayerRig {
    enum Kind { OwnPlayer, NoSource, ViewsPlayer };

    explicit PlayerRig(int frames, Kind kind = OwnPlayer, bool rggb = false)
    {
        source.setLoader(new GeneratedSequence(frames, rggb));
        if (kind != NoSource) {
            EXPECT_TRUE(pipe.insertAfter(&source, nullptr));
            EXPECT_TRUE(view.connectToPipeItem(&source));
            // As the windows do: the player asks for the frames, the view's consumer not.
            view.dataConsumer()->setEmitRequestDataInPullMode(false);
        }
        if (kind == ViewsPlayer) {
            EXPECT_TRUE(pipe.start());
            player = view.findChild<CxImageSequencePlayer*>();
        } else {
            player = new CxImageSequencePlayer(&view, &view);
            QObject::connect(&view, SIGNAL(frameReceived(int)), player, SLOT(frameReceived(int)));
        }
        if (player)
            requests = std::make_unique<QSignalSpy>(player, &CxImageSequencePlayer::requestFrame);
    }
    ~PlayerRig()
    {
        if (pipe.isStarted())
            pipe.stop();
    }

    // Frames are 100 ms apart: a timer set now for later ends after every frame timer the
    // player has set, so this returns once they have run.
    bool runPastFrameTimers()
    {
        bool past = false;
        QTimer::singleShot(300, [&] { past = true; });
        return QTest::qWaitFor([&] { return past; }, 10000);
    }

    QToolButton* button(const char* name) const
    {
        return player->findChild<QToolButton*>(QLatin1String(name));
    }
    QSlider* slider() const { return player->findChild<QSlider*>(QStringLiteral("sliderTime")); }
    QCheckBox* loop() const { return player->findChild<QCheckBox*>(QStringLiteral("chkLoop")); }
    QString timeText() const
    {
        return player->findChild<QLabel*>(QStringLiteral("lbTime"))->text();
    }
    // As the view reports a frame on screen.
    void arrive(int frame) { emit view.frameReceived(frame); }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // The requests made so far, oldest first; the record is then cleared.
    QList<int> takeRequests()
    {
        QList<int> frames;
        for (const QList<QVariant>& args : *requests)
            frames << args.at(0).toInt();
        requests->clear();
        return frames;
    }
    // Shows frame k while stopped.
    void showStopped(int k)
    {
        player->stopPlaying();
        slider()->setValue(k);
        arrive(k);
        takeRequests();
    }
    // As the pipe started anew on a sequence of `frames` frames, while the player lives on.
    void reload(int frames)
    {
        EXPECT_TRUE(source.setLoader(new GeneratedSequence(frames)));
        player->reloadIndex();
    }

    zv::CxVideoSource source;
    CxPipeImageView view;
    CxPipe pipe;
    CxImageSequencePlayer* player = nullptr;
    std::unique_ptr<QSignalSpy> requests;
};

TEST(SequencePlayerDelay, StampDifferencesInWholeMilliseconds)
{
    const QMap<int, std::uint64_t> index{{0, 0},         {1, 100 * kMs}, {2, 200 * kMs + 999999},
                                         {3, 150 * kMs}, {5, 400 * kMs}, {6, 400 * kMs},
                                         {7, UINT64_MAX}};
    struct Case {
        int idx, next, delay;
    };
    const Case cases[] = {
        {0, 1, 100},    // frames 0.1 s apart
        {1, 2, 100},    // 100.999999 ms truncated
        {2, 3, 0},      // falling stamp
        {3, 0, 0},      // the loop back has no pause
        {3, 3, 0},      // the same frame again
        {3, 4, 0},      // a missing stamp counts as 0
        {4, 5, 400},    // from a missing stamp
        {5, 6, 0},      // equal stamps
        {6, 7, INT_MAX} // beyond a timer's range
    };
    for (const Case& c : cases)
        EXPECT_EQ(SequenceFrameDelay(index, c.idx, c.next), c.delay) << c.idx << "->" << c.next;
}

struct ButtonState {
    bool start, back, playStop, forward, end;
};

void ExpectButtons(const PlayerRig& rig, const ButtonState& want)
{
    EXPECT_EQ(rig.button("btMoveStart")->isEnabled(), want.start);
    EXPECT_EQ(rig.button("btStepBack")->isEnabled(), want.back);
    EXPECT_EQ(rig.button("btPlayStop")->isEnabled(), want.playStop);
    EXPECT_EQ(rig.button("btStepForward")->isEnabled(), want.forward);
    EXPECT_EQ(rig.button("btMoveEnd")->isEnabled(), want.end);
}

TEST(SequencePlayer, ButtonsFollowFrameAndPlayState)
{
    struct Case {
        const char* name;
        int frames;
        int shown;
        bool playing;
        ButtonState want;
    };
    const Case cases[] = {
        {"first of five", 5, 0, false, {false, true, true, true, true}},
        {"middle of five", 5, 2, false, {true, true, true, true, true}},
        {"last of five", 5, 4, false, {true, true, true, true, false}},
        {"playing", 5, 2, true, {false, false, true, false, false}},
        {"one frame", 1, 0, false, {false, true, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig(c.frames);
        rig.showStopped(c.shown);
        if (c.playing)
            rig.player->startPlaying();
        ExpectButtons(rig, c.want);
        EXPECT_EQ(rig.player->isPlaying(), c.playing);
        EXPECT_EQ(rig.button("btPlayStop")->isChecked(), c.playing);
        EXPECT_EQ(rig.button("btPlayStop")->toolTip(),
                  c.playing ? QStringLiteral("Stop") : QStringLiteral("Start"));
    }
}

TEST(SequencePlayer, WithoutVideoSourceEverythingIsDisabled)
{
    PlayerRig rig(5, PlayerRig::NoSource);
    ExpectButtons(rig, {false, false, false, false, false});
    EXPECT_FALSE(rig.button("btSettings")->isVisibleTo(rig.player));
    EXPECT_FALSE(rig.slider()->hasTracking());
    EXPECT_TRUE(rig.loop()->isChecked());
}

TEST(SequencePlayer, ButtonsRequestFramesAndStepsWrap)
{
    struct Case {
        int shown;
        const char* button;
        int requested;
    };
    const Case cases[] = {
        {0, "btStepBack", 4},    {4, "btStepForward", 0}, {2, "btStepBack", 1},
        {2, "btStepForward", 3}, {3, "btMoveStart", 0},   {1, "btMoveEnd", 4},
    };
    PlayerRig rig(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        rig.showStopped(c.shown);
        rig.click(c.button);
        EXPECT_EQ(rig.takeRequests(), QList<int>{c.requested}) << c.shown;
        // The request arrives: shown on the slider and the label, without a new request.
        rig.arrive(c.requested);
        EXPECT_EQ(rig.slider()->value(), c.requested);
        EXPECT_EQ(rig.timeText(), QStringLiteral("frame %1").arg(c.requested));
        EXPECT_TRUE(rig.takeRequests().isEmpty());
    }
}

TEST(SequencePlayer, OnlyTheRequestedFrameCounts)
{
    PlayerRig rig(5);
    rig.showStopped(1);
    rig.click("btStepForward");
    EXPECT_EQ(rig.takeRequests(), QList<int>{2});
    rig.arrive(4); // late frame of an earlier request
    EXPECT_EQ(rig.slider()->value(), 1);
    EXPECT_EQ(rig.timeText(), QStringLiteral("frame 1"));
    rig.click("btStepForward"); // still from frame 1
    EXPECT_EQ(rig.takeRequests(), QList<int>{2});
}

// A frame asked for again while the timer for the one after it runs (the pipe started anew, say)
// starts the only chain: the earlier timer does not ask for that frame a second time.
TEST(SequencePlayer, AFrameAskedForAgainLeavesOneChain)
{
    PlayerRig rig(5);
    rig.showStopped(1);
    rig.player->startPlaying();
    rig.arrive(1); // the timer for frame 2 runs
    rig.player->reloadIndex();
    rig.arrive(1); // and a second one
    EXPECT_EQ(rig.takeRequests(), (QList<int>{1, 1}));
    ASSERT_TRUE(rig.runPastFrameTimers());
    EXPECT_EQ(rig.takeRequests(), QList<int>{2});
}

// Stopped right after a frame came, while the timer for the next one runs: that request is
// never made, and the player stays at the frame shown.
TEST(SequencePlayer, StopVoidsTheRequestTimedForTheNextFrame)
{
    PlayerRig rig(5);
    rig.showStopped(1);
    rig.player->startPlaying();
    rig.arrive(1); // the timer for frame 2 runs
    EXPECT_EQ(rig.takeRequests(), QList<int>{1});
    rig.click("btPlayStop");
    ASSERT_FALSE(rig.player->isPlaying());
    ASSERT_TRUE(rig.runPastFrameTimers());
    EXPECT_EQ(rig.takeRequests(), QList<int>());
    EXPECT_EQ(rig.slider()->value(), 1);
    EXPECT_EQ(rig.timeText(), QStringLiteral("frame 1"));
}

TEST(SequencePlayer, PlayStopButtonStartsAndStops)
{
    PlayerRig rig(5);
    rig.showStopped(3);
    rig.click("btPlayStop");
    EXPECT_TRUE(rig.player->isPlaying());
    EXPECT_EQ(rig.takeRequests(), QList<int>{3}); // playback starts at the frame shown
    rig.click("btPlayStop");
    EXPECT_FALSE(rig.player->isPlaying());
    EXPECT_FALSE(rig.button("btPlayStop")->isChecked());
}

// Playing, frame idx arrives: whether playback goes on and which frame it asks for next.
TEST(SequencePlayer, EndOfSequenceLoopsOrStops)
{
    struct Case {
        const char* name;
        int frames;
        int shown;
        bool loop;
        bool playing;
        QList<int> next;
    };
    const Case cases[] = {
        {"last frame, loop", 5, 4, true, true, {0}},
        {"last frame, no loop", 5, 4, false, false, {}},
        {"middle frame, no loop", 5, 2, false, true, {3}},
        {"one frame, loop", 1, 0, true, true, {0}},
        {"one frame, no loop", 1, 0, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig(c.frames);
        rig.showStopped(c.shown);
        rig.loop()->setChecked(c.loop);
        rig.click("btPlayStop");
        EXPECT_EQ(rig.takeRequests(), QList<int>{c.shown});
        rig.arrive(c.shown);
        EXPECT_EQ(rig.player->isPlaying(), c.playing);
        EXPECT_EQ(rig.button("btPlayStop")->isChecked(), c.playing);
        // The next request waits for its timer: 0 ms on the loop back, 100 ms otherwise.
        if (!c.next.isEmpty())
            EXPECT_TRUE(rig.requests->wait(2000));
        else
            QTest::qWait(150);
        EXPECT_EQ(rig.takeRequests(), c.next);
    }
}

// A frame asked for before the source turned to a sequence without frames (a folder that did not
// load) comes late: it is no frame of that sequence, so playback neither ends nor asks the empty
// source for anything. The next sequence then plays, or stands, as after the empty one alone:
// from frame 0, where the empty one left the player.
TEST(SequencePlayer, LateFrameOfTheSequenceBeforeAnEmptyOneIsIgnored)
{
    enum Ask { Seek, TimedNext, Step };
    struct Case {
        const char* name;
        bool playing;
        bool loop;
        Ask ask;
        int late;
    };
    const Case cases[] = {
        {"sought while playing, no loop", true, false, Seek, 20},
        {"sought while playing, loop", true, true, Seek, 20},
        {"timed next frame, no loop", true, false, TimedNext, 2},
        {"step while stopped", false, false, Step, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRig rig(50);
        rig.showStopped(1);
        rig.loop()->setChecked(c.loop);
        if (c.playing) {
            rig.player->startPlaying();
            rig.arrive(1);
        }
        if (c.ask == Seek)
            rig.slider()->setValue(c.late);
        else if (c.ask == TimedNext)
            ASSERT_TRUE(rig.runPastFrameTimers());
        else
            rig.click("btStepForward");
        const QList<int> asked = rig.takeRequests();
        ASSERT_FALSE(asked.isEmpty());
        ASSERT_EQ(asked.last(), c.late);

        rig.reload(0);
        ExpectButtons(rig, {false, false, false, false, false});
        rig.arrive(c.late);
        ASSERT_TRUE(rig.runPastFrameTimers());
        EXPECT_EQ(rig.takeRequests(), QList<int>());
        EXPECT_EQ(rig.player->isPlaying(), c.playing);
        EXPECT_EQ(rig.timeText(), QStringLiteral("frame 1"));

        rig.reload(200);
        EXPECT_EQ(rig.slider()->maximum(), 199);
        EXPECT_EQ(rig.takeRequests(), QList<int>{0});
        EXPECT_EQ(rig.player->isPlaying(), c.playing);
        EXPECT_EQ(rig.button("btPlayStop")->isChecked(), c.playing);
        rig.arrive(0);
        ASSERT_TRUE(rig.runPastFrameTimers());
        EXPECT_EQ(rig.takeRequests(), c.playing ? QList<int>{1} : QList<int>());
        EXPECT_EQ(rig.timeText(), QStringLiteral("frame 0"));
    }
}

TEST(SequencePlayer, HeldSliderPausesAndReleaseGoesOnFromThere)
{
    PlayerRig rig(5);
    rig.showStopped(1);
    rig.player->startPlaying();
    EXPECT_EQ(rig.takeRequests(), QList<int>{1});

    // The user grabs the handle: frame 1 arrives, but nothing more is asked for.
    rig.slider()->setSliderDown(true);
    rig.arrive(1);
    QTest::qWait(250);
    EXPECT_TRUE(rig.takeRequests().isEmpty());
    EXPECT_TRUE(rig.player->isPlaying());
    EXPECT_EQ(rig.timeText(), QStringLiteral("frame 1"));

    // Dragged to 3 and released: frame 3 is asked for, and playback goes on from it.
    rig.slider()->setSliderPosition(3);
    EXPECT_TRUE(rig.takeRequests().isEmpty()); // no tracking while held
    rig.slider()->setSliderDown(false);
    EXPECT_EQ(rig.takeRequests(), QList<int>{3});
    rig.arrive(3);
    EXPECT_TRUE(rig.requests->wait(2000));
    EXPECT_EQ(rig.takeRequests(), QList<int>{4});
    EXPECT_EQ(rig.slider()->value(), 3);
}

// Playing a real pipe with the view's own player: the frames come back through the view, in
// order, at their pace.
TEST(SequencePlayer, PlaysThroughThePipeAtTheRecordedPace)
{
    PlayerRig rig(5, PlayerRig::ViewsPlayer);
    ASSERT_TRUE(rig.player);
    // The view starts its player at once; let that run stop at the end of the sequence.
    rig.loop()->setChecked(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.player->isPlaying(); }, 10000));
    rig.click("btMoveStart");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.timeText() == QStringLiteral("frame 0"); }, 5000));

    QSignalSpy shown(&rig.view, &CxPipeImageView::frameReceived);
    QElapsedTimer clock;
    clock.start();
    rig.click("btPlayStop");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.player->isPlaying(); }, 10000));
    const qint64 took = clock.elapsed();
    QList<int> frames;
    for (const QList<QVariant>& args : shown)
        frames << args.at(0).toInt();
    EXPECT_EQ(frames, (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(rig.timeText(), QStringLiteral("frame 4"));
    // Four pauses of 100 ms, the toolkit's coarse timers allowed 5 % early.
    EXPECT_GE(took, 380);
}

// The player a pipe image view adds for a recorded video: one per view across restarts, below
// the picture, none on clones and none for other sources.
TEST(PipeImageViewPlayer, OnePerVideoPipeAcrossRestartsAndNoneOnClones)
{
    zv::CxVideoSource source;
    source.setLoader(new GeneratedSequence(3));
    CxPipe pipe;
    pipe.setConsumersNotRequestDataInPullMode(true);
    ASSERT_TRUE(pipe.insertAfter(&source, nullptr));
    CxPipeImageView view;
    ASSERT_TRUE(view.connectToPipeItem(&source));
    std::unique_ptr<CxPipeImageView> clone(view.clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(view.findChild<CxImageSequencePlayer*>(), nullptr);

    ASSERT_TRUE(pipe.start());
    auto* player = view.findChild<CxImageSequencePlayer*>();
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(view.layout()->indexOf(player), view.layout()->count() - 1);
    // Connected to the view: the frames it shows move the player on.
    auto* time = player->findChild<QLabel*>(QStringLiteral("lbTime"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return time->text() == QStringLiteral("frame 2"); }, 5000));

    pipe.stop();
    ASSERT_TRUE(pipe.start());
    EXPECT_EQ(view.findChildren<CxImageSequencePlayer*>(), QList<CxImageSequencePlayer*>{player});
    EXPECT_EQ(clone->findChild<CxImageSequencePlayer*>(), nullptr);
    pipe.stop();
}

// A running video's title carries the view's measured rate, one decimal; a stopped one not.
TEST(PipeImageViewPlayer, TitleCarriesTheRateWhileTheVideoRuns)
{
    PlayerRig rig(5, PlayerRig::ViewsPlayer);
    ASSERT_TRUE(rig.player);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.view.currentFps() > 0.0; }, 5000));
    rig.view.updateTitle();
    const QRegularExpression withRate(
        QStringLiteral("^%1 @ \\d+\\.\\dfps$").arg(QRegularExpression::escape(rig.source.title())));
    EXPECT_TRUE(withRate.match(rig.view.windowTitle()).hasMatch())
        << rig.view.windowTitle().toStdString();
    rig.player->stopPlaying();
    rig.pipe.stop();
    rig.view.updateTitle();
    EXPECT_EQ(rig.view.windowTitle(), rig.source.title());
}

TEST(PipeImageViewPlayer, StillImagesGetNone)
{
    CxPipeImageView view;
    ASSERT_TRUE(view.setImageCreatePipe(viewtest::MonoFrame(4, 2)));
    std::unique_ptr<CxPipe> pipe(view.connectedPipe());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.image() != nullptr; }, 5000));
    EXPECT_EQ(view.findChild<CxImageSequencePlayer*>(), nullptr);
    pipe->stop();
    view.disconnectFromPipe();
}

// With a player, clicking a tab asks for the shown frame again in the tab's mode.
TEST(PipeImageViewPlayer, TabClickAsksForTheShownFrameAgain)
{
    PlayerRig rig(3, PlayerRig::ViewsPlayer);
    ASSERT_TRUE(rig.player);
    rig.player->stopPlaying();
    QTest::qWait(250); // the last scheduled request of the run
    rig.click("btMoveEnd");
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.timeText() == QStringLiteral("frame 2"); }, 5000));
    QSignalSpy asked(rig.view.dataConsumer(), &zv::CxDataConsumer::requestFrameNo);
    ASSERT_TRUE(QMetaObject::invokeMethod(&rig.view, "onTabClicked", Q_ARG(int, 0)));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).at(0).toInt(), 2);
}

// A view on a recorded RGGB video with its overlays and its own player, stopped at the last
// frame, on the dark scheme.
TEST(SequencePlayerScreen, ControlsOverlaysAndColourPlaneAreDrawn)
{
    const viewtest::ScopedScheme scheme(zv::CxStyleManager::Dark);
    {
        PlayerRig rig(5, PlayerRig::ViewsPlayer, true);
        QSignalSpy shown(&rig.view, &CxPipeImageView::frameReceived);
        ASSERT_TRUE(rig.player);
        rig.player->stopPlaying();
        rig.view.resize(480, 420);
        zv::CxVideoSaveConsumer saver;
        rig.view.showRecording(&saver);
        rig.view.showFocusing(nullptr);
        auto* recording = rig.view.findChild<zv::CxRecordingWidget*>();
        auto* focusing = rig.view.findChild<zv::CxFocusingWidget*>();
        ASSERT_TRUE(recording && focusing);
        focusing->move(0, recording->height() + 4);
        rig.view.refreshRecording();
        rig.view.refreshRecording(); // light on
        rig.view.refreshFocusing();
        rig.view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.view));
        // The first frame, and the same frame once more as the view's new tabs ask for it
        // again: a frame asked for before that second one comes back would be overtaken by it.
        ASSERT_TRUE(QTest::qWaitFor([&shown] { return shown.count() >= 2; }, 5000));
        rig.click("btMoveEnd");
        ASSERT_TRUE(
            QTest::qWaitFor([&rig] { return rig.timeText() == QStringLiteral("frame 4"); }, 5000));

        // The demosaiced tab: the frame is asked for again and comes back in colour, half the
        // mosaic's size. Frames asked for earlier (the new tabs ask for one more) may still
        // come in before it.
        auto* tabs = rig.view.findChild<QTabWidget*>();
        ASSERT_TRUE(tabs);
        ASSERT_EQ(tabs->count(), 6);
        tabs->setCurrentIndex(5);
        ASSERT_TRUE(QTest::qWaitFor(
            [&rig] {
                const zv::CxImageData* shown = rig.view.image();
                return shown && shown->frameNo() == 4 && rig.view.displayedImage().width == 32 &&
                       rig.view.displayedImage().height == 24;
            },
            5000));
        QApplication::processEvents();

        const QImage image = rig.view.grab().toImage();
        const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
        if (!shots.isEmpty())
            image.save(QDir(shots).filePath(QStringLiteral("sequenceplayer.png")));

        // Dark scheme inks: d8d8d8 enabled, 6c6c6c disabled. At the last frame "move to end"
        // is disabled and the others are not.
        const QColor ink(0xd8, 0xd8, 0xd8);
        const QColor faded(0x6c, 0x6c, 0x6c);
        // (The button frames share the faded grey, so only the ink tells.)
        for (const char* name : {"btMoveStart", "btStepBack", "btPlayStop", "btStepForward"})
            EXPECT_GT(viewtest::CountColour(image, rig.button(name), &rig.view, ink), 30) << name;
        EXPECT_GT(viewtest::CountColour(image, rig.button("btMoveEnd"), &rig.view, faded), 30);
        EXPECT_EQ(viewtest::CountColour(image, rig.button("btMoveEnd"), &rig.view, ink), 0);
        // The light is on: the lamp's own red.
        EXPECT_GT(viewtest::CountColour(image, recording, &rig.view, QColor(0xe0, 0x20, 0x20)), 30);
        // The focusing frame's bright quarter in the scheme's ink.
        EXPECT_GT(viewtest::CountColour(image, focusing, &rig.view, ink), 20);
        // The picture: the mosaic's one colour, over most of the plane's area.
        auto* plane = qobject_cast<QAbstractScrollArea*>(tabs->currentWidget());
        ASSERT_TRUE(plane);
        const QWidget* viewport = plane->viewport();
        const int area = viewport->width() * viewport->height();
        EXPECT_GT(viewtest::CountColour(image, viewport, &rig.view, QColor(200, 100, 30)),
                  area / 3);
        // The player lies below the picture.
        EXPECT_GE(rig.player->mapTo(&rig.view, QPoint(0, 0)).y(),
                  viewport->mapTo(&rig.view, QPoint(0, viewport->height())).y());
    }
}

} // namespace

#include "test_imagesequenceplayer.moc"

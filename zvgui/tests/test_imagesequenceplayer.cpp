// The sequence player clicked over a generated sequence of frames 0.1 s apart.
#include "viewtestsupport.h"

#include "zvgui/services/stylemanager.h"
#include "zvgui/viewer/focusingwidget.h"
#include "zvgui/viewer/imagesequenceplayer.h"
#include "zvgui/viewer/pipeimageview.h"
#include "zvgui/viewer/recordingwidget.h"

#include "zvcore/core/data/dataloader.h"
#include "zvcore/pipeline/dataconsumer.h"
#include "zvcore/pipeline/pipe.h"
#include "zvcore/pipeline/videosaveconsumer.h"
#include "zvcore/pipeline/videosource.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>
#include <memory>

namespace {

using zv::CxImageSequencePlayer;
using zv::CxPipe;
using zv::CxPipeImageView;
using zv::SequenceFrameDelay;

constexpr std::uint64_t kMs = 1000000u;

// size frames of 4x2 mono samples equal to the frame number, stamped 100 ms apart.
class GeneratedSequence : public zv::IxImageDataLoader
{
    Q_OBJECT
public:
    explicit GeneratedSequence(int size) : m_size(size) {}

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
        return viewtest::MakeFrame<std::uint8_t>(
            4, 2, 1, zv::eUInt8, 8, [frame](int, int, int) { return frame; }, zv::eBayerNone,
            zv::ePixel, frame);
    }

private:
    int m_size;
};

// source -> view; the pipe goes first and leaves the items to their owners.
struct PlayerRig {
    explicit PlayerRig(int frames, bool withSource = true)
    {
        source.setLoader(new GeneratedSequence(frames));
        if (withSource) {
            pipe.setConsumersNotRequestDataInPullMode(true);
            EXPECT_TRUE(pipe.insertAfter(&source, nullptr));
            EXPECT_TRUE(pipe.insertAfter(view.viewDataReceiver(), &source));
            EXPECT_TRUE(pipe.insertAfter(view.dataConsumer(), view.viewDataReceiver()));
        }
        player = new CxImageSequencePlayer(&view, &view);
        QObject::connect(&view, SIGNAL(frameReceived(int)), player, SLOT(frameReceived(int)));
        requests = std::make_unique<QSignalSpy>(player, &CxImageSequencePlayer::requestFrame);
    }
    ~PlayerRig()
    {
        if (pipe.isStarted())
            pipe.stop();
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
    PlayerRig rig(5, false);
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

// Playing a real pipe: the frames come back through the view, in order, at their pace.
TEST(SequencePlayer, PlaysThroughThePipeAtTheRecordedPace)
{
    PlayerRig rig(5);
    rig.loop()->setChecked(false);
    QSignalSpy shown(&rig.view, &CxPipeImageView::frameReceived);
    ASSERT_TRUE(rig.pipe.start());
    QElapsedTimer clock;
    clock.start();
    rig.player->startPlaying();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.player->isPlaying(), 10000);
    const qint64 took = clock.elapsed();
    QList<int> frames;
    for (const QList<QVariant>& args : shown)
        frames << args.at(0).toInt();
    EXPECT_EQ(frames, (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(rig.timeText(), QStringLiteral("frame 4"));
    // Four pauses of 100 ms, the toolkit's coarse timers allowed 5 % early.
    EXPECT_GE(took, 380);
}

// Pixels of one colour inside a widget's area of a grabbed image.
int CountColour(const QImage& image, const QWidget* widget, const QWidget* top, QColor colour)
{
    const int r = int(image.devicePixelRatio());
    const QRect box(widget->mapTo(top, QPoint(0, 0)) * r, widget->size() * r);
    int count = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            count += image.pixelColor(x, y).rgb() == colour.rgb();
    return count;
}

// A view with a frame shown, its overlays and a stopped player on the dark scheme.
TEST(SequencePlayerScreen, ControlsAndOverlaysAreDrawn)
{
    const QPalette palette = QApplication::palette();
    zv::CxStyleManager& manager = zv::CxStyleManager::instance();
    manager.setStyle(qApp, zv::CxStyleManager::Dark);
    {
        PlayerRig rig(5);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(&rig.view);
        rig.player->setParent(&window);
        layout->addWidget(rig.player);
        window.resize(480, 420);
        zv::CxVideoSaveConsumer saver;
        auto* recording = new zv::CxRecordingWidget(&rig.view, &saver, &rig.view);
        auto* focusing = new zv::CxFocusingWidget(&rig.view, nullptr, &rig.view);
        focusing->move(0, recording->height() + 4);
        recording->refresh();
        recording->refresh(); // light on
        focusing->refresh();
        window.show();
        ASSERT_TRUE(rig.pipe.start());
        rig.click("btMoveEnd");
        QTRY_COMPARE_WITH_TIMEOUT(rig.timeText(), QStringLiteral("frame 4"), 5000);
        QApplication::processEvents();

        const QImage image = window.grab().toImage();
        const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
        if (!shots.isEmpty())
            image.save(QDir(shots).filePath(QStringLiteral("sequenceplayer.png")));

        // Dark scheme inks: d8d8d8 enabled, 6c6c6c disabled. At the last frame "move to end"
        // is disabled and the others are not.
        const QColor ink(0xd8, 0xd8, 0xd8);
        const QColor faded(0x6c, 0x6c, 0x6c);
        // (The button frames share the faded grey, so only the ink tells.)
        for (const char* name : {"btMoveStart", "btStepBack", "btPlayStop", "btStepForward"})
            EXPECT_GT(CountColour(image, rig.button(name), &window, ink), 30) << name;
        EXPECT_GT(CountColour(image, rig.button("btMoveEnd"), &window, faded), 30);
        EXPECT_EQ(CountColour(image, rig.button("btMoveEnd"), &window, ink), 0);
        // The light is on: the lamp's own red.
        EXPECT_GT(CountColour(image, recording, &window, QColor(0xe0, 0x20, 0x20)), 30);
        // The focusing frame's bright quarter in the scheme's ink.
        EXPECT_GT(CountColour(image, focusing, &window, ink), 20);
        rig.player->setParent(&rig.view);
        rig.view.setParent(nullptr);
    }
    qApp->setStyleSheet(QString());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(palette);
}

} // namespace

#include "test_imagesequenceplayer.moc"

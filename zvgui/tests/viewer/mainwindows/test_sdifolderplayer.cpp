// The single-view window's player while the window opens folders of other lengths, a picture
// between two folders, and folders that do not load: the slider spans the folder shown, the view
// shows the new folder at the player's position, playing or not, playback goes on from there,
// and every frame of the folder can be sought.
#include "logcapture.h"
#include "zvgui/tests/viewer/mainwindows/windowtestsupport.h"

#include "zvgui/viewer/mainwindows/sdimainwindow.h"
#include "zvgui/viewer/pipeview/pipeimageview.h"
#include "zvgui/viewer/sequences/imagesequenceplayer.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace {

// A folder of frames of one size. The window plays a folder at one frame a second.
struct FrameFolder {
    const char* name;
    int frames;
    QSize size;
};

const FrameFolder kShortFolder{"short", 50, QSize(6, 4)};
const FrameFolder kLongFolder{"long", 200, QSize(8, 5)};
const QSize kStillSize(3, 7);

// Frame i of a folder is stamped i seconds; its time text.
QString SecondsText(int i)
{
    const QChar zero = QLatin1Char('0');
    return QStringLiteral("00:%1:%2.000").arg(i / 60, 2, 10, zero).arg(i % 60, 2, 10, zero);
}

QList<int> Frames(const QSignalSpy& spy)
{
    QList<int> frames;
    for (const QList<QVariant>& args : spy)
        frames << args.at(0).toInt();
    return frames;
}

std::string FramesText(const QSignalSpy& spy)
{
    QStringList texts;
    for (int frame : Frames(spy))
        texts << QString::number(frame);
    return texts.join(QLatin1Char(' ')).toStdString();
}

class SdiFolderPlayer : public windowtest::WindowTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const FrameFolder& folder : {kShortFolder, kLongFolder}) {
            ASSERT_TRUE(QDir(dir.path()).mkdir(folder.name));
            // Named so that the name order is the frame order.
            for (int i = 0; i < folder.frames; ++i)
                ASSERT_TRUE(windowtest::SavePng(
                    path(folder.name) + QStringLiteral("/f%1.png").arg(i, 3, 10, QLatin1Char('0')),
                    folder.size.width(), folder.size.height(), i));
        }
        ASSERT_TRUE(
            windowtest::SavePng(path("still.png"), kStillSize.width(), kStillSize.height()));
        view = window.currentImageView();
        ASSERT_NE(view, nullptr);
    }

    QString path(const char* relative) const { return dir.filePath(QLatin1String(relative)); }

    zv::CxImageSequencePlayer* player() const
    {
        return view->findChild<zv::CxImageSequencePlayer*>();
    }
    QSlider* slider() const { return player()->findChild<QSlider*>(QStringLiteral("sliderTime")); }
    QToolButton* button(const char* name) const
    {
        return player()->findChild<QToolButton*>(QLatin1String(name));
    }
    QString timeText() const
    {
        return player()->findChild<QLabel*>(QStringLiteral("lbTime"))->text();
    }
    // The number and the original size of the frame the view shows; -1 without a frame.
    std::pair<int, QSize> shown() const
    {
        std::unique_ptr<zv::CxImageData> frame(view->cloneImage());
        if (!frame)
            return {-1, QSize()};
        const auto* display = dynamic_cast<const zv::CxViewImageData*>(frame.get());
        const zv::SxImageBuf& buf = display != nullptr ? display->origImage() : frame->image();
        return {frame->frameNo(), QSize(buf.width, buf.height)};
    }

    // Opens the first folder: the view makes its player, which plays from frame 0. Waits for
    // frame 1, past the first frame that the view's new tabs ask for once more.
    void openFirst(const FrameFolder& folder)
    {
        ASSERT_TRUE(window.openFolderAsVideo(path(folder.name)));
        ASSERT_TRUE(player());
        EXPECT_EQ(slider()->minimum(), 0);
        EXPECT_EQ(slider()->maximum(), folder.frames - 1);
        const std::pair<int, QSize> want{1, folder.size};
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == want; }, 20000));
    }

    // Opens the folder while the player plays from frame `from` of the folder before: the slider
    // spans the new folder at once, and playback goes on from that frame (the new folder's last
    // at most), asking for each frame once, after the one before it has come.
    void openWhilePlaying(const FrameFolder& folder, int from)
    {
        ASSERT_TRUE(player() && player()->isPlaying());
        QSignalSpy asked(player(), &zv::CxImageSequencePlayer::requestFrame);
        QSignalSpy arrived(view, &zv::CxPipeImageView::frameReceived);
        ASSERT_TRUE(window.openFolderAsVideo(path(folder.name)));
        EXPECT_EQ(slider()->minimum(), 0);
        EXPECT_EQ(slider()->maximum(), folder.frames - 1);
        EXPECT_TRUE(player()->isPlaying());

        const int first = std::min(from, folder.frames - 1);
        const int second = first + 1 < folder.frames ? first + 1 : 0;
        const int third = second + 1 < folder.frames ? second + 1 : 0;
        ASSERT_TRUE(QTest::qWaitFor([&] { return Frames(arrived).contains(third); }, 20000))
            << "asked for " << FramesText(asked) << ", came " << FramesText(arrived);
        EXPECT_EQ(Frames(asked).mid(0, 3), (QList<int>{first, second, third}));
        EXPECT_TRUE(player()->isPlaying());
        EXPECT_EQ(shown().second, folder.size);
    }

    // Opens the folder while the player is stopped: the slider spans the new folder, and the
    // view shows the new folder's frame at the player's position, which is `frame`.
    void openWhileStopped(const FrameFolder& folder, int frame)
    {
        ASSERT_TRUE(player() && !player()->isPlaying());
        ASSERT_TRUE(window.openFolderAsVideo(path(folder.name)));
        EXPECT_EQ(slider()->minimum(), 0);
        EXPECT_EQ(slider()->maximum(), folder.frames - 1);
        EXPECT_FALSE(player()->isPlaying());
        const std::pair<int, QSize> want{frame, folder.size};
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return shown() == want && timeText() == SecondsText(frame); }, 20000))
            << "shown " << shown().first << " of " << shown().second.width() << "x"
            << shown().second.height() << ", time " << timeText().toStdString();
        EXPECT_EQ(slider()->value(), frame);
    }

    // Returns once a timer started now has run out after the player's timer for the frame
    // after the one shown, which runs out within a frame's time (a second).
    static void waitPastAFramesTime()
    {
        bool past = false;
        QTimer::singleShot(1500, [&] { past = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return past; }, 20000));
    }

    // Seeks the frame while playing and returns once the view has taken it from the pipe: its
    // report waits in the event queue until events are processed again.
    void seekUntilTaken(int frame)
    {
        std::atomic<bool> taken{false};
        const QMetaObject::Connection watch = QObject::connect(
            view, &zv::CxPipeImageView::newImageAvailable, view, [&] { taken = true; },
            Qt::DirectConnection);
        slider()->setValue(frame);
        QDeadlineTimer limit(20000);
        while (!taken && !limit.hasExpired())
            QThread::yieldCurrentThread();
        QObject::disconnect(watch);
        ASSERT_TRUE(taken);
    }

    void stopPlayback()
    {
        QTest::mouseClick(button("btPlayStop"), Qt::LeftButton);
        ASSERT_FALSE(player()->isPlaying());
    }

    // Seeks a frame of the folder, the last one with "move to end", any other with the slider,
    // and waits for it on screen.
    void seek(const FrameFolder& folder, int frame)
    {
        if (frame == folder.frames - 1)
            QTest::mouseClick(button("btMoveEnd"), Qt::LeftButton);
        else
            slider()->setValue(frame); // as the handle released there
        const std::pair<int, QSize> want{frame, folder.size};
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return shown() == want && timeText() == SecondsText(frame); }, 20000))
            << "frame " << frame << ", shown " << shown().first << ", time "
            << timeText().toStdString();
        EXPECT_EQ(slider()->value(), frame);
    }

    // Plays from the frame shown: it is asked for once more and comes.
    void playFrom(int frame)
    {
        QSignalSpy arrived(view, &zv::CxPipeImageView::frameReceived);
        QTest::mouseClick(button("btPlayStop"), Qt::LeftButton);
        ASSERT_TRUE(player()->isPlaying());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Frames(arrived).contains(frame); }, 20000));
    }

    // Stops, seeks the folder's last frame, then `resume`, and plays from there.
    void seekLastThenPlayFrom(const FrameFolder& folder, int resume)
    {
        ASSERT_NO_FATAL_FAILURE(stopPlayback());
        ASSERT_NO_FATAL_FAILURE(seek(folder, folder.frames - 1));
        ASSERT_NO_FATAL_FAILURE(seek(folder, resume));
        ASSERT_NO_FATAL_FAILURE(playFrom(resume));
    }

    QTemporaryDir dir;
    zv::CxSdiMainWindow window;
    zv::CxPipeImageView* view = nullptr;
};

// Short, long, short again; the long folder is left at a frame beyond the short one's end.
TEST_F(SdiFolderPlayer, FollowsFoldersOfOtherLengths)
{
    ASSERT_NO_FATAL_FAILURE(openFirst(kShortFolder));
    ASSERT_NO_FATAL_FAILURE(seekLastThenPlayFrom(kShortFolder, 20));

    ASSERT_NO_FATAL_FAILURE(openWhilePlaying(kLongFolder, 20));
    ASSERT_NO_FATAL_FAILURE(seekLastThenPlayFrom(kLongFolder, 150));

    ASSERT_NO_FATAL_FAILURE(openWhilePlaying(kShortFolder, 150));
    ASSERT_NO_FATAL_FAILURE(seekLastThenPlayFrom(kShortFolder, 30));
}

// A folder, a picture, and another folder once the request made while the picture was shown
// has been dropped.
TEST_F(SdiFolderPlayer, GoesOnAfterAPictureBetweenFolders)
{
    ASSERT_NO_FATAL_FAILURE(openFirst(kShortFolder));
    ASSERT_NO_FATAL_FAILURE(seekLastThenPlayFrom(kShortFolder, 10));

    // Frame 10 has come, frame 11 waits for its time.
    QSignalSpy asked(player(), &zv::CxImageSequencePlayer::requestFrame);
    ASSERT_TRUE(window.openFile(path("still.png")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().second == kStillSize; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Frames(asked).contains(11); }, 20000));
    EXPECT_TRUE(player()->isPlaying());

    ASSERT_NO_FATAL_FAILURE(openWhilePlaying(kLongFolder, 10));
    ASSERT_NO_FATAL_FAILURE(seekLastThenPlayFrom(kLongFolder, 0));
}

// Stopped beyond the end of the next folder: the view shows the new folder's last frame, and a
// step stays inside the folder.
TEST_F(SdiFolderPlayer, StoppedPlayerStepsInsideTheNextFolder)
{
    ASSERT_NO_FATAL_FAILURE(openFirst(kLongFolder));
    ASSERT_NO_FATAL_FAILURE(stopPlayback());
    ASSERT_NO_FATAL_FAILURE(seek(kLongFolder, 150));

    QSignalSpy asked(player(), &zv::CxImageSequencePlayer::requestFrame);
    const int last = kShortFolder.frames - 1;
    ASSERT_NO_FATAL_FAILURE(openWhileStopped(kShortFolder, last));
    EXPECT_EQ(Frames(asked), QList<int>{last});
    // At the new end: "move to end" is off, a step back goes to the frame before it.
    EXPECT_FALSE(button("btMoveEnd")->isEnabled());
    QTest::mouseClick(button("btStepBack"), Qt::LeftButton);
    const std::pair<int, QSize> want{48, kShortFolder.size};
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == want; }, 20000))
        << "asked for " << FramesText(asked);
    EXPECT_EQ(Frames(asked), (QList<int>{last, 48}));
    EXPECT_EQ(timeText(), SecondsText(48));
}

// Stopped at a frame both folders have, the next folder opened straight away or after a
// picture: the view shows the new folder's frame there, not the old folder's or the picture.
TEST_F(SdiFolderPlayer, StoppedPlayerShowsTheNextFolderAtItsPosition)
{
    ASSERT_NO_FATAL_FAILURE(openFirst(kShortFolder));
    ASSERT_NO_FATAL_FAILURE(stopPlayback());
    ASSERT_NO_FATAL_FAILURE(seek(kShortFolder, 30));

    QSignalSpy asked(player(), &zv::CxImageSequencePlayer::requestFrame);
    ASSERT_NO_FATAL_FAILURE(openWhileStopped(kLongFolder, 30));
    EXPECT_EQ(Frames(asked), QList<int>{30});

    ASSERT_TRUE(window.openFile(path("still.png")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().second == kStillSize; }, 20000));
    asked.clear();
    ASSERT_NO_FATAL_FAILURE(openWhileStopped(kShortFolder, 30));
    EXPECT_EQ(Frames(asked), QList<int>{30});
}

// Stopped right after a frame came: the request timed for the next frame is not made, and the
// view stays on the frame shown.
TEST_F(SdiFolderPlayer, StopHoldsTheFrameShown)
{
    ASSERT_NO_FATAL_FAILURE(openFirst(kShortFolder));
    QSignalSpy asked(player(), &zv::CxImageSequencePlayer::requestFrame);
    int stoppedAt = -1;
    // Connected after the player's slot: the player has timed its next request when this runs.
    const QMetaObject::Connection stopper =
        QObject::connect(view, &zv::CxPipeImageView::frameReceived, view, [&](int frame) {
            if (stoppedAt < 0 && frame >= 2 && player()->isPlaying()) {
                stoppedAt = frame;
                QTest::mouseClick(button("btPlayStop"), Qt::LeftButton);
            }
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return stoppedAt >= 0; }, 20000));
    QObject::disconnect(stopper);
    EXPECT_FALSE(player()->isPlaying());
    const int askedBeforeTheStop = asked.count();

    ASSERT_NO_FATAL_FAILURE(waitPastAFramesTime());
    EXPECT_EQ(asked.count(), askedBeforeTheStop) << "asked for " << FramesText(asked);
    EXPECT_EQ(shown(), (std::pair<int, QSize>{stoppedAt, kShortFolder.size}));
    EXPECT_EQ(slider()->value(), stoppedAt);
    EXPECT_EQ(timeText(), SecondsText(stoppedAt));
}

// A folder that does not load, empty or missing, is not opened: the player offers no frame of
// the folder played before and asks for none, and the next folder plays.
TEST_F(SdiFolderPlayer, FolderThatDoesNotLoadOffersNoFrames)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("empty")));
    ASSERT_NO_FATAL_FAILURE(openFirst(kShortFolder));
    for (const char* name : {"empty", "missing"}) {
        SCOPED_TRACE(name);
        QSignalSpy asked(player(), &zv::CxImageSequencePlayer::requestFrame);
        quiltest::LogCapture log;
        EXPECT_FALSE(window.openFolderAsVideo(path(name)));
        EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("The directory is empty.")))
            << log.lines().join('\n').toStdString();
        EXPECT_EQ(slider()->maximum(), 0);
        for (const char* control :
             {"btMoveStart", "btStepBack", "btPlayStop", "btStepForward", "btMoveEnd"})
            EXPECT_FALSE(button(control)->isEnabled()) << control;
        // Also the request timed before the open is not made.
        ASSERT_NO_FATAL_FAILURE(waitPastAFramesTime());
        EXPECT_TRUE(asked.isEmpty()) << "asked for " << FramesText(asked);
    }
    ASSERT_NO_FATAL_FAILURE(openWhilePlaying(kLongFolder, 0));
}

// A folder that does not load opened first: the view's player asks it for nothing, and the next
// folder plays from its first frame.
TEST_F(SdiFolderPlayer, FolderThatDoesNotLoadOpenedFirstIsAskedForNothing)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("empty")));
    quiltest::LogCapture log;
    EXPECT_FALSE(window.openFolderAsVideo(path("empty")));
    ASSERT_TRUE(player());
    EXPECT_FALSE(button("btPlayStop")->isEnabled());
    // A request made meanwhile has been served once the source's thread has come this far.
    QObject* source = window.currentPipe()->rootItem();
    ASSERT_TRUE(QMetaObject::invokeMethod(
        source, [] {}, Qt::BlockingQueuedConnection));
    const QString logged = log.lines().join('\n');
    EXPECT_FALSE(logged.contains(QStringLiteral("A null data passed."))) << logged.toStdString();
    ASSERT_NO_FATAL_FAILURE(openWhilePlaying(kShortFolder, 0));
}

// The frame sought last comes after a folder that does not load has opened: it is no frame of
// that folder. Playback goes on, nothing is asked of the empty folder, and the next folder plays
// as after the empty folder alone.
TEST_F(SdiFolderPlayer, LateFrameAfterAFolderThatDoesNotLoadIsIgnored)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("empty")));
    struct Case {
        bool loop;
        FrameFolder before, next;
    };
    const Case cases[] = {{false, kShortFolder, kLongFolder}, {true, kLongFolder, kShortFolder}};
    ASSERT_NO_FATAL_FAILURE(openFirst(kShortFolder));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop ? "loop" : "no loop");
        player()->findChild<QCheckBox*>(QStringLiteral("chkLoop"))->setChecked(c.loop);
        ASSERT_NO_FATAL_FAILURE(seekUntilTaken(20));
        QSignalSpy asked(player(), &zv::CxImageSequencePlayer::requestFrame);
        quiltest::LogCapture log;
        EXPECT_FALSE(window.openFolderAsVideo(path("empty")));
        const std::pair<int, QSize> late{20, c.before.size};
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == late; }, 20000));
        ASSERT_NO_FATAL_FAILURE(waitPastAFramesTime());
        EXPECT_TRUE(player()->isPlaying());
        EXPECT_TRUE(asked.isEmpty()) << "asked for " << FramesText(asked);
        const QString logged = log.lines().join('\n');
        EXPECT_FALSE(logged.contains(QStringLiteral("A null data passed.")))
            << logged.toStdString();
        // The empty folder left the player at frame 0.
        ASSERT_NO_FATAL_FAILURE(openWhilePlaying(c.next, 0));
    }
}

// A picture opened while the player waits for a frame is no frame of the video: playback stays
// on, the time shown stays, and the next folder plays on from the frame shown last.
TEST_F(SdiFolderPlayer, PictureOpenedWhileAFrameIsAwaitedIsNotTakenForIt)
{
    ASSERT_NO_FATAL_FAILURE(openFirst(kShortFolder));
    player()->findChild<QCheckBox*>(QStringLiteral("chkLoop"))->setChecked(false);
    const int at = slider()->value();
    const QString time = timeText();
    ASSERT_GT(at, 0);
    // Released at frame 0, and the picture opened before frame 0 can come.
    slider()->setValue(0);
    ASSERT_TRUE(window.openFile(path("still.png")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().second == kStillSize; }, 20000));
    EXPECT_TRUE(player()->isPlaying());
    EXPECT_TRUE(button("btPlayStop")->isChecked());
    EXPECT_EQ(timeText(), time);

    ASSERT_NO_FATAL_FAILURE(openWhilePlaying(kLongFolder, at));
}

} // namespace

/*
 * Tests the MDI main window against real files written into a temporary folder: two small PNGs, a
 * recorded sequence with 1 as its second argument and one with 3. Each test gets cleared settings,
 * a fresh folder and a shown 640×480 window built under the white scheme. The helpers open a file
 * and wait for its first frame, or clone a view by emitting its clone request. The tests cover
 * opening stills and videos, failure logging, pipes shared between clones, tool bar layout and
 * state, zoom, the histogram, teardown and a tiled screenshot.
 */
#include "logcapture.h"
#include "zvcore/tests/pipeline/pipelinefakes.h"
#include "zvgui/tests/viewer/mainwindows/windowtestsupport.h"
#include "zvgui/tests/viewer/viewtestsupport.h"

#include "zvgui/viewer/histogram/histogrampanel.h"
#include "zvgui/viewer/mainwindows/mdimainwindow.h"
#include "zvgui/viewer/pipeview/pipeimageview.h"
#include "zvgui/viewer/sequences/imagesequenceplayer.h"

#include "zvcore/pipeline/pipe/datasource.h"
#include "zvcore/pipeline/pipe/pipe.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using windowtest::RecordSequence;
using windowtest::SavePng;

// Opens the tool bar and the area to the tests.
class MdiWindow : public zv::CxMdiMainWindow
{
public:
    using zv::CxMdiMainWindow::CxMdiMainWindow;
    using zv::CxMdiMainWindow::generateToolbar;
    using zv::CxMdiMainWindow::getSubWindow;
    using zv::CxMdiMainWindow::mdiArea;
    using zv::CxMdiMainWindow::onActionOpenTriggered;

    // Searches the pairs in rightActions in order and returns the action of the first pair whose
    // name matches. It returns nullptr when no pair matches, so callers assert on the result
    // before they use it.
    QAction* rightAction(const QString& name) const
    {
        for (const auto& pair : rightActions)
            if (pair.first == name)
                return pair.second;
        return nullptr;
    }
};

// findChild searches recursively by default, so this finds a player anywhere under the view. The
// tests use it to tell a video view from a still one.
bool HasPlayer(const zv::CxPipeImageView* view)
{
    return view->findChild<zv::CxImageSequencePlayer*>() != nullptr;
}

// Reads the horizontal scale of the graphics view in the current tab. It returns 0.0 when there is
// no tab widget or the current tab is not a QGraphicsView, so zoom comparisons fail rather than
// crash.
double ShownScale(const zv::CxPipeImageView* view)
{
    auto* tabs = view->findChild<QTabWidget*>();
    auto* plane = tabs != nullptr ? qobject_cast<QGraphicsView*>(tabs->currentWidget()) : nullptr;
    return plane != nullptr ? plane->transform().m11() : 0.0;
}

class MdiMainWindow : public windowtest::WindowTest
{
protected:
    static void SetUpTestSuite()
    {
        WindowTest::SetUpTestSuite();
        // Registers the view pointer type so that QSignalSpy can store the argument of
        // imageViewActivated and value<>() can read it back.
        qRegisterMetaType<zv::CxPipeImageView*>();
    }
    void SetUp() override
    {
        // No geometry or folders of an earlier test.
        QSettings().clear();
        // The temporary folder must exist before any file is written into it.
        ASSERT_TRUE(dir.isValid());
        // a.png is landscape and b.png is portrait, so the two views have differently shaped
        // images.
        ASSERT_TRUE(SavePng(path("a.png"), 8, 6));
        ASSERT_TRUE(SavePng(path("b.png"), 6, 8, 100));
        ASSERT_TRUE(QDir(dir.path()).mkdir("one"));
        ASSERT_TRUE(QDir(dir.path()).mkdir("three"));
        // The test of frame counts expects the first sequence to open as a still and the second,
        // with 3, as a video.
        ASSERT_TRUE(RecordSequence(path("one/one.sequence"), 1, 4, 3));
        ASSERT_TRUE(RecordSequence(path("three/three.sequence"), 3, 4, 3));
        // The window is resized before it is shown, and the wait ensures it is exposed before any
        // test draws or grabs it.
        window.resize(640, 480);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QString path(const QString& relative) const { return dir.filePath(relative); }

    // Opens a file and waits until its view shows a frame.
    zv::CxPipeImageView* open(const QString& relative)
    {
        // The view count taken before openFile shows whether exactly one view was added. If not,
        // nullptr is returned so that the caller's ASSERT stops the test.
        const int before = window.imageViewsList().size();
        EXPECT_TRUE(window.openFile(path(relative))) << relative.toStdString();
        const QList<zv::CxPipeImageView*> views = window.imageViewsList();
        if (views.size() != before + 1)
            return nullptr;
        zv::CxPipeImageView* view = views.last();
        std::unique_ptr<zv::CxImageData> shown;
        // Polls for up to 5000 ms until the view can clone an image; each clone is freed by the
        // unique_ptr on the next poll. A timeout only records a failure, and the view is still
        // returned.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                shown.reset(view->cloneImage());
                return shown != nullptr;
            },
            5000))
            << relative.toStdString();
        return view;
    }

    // Clones a view through its request and returns the clone.
    zv::CxPipeImageView* cloneOf(zv::CxPipeImageView* view)
    {
        const int before = window.imageViewsList().size();
        // The signal is emitted as if the view asked for a clone. The list is read right after,
        // with no event processing, so this expects the window to add the clone synchronously.
        emit view->requestCloneView();
        const QList<zv::CxPipeImageView*> views = window.imageViewsList();
        EXPECT_EQ(views.size(), before + 1);
        return views.size() == before + 1 ? views.last() : nullptr;
    }

    // Members are built in declaration order and destroyed in reverse. The scheme is therefore in
    // force when the window is built, and the window goes before the scheme and the folder.
    QTemporaryDir dir;
    // The tool icons take their ink from the scheme in force when the window is built.
    const viewtest::ScopedScheme scheme{zv::CxStyleManager::White};
    MdiWindow window;
};

TEST_F(MdiMainWindow, FilesOpenAsStillsOrVideosByTheirFrameCount)
{
    struct Case {
        const char* file;
        zv::IxDataSource::ExSourceType source;
        bool player;
    };
    // Whether a file is a still or a video follows the frame count: the one-frame sequence is a
    // still without a player, and the three-frame one is a video with a player.
    const Case cases[] = {
        {"a.png", zv::IxDataSource::eStaticImage, false},
        {"one/one.sequence", zv::IxDataSource::eStaticImage, false},
        {"three/three.sequence", zv::IxDataSource::eVideo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Views are never closed between cases, so they accumulate, and three remain at the end.
        zv::CxPipeImageView* view = open(QString::fromLatin1(c.file));
        ASSERT_NE(view, nullptr);
        zv::CxPipe* pipe = view->connectedPipe();
        ASSERT_NE(pipe, nullptr);
        EXPECT_TRUE(pipe->isStarted());
        auto* source = qobject_cast<zv::IxDataSource*>(pipe->rootItem());
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->sourceType(), c.source);
        EXPECT_EQ(HasPlayer(view), c.player);
        if (c.player) {
            // The pull feed is checked only for the video case.
            EXPECT_EQ(pipe->dataFeed(), zv::CxPipe::ePull);
        }
        // The new view is the current one, on its own pipe.
        EXPECT_EQ(window.currentImageView(), view);
        EXPECT_EQ(window.currentPipe(), pipe);
        EXPECT_EQ(window.currentSource(), source);
        EXPECT_NE(window.getSubWindow(view), nullptr);
    }
    const QList<zv::CxPipeImageView*> views = window.imageViewsList();
    ASSERT_EQ(views.size(), 3);
    // Adjacent pairs are compared, so each open is seen to start a pipe of its own.
    EXPECT_NE(views[0]->connectedPipe(), views[1]->connectedPipe());
    EXPECT_NE(views[1]->connectedPipe(), views[2]->connectedPipe());
}

TEST_F(MdiMainWindow, FailedOpensAreLoggedAndShowNothing)
{
    // A one-byte file with an extension for which the case expects no loader.
    QFile text(path("notes.nothing"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("x");
    text.close();

    struct Case {
        bool folder;
        const char* name;
        const char* message;
    };
    // Each message is filled with the full target path before it is searched for in the log.
    const Case cases[] = {
        {false, "notes.nothing", "No loader found for '%1'."},
        {false, "missing.png", "Failed to load the file '%1'."},
        {true, "nowhere", "Failed to load the files from path '%1'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path(QString::fromLatin1(c.name));
        // The capture is made anew in each case, before the open call.
        quiltest::LogCapture log;
        const bool opened = c.folder ? window.openFolderAsVideo(target) : window.openFile(target);
        EXPECT_FALSE(opened);
        EXPECT_TRUE(log.lines().join('\n').contains(QString::fromLatin1(c.message).arg(target)))
            << log.lines().join('\n').toStdString();
        // No case may leave a view behind.
        EXPECT_TRUE(window.imageViewsList().isEmpty());
    }
}

TEST_F(MdiMainWindow, SequenceWithoutItsFrameFailsToOpenThroughTheDialog)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("lost"));
    const QString file = path("lost/lost.sequence");
    ASSERT_TRUE(RecordSequence(file, 1, 4, 3));
    // At least one frame file must be removed so that the sequence refers to a frame that no
    // longer exists.
    ASSERT_GE(windowtest::RemoveFrameFiles(path("lost")), 1);

    bool chosen = false;
    // The zero-delay timer fires once the file dialog's modal loop runs inside
    // onActionOpenTriggered. It selects the file and queues accept so the dialog closes from
    // within its own loop. An ASSERT here only leaves the lambda, so the flag tells the test that
    // the body ran to its end.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(file);
        chosen = true;
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    quiltest::LogCapture log;
    // Blocks until the dialog closes and the file has been tried.
    window.onActionOpenTriggered();
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(
        log.lines().join('\n').contains(QStringLiteral("Failed to open the file '%1'.").arg(file)))
        << log.lines().join('\n').toStdString();
    // Whatever was shown has no frame.
    for (zv::CxPipeImageView* view : window.imageViewsList()) {
        std::unique_ptr<zv::CxImageData> shown(view->cloneImage());
        EXPECT_EQ(shown, nullptr);
    }
}

TEST_F(MdiMainWindow, SharedPipeLivesUntilItsLastViewCloses)
{
    // A still and a video: both kinds of pipe are shared by clones.
    for (const char* file : {"a.png", "three/three.sequence"}) {
        SCOPED_TRACE(file);
        zv::CxPipeImageView* first = open(QString::fromLatin1(file));
        ASSERT_NE(first, nullptr);
        // A QPointer becomes null when the pipe is deleted, which makes the pipe's lifetime
        // observable.
        QPointer<zv::CxPipe> pipe = first->connectedPipe();
        zv::CxPipeImageView* clone = cloneOf(first);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->connectedPipe(), pipe);
        EXPECT_TRUE(pipe->isStarted());

        QPointer<zv::CxPipeImageView> closed = first;
        window.closeView(first);
        // Processing events lets any deferred deletion of the view run before the QPointer is
        // checked.
        QApplication::processEvents();
        EXPECT_TRUE(closed.isNull());
        ASSERT_FALSE(pipe.isNull());
        EXPECT_TRUE(pipe->isStarted());
        EXPECT_EQ(clone->connectedPipe(), pipe);
        EXPECT_EQ(window.imageViewsList(), QList<zv::CxPipeImageView*>{clone});

        window.closeView(clone);
        QApplication::processEvents();
        // Closing the last view that shares the pipe deletes the pipe.
        EXPECT_TRUE(pipe.isNull());
        EXPECT_TRUE(window.imageViewsList().isEmpty());
    }
}

// A recorder beside a view that cannot close its file keeps a failed start's rollback from
// stopping their pipe. Closing the view keeps the pipe for the recorder; the view's items must
// not stay linked in it, where the pipe reads them when it stops or goes.
TEST_F(MdiMainWindow, ClosedViewLeavesNothingInAPipeThatWouldNotStop)
{
    quiltest::LogCapture log;
    zv::CxPipeImageView* view = open(QStringLiteral("a.png"));
    ASSERT_NE(view, nullptr);
    const QPointer<zv::CxPipe> pipe = view->connectedPipe();
    zv::IxPipeItem* source = pipe->rootItem();
    // Each failing consumer passes to its own eater.
    zvtest::TestEater closingEater, openingEater;
    zvtest::FailingConsumer closing(&closingEater);
    zvtest::FailingConsumer opening(&openingEater);
    // The pipe is stopped before the two consumers are branched after the source.
    ASSERT_TRUE(pipe->stop());
    ASSERT_TRUE(pipe->branchAfter(&closing, source));
    ASSERT_TRUE(pipe->branchAfter(&opening, source));
    // closing refuses every stop and opening fails its first start, so start() fails and its
    // rollback cannot stop the pipe. That leaves the pipe in eStopping.
    closing.stopFailures = 1000;
    opening.startFailures = 1;
    ASSERT_FALSE(pipe->start());
    ASSERT_EQ(pipe->state(), zv::CxPipe::eStopping);

    // Watches the view's consumer, which must be deleted along with the view.
    const QPointer<zv::CxDataConsumer> consumer = view->dataConsumer();
    window.closeView(view);
    QApplication::processEvents();
    EXPECT_TRUE(consumer.isNull());
    EXPECT_TRUE(window.imageViewsList().isEmpty());
    ASSERT_FALSE(pipe.isNull());
    // Only the source and the two test consumers stay in the pipe; nothing of the view remains.
    EXPECT_EQ(pipe->allItems(), (QSet<zv::IxPipeItem*>{source, &closing, &opening}));

    // The recorder's owner ends the pipe once the file closes.
    closing.stopFailures = 0;
    // Once stops are allowed again, the pipe can stop. The two consumers live on this test's
    // stack, so they are removed before the remaining items are destroyed and the pipe is deleted.
    EXPECT_TRUE(pipe->stop());
    QSet<zv::IxPipeItem*> cut;
    EXPECT_TRUE(pipe->remove(&closing, cut));
    EXPECT_TRUE(pipe->remove(&opening, cut));
    EXPECT_TRUE(pipe->destroyAllItems());
    delete pipe;
}

// The number of the frame a view shows; -1 without a frame.
int ShownFrame(const zv::CxPipeImageView* view)
{
    // The clone is owned here and freed when the function returns.
    std::unique_ptr<zv::CxImageData> shown(view->cloneImage());
    return shown ? shown->frameNo() : -1;
}

// A clone of a video whose player is stopped shows the frame its master shows.
TEST_F(MdiMainWindow, CloneOfAStoppedVideoShowsTheFrameShown)
{
    zv::CxPipeImageView* video = open("three/three.sequence");
    ASSERT_NE(video, nullptr);
    auto* player = video->findChild<zv::CxImageSequencePlayer*>();
    ASSERT_NE(player, nullptr);
    auto* playStop = player->findChild<QToolButton*>(QStringLiteral("btPlayStop"));
    // The player is playing once the video opens, so this click stops it.
    QTest::mouseClick(playStop, Qt::LeftButton);
    ASSERT_FALSE(player->isPlaying());
    // Moving to the end of three frames, numbered 0 to 2, shows frame 2.
    QTest::mouseClick(player->findChild<QToolButton*>(QStringLiteral("btMoveEnd")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownFrame(video) == 2; }, 20000));

    zv::CxPipeImageView* clone = cloneOf(video);
    ASSERT_NE(clone, nullptr);
    // The clone must reach frame 2 without the player running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownFrame(clone) == 2; }, 20000))
        << "the clone shows " << ShownFrame(clone);
    EXPECT_EQ(ShownFrame(video), 2);
    // Cloning must not restart the master's player.
    EXPECT_FALSE(player->isPlaying());
}

// A folder's view, and so its sub-window, is titled with the folder's name.
TEST_F(MdiMainWindow, FolderIsTitledWithItsName)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("frames"));
    // Two frames with different third arguments, f0.png and f1.png.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(SavePng(path("frames/f%1.png").arg(i), 4, 3, 50 * i));
    ASSERT_TRUE(window.openFolderAsVideo(path("frames")));
    ASSERT_EQ(window.imageViewsList().size(), 1);
    zv::CxPipeImageView* view = window.imageViewsList().first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShownFrame(view) >= 0; }, 20000));
    // Forces the title update instead of waiting for the view's timer.
    view->updateTitle();
    QApplication::processEvents();
    // The name of the folder, " @ ", then a rate with one decimal, for example "frames @ 25.0fps".
    const QRegularExpression title(QStringLiteral("^frames @ \\d+\\.\\dfps$"));
    EXPECT_TRUE(title.match(view->windowTitle()).hasMatch()) << view->windowTitle().toStdString();
    QMdiSubWindow* subWindow = window.getSubWindow(view);
    ASSERT_NE(subWindow, nullptr);
    EXPECT_TRUE(title.match(subWindow->windowTitle()).hasMatch())
        << subWindow->windowTitle().toStdString();
}

TEST_F(MdiMainWindow, ClosingTheWindowStopsEveryPipe)
{
    zv::CxPipeImageView* still = open("a.png");
    zv::CxPipeImageView* video = open("three/three.sequence");
    ASSERT_TRUE(still && video);
    zv::CxPipeImageView* clone = cloneOf(video);
    ASSERT_NE(clone, nullptr);
    // close() delivers the close event synchronously, so the pipes can be checked right after. The
    // clone shares the video's pipe, so two pipes cover all three views.
    window.close();
    EXPECT_FALSE(still->connectedPipe()->isStarted());
    EXPECT_FALSE(video->connectedPipe()->isStarted());

    // The close also wrote the settings, under the window's own class and with the defaults of
    // a first run.
    QSettings settings;
    // The group is named after the class, namespace included.
    settings.beginGroup(QStringLiteral("zv::CxMdiMainWindow"));
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The default folder is the pictures location joined with the application name.
    EXPECT_EQ(settings.value("instantSaveDir").toString(),
              pictures + QDir::separator() + QCoreApplication::applicationName());
    EXPECT_EQ(settings.value("instantBaseFilename").toString(), QStringLiteral("image"));
    const QString format = settings.value("instantFormat").toString();
    // Only the end of the format string is pinned, in any case.
    EXPECT_TRUE(format.endsWith(QStringLiteral("(*.tif)"), Qt::CaseInsensitive))
        << format.toStdString();
    EXPECT_FALSE(settings.value("geometry").toByteArray().isEmpty());
}

TEST_F(MdiMainWindow, RightPartOfTheToolbarEndsWithTheViewActions)
{
    window.generateToolbar();
    const QList<QAction*> actions = window.mainToolbar()->actions();
    // The right part follows the spacer, the only plain widget.
    int spacer = -1;
    // Keeps the index of the last widget that is exactly a QWidget, not a subclass, with an
    // expanding horizontal policy.
    for (int i = 0; i < actions.size(); ++i) {
        QWidget* widget = window.mainToolbar()->widgetForAction(actions[i]);
        if (widget != nullptr && widget->metaObject() == &QWidget::staticMetaObject &&
            widget->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding)
            spacer = i;
    }
    ASSERT_GE(spacer, 0);
    QStringList right;
    for (int i = spacer + 1; i < actions.size(); ++i)
        right.append(actions[i]->toolTip());
    // Five actions follow the spacer: four are checked by tooltip, and the last is About.
    ASSERT_EQ(right.size(), 5) << right.join(" | ").toStdString();
    EXPECT_EQ(right.mid(0, 4), (QStringList{"Best Fit", "Zoom (+)", "Zoom (-)",
                                            "Arrange all windows in a tile pattern"}));
    EXPECT_EQ(actions.last(), window.rightAction("Action_About"));
    EXPECT_EQ(window.rightAction("Zoom_In")->shortcut(), QKeySequence(Qt::CTRL + Qt::Key_Plus));
    EXPECT_EQ(window.rightAction("Zoom_Out")->shortcut(), QKeySequence(Qt::CTRL + Qt::Key_Minus));
}

TEST_F(MdiMainWindow, ViewActionsNeedSubWindows)
{
    const char* const names[] = {"Action_TileSubwindows", "Zoom_In", "Zoom_Out", "Zoom_BestFit"};
    // An ASSERT inside the lambda leaves only the lambda, so a missing action still lets the other
    // names be checked.
    auto expectEnabled = [&](bool enabled) {
        for (const char* name : names) {
            QAction* action = window.rightAction(QString::fromLatin1(name));
            ASSERT_NE(action, nullptr) << name;
            EXPECT_EQ(action->isEnabled(), enabled) << name;
        }
    };
    // Sets the actions' state before any view exists.
    window.updateToolbar();
    expectEnabled(false);
    zv::CxPipeImageView* view = open("a.png");
    ASSERT_NE(view, nullptr);
    expectEnabled(true);
    window.closeView(view);
    QApplication::processEvents();
    expectEnabled(false);
    // Zooming without a view does nothing.
    window.zoomIn();
    window.zoomOut();
    window.zoomBestFit();
}

TEST_F(MdiMainWindow, ZoomActsOnTheCurrentView)
{
    zv::CxPipeImageView* first = open("a.png");
    zv::CxPipeImageView* second = open("b.png");
    ASSERT_TRUE(first && second);
    // Makes the target of the zoom explicit instead of relying on the last open.
    window.setActiveImageView(second);
    const double firstScale = ShownScale(first);
    const double before = ShownScale(second);
    window.rightAction("Zoom_In")->trigger();
    const double zoomedIn = ShownScale(second);
    EXPECT_GT(zoomedIn, before);
    window.rightAction("Zoom_Out")->trigger();
    EXPECT_LT(ShownScale(second), zoomedIn);
    // An exact comparison, since zooming the current view must leave the other view's transform
    // untouched.
    EXPECT_EQ(ShownScale(first), firstScale);
}

TEST_F(MdiMainWindow, HistogramFollowsTheActiveView)
{
    auto* histogram = window.findChild<zv::CxHistogramPanel*>();
    ASSERT_NE(histogram, nullptr);
    QSignalSpy activated(&window, &zv::CxMdiMainWindow::imageViewActivated);
    zv::CxPipeImageView* first = open("a.png");
    zv::CxPipeImageView* second = open("b.png");
    ASSERT_TRUE(first && second);
    // The histogram holds an interface pointer, so the view is cast to it before the addresses are
    // compared. The view opened last is the one watched.
    EXPECT_EQ(histogram->imageView(), static_cast<zv::IxWatchedImage*>(second));

    // Activations recorded during the opens are cleared, so exactly one is expected from
    // setActiveImageView.
    activated.clear();
    window.setActiveImageView(first);
    EXPECT_EQ(window.currentImageView(), first);
    EXPECT_EQ(histogram->imageView(), static_cast<zv::IxWatchedImage*>(first));
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.at(0).at(0).value<zv::CxPipeImageView*>(), first);

    // Closing the watched view leaves the histogram without one, not with a dead view.
    window.closeView(first);
    QApplication::processEvents();
    // Only the address is compared; the histogram must have let go of the closed view.
    EXPECT_NE(histogram->imageView(), static_cast<zv::IxWatchedImage*>(first));
    window.setActiveImageView(second);
    EXPECT_EQ(histogram->imageView(), static_cast<zv::IxWatchedImage*>(second));
}

TEST_F(MdiMainWindow, DestroyedWithRunningPipesAndClones)
{
    // A second window with an area of its own, owned by the unique_ptr.
    auto other = std::make_unique<MdiWindow>(new QMdiArea);
    const QMdiArea* area = other->mdiArea();
    ASSERT_NE(area, nullptr);
    ASSERT_TRUE(other->openFile(path("a.png")));
    ASSERT_TRUE(other->openFile(path("three/three.sequence")));
    zv::CxPipeImageView* video = other->imageViewsList().last();
    QPointer<zv::CxPipe> pipe = video->connectedPipe();
    // Cloning the video makes three views, two of them on one pipe.
    emit video->requestCloneView();
    ASSERT_EQ(other->imageViewsList().size(), 3);
    EXPECT_TRUE(pipe->isStarted());
    // No close event: the destructor tears the views and pipes down.
    other.reset();
    EXPECT_TRUE(pipe.isNull());
}

// Two pictures tiled, on a real X server when one is given.
TEST_F(MdiMainWindow, Screen)
{
    // One landscape and one portrait picture.
    ASSERT_TRUE(SavePng(path("left.png"), 120, 80, 20));
    ASSERT_TRUE(SavePng(path("right.png"), 80, 120, 140));
    ASSERT_NE(open("left.png"), nullptr);
    ASSERT_NE(open("right.png"), nullptr);
    window.generateToolbar();
    window.updateToolbar();
    window.rightAction("Action_TileSubwindows")->trigger();
    // Titles follow the views' sources at once rather than at the next tick of their timers.
    for (zv::CxPipeImageView* view : window.imageViewsList())
        view->updateTitle();
    QApplication::processEvents();

    // Two tiles side by side, each half the area's width and its full height.
    const QRect area = window.mdiArea()->viewport()->rect();
    QList<QRect> tiles;
    for (QMdiSubWindow* sub : window.mdiArea()->subWindowList())
        tiles.append(sub->geometry());
    ASSERT_EQ(tiles.size(), 2);
    // Sorting by left edge makes the checks independent of the order of the sub-windows.
    std::sort(tiles.begin(), tiles.end(),
              [](const QRect& a, const QRect& b) { return a.left() < b.left(); });
    EXPECT_EQ(tiles[0].left(), 0);
    EXPECT_EQ(tiles[0].top(), 0);
    EXPECT_EQ(tiles[1].top(), 0);
    // QRect::right is left + width - 1, so the second tile starts one pixel after the first ends.
    EXPECT_EQ(tiles[1].left(), tiles[0].right() + 1);
    EXPECT_EQ(tiles[1].right(), area.right());
    // The two widths share the area; the area's tiler may give one a pixel or two more.
    for (const QRect& tile : tiles)
        EXPECT_LE(std::abs(2 * tile.width() - area.width()), 4)
            << tile.width() << " of " << area.width();
    for (const QRect& tile : tiles)
        EXPECT_EQ(tile.height(), area.height());

    for (zv::CxPipeImageView* view : window.imageViewsList())
        view->zoomFitToScreen();
    QApplication::processEvents();
    EXPECT_NE(window.currentImageView(), nullptr);
    EXPECT_TRUE(window.rightAction("Zoom_BestFit")->isEnabled());
    const QImage image = window.grab().toImage();
    // The screenshot is saved only when the variable names a folder.
    const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
    if (!shots.isEmpty())
        image.save(QDir(shots).filePath(QStringLiteral("mdimainwindow.png")));
    // The white scheme's dark ink on the enabled zoom button, the faded one nowhere there.
    const QWidget* zoomIn = window.mainToolbar()->widgetForAction(window.rightAction("Zoom_In"));
    ASSERT_NE(zoomIn, nullptr);
    // More than 20 pixels of the dark ink must lie within the zoom-in button's area of the grab.
    EXPECT_GT(viewtest::CountColour(image, zoomIn, &window, QColor(0x30, 0x30, 0x30)), 20);
    for (zv::CxPipeImageView* view : window.imageViewsList()) {
        // Only the file name part of each title is compared.
        const QString name = QFileInfo(view->windowTitle()).fileName();
        EXPECT_TRUE(name == QStringLiteral("left.png") || name == QStringLiteral("right.png"))
            << view->windowTitle().toStdString();
    }
    // The generated tool bar may widen the window.
    EXPECT_EQ(image.size() / image.devicePixelRatio(), window.size());
    EXPECT_GE(window.width(), 640);
}

} // namespace

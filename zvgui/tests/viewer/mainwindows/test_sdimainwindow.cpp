#include "zvgui/tests/viewer/mainwindows/windowtestsupport.h"
#include "zvgui/tests/viewer/viewtestsupport.h"

#include "zvgui/viewer/histogram/histogrampanel.h"
#include "zvgui/viewer/mainwindows/sdimainwindow.h"
#include "zvgui/viewer/pipeview/imageviewpanel.h"
#include "zvgui/viewer/pipeview/pipeimageview.h"

#include "zvcore/pipeline/pipe/datasource.h"
#include "zvcore/pipeline/pipe/pipe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>

#include <memory>

namespace {

using windowtest::SavePng;

// The original size of the frame a view shows; empty without a frame.
QSize ShownSize(const zv::CxPipeImageView* view)
{
    std::unique_ptr<zv::CxImageData> shown(view->cloneImage());
    if (!shown)
        return QSize();
    const auto* display = dynamic_cast<const zv::CxViewImageData*>(shown.get());
    const zv::SxImageBuf& buf = display != nullptr ? display->origImage() : shown->image();
    return QSize(buf.width, buf.height);
}

zv::IxDataSource::ExSourceType RootType(zv::CxPipe* pipe)
{
    auto* source = qobject_cast<zv::IxDataSource*>(pipe->rootItem());
    EXPECT_NE(source, nullptr);
    return source != nullptr ? source->sourceType() : zv::IxDataSource::ExSourceType(-1);
}

class SdiMainWindow : public windowtest::WindowTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A folder of three 5 x 4 frames, and two single pictures of other sizes.
        ASSERT_TRUE(QDir(dir.path()).mkdir("frames"));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(SavePng(path("frames/f%1.png").arg(i), 5, 4, 60 * i));
        ASSERT_TRUE(SavePng(path("a.png"), 7, 3));
        ASSERT_TRUE(SavePng(path("b.png"), 2, 6));
    }
    QString path(const QString& relative) const { return dir.filePath(relative); }

    // Runs open and waits for the frame of the expected size.
    static void expectShown(zv::CxSdiMainWindow& window, QSize size)
    {
        zv::CxPipeImageView* view = window.currentImageView();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ShownSize(view) == size; }, 5000));
    }

    QTemporaryDir dir;
};

TEST_F(SdiMainWindow, OneViewInThePanelWatchedByTheHistogram)
{
    zv::CxSdiMainWindow window;
    auto* stack = qobject_cast<QStackedWidget*>(window.centralWidget());
    ASSERT_NE(stack, nullptr);
    auto* panel = qobject_cast<zv::CxImageViewPanel*>(stack->currentWidget());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(window.currentWidget(), panel);
    ASSERT_NE(panel->imageView(), nullptr);
    EXPECT_EQ(window.currentImageView(), panel->imageView());
    auto* histogram = window.findChild<zv::CxHistogramPanel*>();
    ASSERT_NE(histogram, nullptr);
    EXPECT_EQ(histogram->imageView(), static_cast<zv::IxWatchedImage*>(panel->imageView()));
    // Nothing is hooked before the first open.
    ASSERT_NE(window.currentPipe(), nullptr);
    EXPECT_EQ(window.currentPipe()->rootItem(), nullptr);
    EXPECT_FALSE(window.currentImageView()->isConnectedToPipe());
}

TEST_F(SdiMainWindow, RootFollowsWhatWasOpenedLast)
{
    zv::CxSdiMainWindow window;
    zv::CxPipe* pipe = window.currentPipe();

    ASSERT_TRUE(window.openFolderAsVideo(path("frames")));
    EXPECT_TRUE(pipe->isStarted());
    EXPECT_EQ(RootType(pipe), zv::IxDataSource::eVideo);
    expectShown(window, QSize(5, 4));
    zv::IxPipeItem* videoRoot = pipe->rootItem();

    // A file while the folder plays: the still source takes the root and the pipe restarts.
    ASSERT_TRUE(window.openFile(path("a.png")));
    EXPECT_TRUE(pipe->isStarted());
    EXPECT_EQ(RootType(pipe), zv::IxDataSource::eStaticImage);
    EXPECT_EQ(pipe->sources().size(), 1);
    EXPECT_EQ(window.currentImageView()->connectedPipe(), pipe);
    expectShown(window, QSize(7, 3));
    zv::IxPipeItem* stillRoot = pipe->rootItem();

    // The same kind again: only the file name changes.
    ASSERT_TRUE(window.openFile(path("b.png")));
    EXPECT_EQ(pipe->rootItem(), stillRoot);
    EXPECT_TRUE(pipe->isStarted());
    expectShown(window, QSize(2, 6));

    // Back to the folder: the same video source, its frames listed again.
    ASSERT_TRUE(window.openFolderAsVideo(path("frames")));
    EXPECT_EQ(pipe->rootItem(), videoRoot);
    EXPECT_TRUE(pipe->isStarted());
    expectShown(window, QSize(5, 4));
    // The window dies with its pipe running.
}

// A folder's view is titled with the folder's name, and with its rate while it plays.
TEST_F(SdiMainWindow, FolderIsTitledWithItsName)
{
    zv::CxSdiMainWindow window;
    ASSERT_TRUE(window.openFolderAsVideo(path("frames")));
    expectShown(window, QSize(5, 4));
    zv::CxPipeImageView* view = window.currentImageView();
    view->updateTitle();
    const QRegularExpression title(QStringLiteral("^frames @ \\d+\\.\\dfps$"));
    EXPECT_TRUE(title.match(view->windowTitle()).hasMatch()) << view->windowTitle().toStdString();
}

TEST_F(SdiMainWindow, UnreadableFileKeepsTheView)
{
    zv::CxSdiMainWindow window;
    ASSERT_TRUE(window.openFile(path("a.png")));
    expectShown(window, QSize(7, 3));
    // Not opened, as in the multi-view window.
    EXPECT_FALSE(window.openFile(path("missing.png")));
    EXPECT_EQ(window.currentImageView()->connectedPipe(), window.currentPipe());
    // The next good file plays again.
    ASSERT_TRUE(window.openFile(path("b.png")));
    expectShown(window, QSize(2, 6));
}

// The picture opened again under the same name, after it was deleted or cut short, cannot be
// read: not opened, as any other picture that cannot be read. Written anew, it opens again.
TEST_F(SdiMainWindow, SamePictureNoLongerReadableIsNotOpened)
{
    struct Case {
        const char* name;
        QSize size;
        bool (*spoil)(const QString& file);
    };
    const Case cases[] = {
        {"deleted", QSize(7, 3), [](const QString& file) { return QFile::remove(file); }},
        {"cut short", QSize(4, 5),
         [](const QString& file) { return QFile::resize(file, QFileInfo(file).size() / 2); }},
    };
    zv::CxSdiMainWindow window;
    const QString file = path("pic.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SavePng(file, c.size.width(), c.size.height()));
        ASSERT_TRUE(window.openFile(file));
        expectShown(window, c.size);
        ASSERT_TRUE(c.spoil(file));
        EXPECT_FALSE(window.openFile(file));
        EXPECT_EQ(window.currentImageView()->connectedPipe(), window.currentPipe());
    }
    ASSERT_TRUE(SavePng(file, 2, 6));
    ASSERT_TRUE(window.openFile(file));
    expectShown(window, QSize(2, 6));
}

// Counts the tool-bar refreshes.
class CountingSdiWindow : public zv::CxSdiMainWindow
{
public:
    void updateToolbar() override
    {
        ++updates;
        zv::CxSdiMainWindow::updateToolbar();
    }
    int updates = 0;
};

TEST_F(SdiMainWindow, StoppingThePipeRefreshesTheToolbar)
{
    CountingSdiWindow window;
    ASSERT_TRUE(window.openFile(path("a.png")));
    EXPECT_EQ(window.updates, 0);
    ASSERT_TRUE(window.currentPipe()->stop());
    EXPECT_EQ(window.updates, 1);
    // Opening stops the running pipe first: one more refresh.
    ASSERT_TRUE(window.openFile(path("b.png")));
    ASSERT_TRUE(window.openFile(path("a.png")));
    EXPECT_EQ(window.updates, 2);
}

class ToolbarSdiWindow : public zv::CxSdiMainWindow
{
public:
    using zv::CxSdiMainWindow::generateToolbar;
};

// The window with a picture, on a real X server when one is given.
TEST_F(SdiMainWindow, Screen)
{
    ASSERT_TRUE(SavePng(path("wide.png"), 160, 90));
    // The tool icons take their ink from the scheme in force when the window is built.
    const viewtest::ScopedScheme scheme(zv::CxStyleManager::White);
    ToolbarSdiWindow window;
    window.generateToolbar();
    window.resize(640, 480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.openFile(path("wide.png")));
    expectShown(window, QSize(160, 90));
    window.currentImageView()->zoomFitToScreen();
    QApplication::processEvents();
    const QImage image = window.grab().toImage();
    const QString shots = qEnvironmentVariable("QUILLAINE_SCREENSHOTS");
    if (!shots.isEmpty())
        image.save(QDir(shots).filePath(QStringLiteral("sdimainwindow.png")));
    EXPECT_EQ(image.size() / image.devicePixelRatio(), window.size());
    // A view is shown: the save button is on.
    const QList<QAction*> tools = window.mainToolbar()->actions();
    ASSERT_GE(tools.size(), 3);
    EXPECT_EQ(tools[2]->toolTip(), QStringLiteral("Save an image to a file"));
    EXPECT_TRUE(tools[2]->isEnabled());
    // The white scheme's dark ink on the open button.
    const QWidget* open = window.mainToolbar()->widgetForAction(tools[0]);
    ASSERT_NE(open, nullptr);
    EXPECT_GT(viewtest::CountColour(image, open, &window, QColor(0x30, 0x30, 0x30)), 20);
    // The view fills the central area.
    const QWidget* view = window.currentImageView();
    EXPECT_GT(view->width(), 600);
    EXPECT_GT(view->height(), 300);
}

} // namespace

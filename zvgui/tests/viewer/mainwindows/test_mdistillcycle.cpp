#include "zvgui/tests/viewer/mainwindows/windowtestsupport.h"
#include "zvgui/tests/viewer/viewtestsupport.h"

#include "zvgui/viewer/mainwindows/mdimainwindow.h"
#include "zvgui/viewer/pipeview/pipeimageview.h"

#include "zvcore/pipeline/pipe/pipe.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QChildEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSemaphore>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// Hands over each view whose sub-window joins the area, before the view's pipe starts; the
// area may take a sub-window in more than once.
class JoiningViews : public QObject
{
public:
    JoiningViews(QMdiArea* area, std::function<void(zv::CxPipeImageView*)> joined)
        : m_joined(std::move(joined))
    {
        area->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            auto* subWindow =
                qobject_cast<QMdiSubWindow*>(static_cast<QChildEvent*>(event)->child());
            if (auto* view = subWindow != nullptr
                                 ? qobject_cast<zv::CxPipeImageView*>(subWindow->widget())
                                 : nullptr) {
                if (!m_seen.contains(view)) {
                    m_seen.insert(view);
                    m_joined(view);
                }
            }
        }
        return false;
    }

private:
    std::function<void(zv::CxPipeImageView*)> m_joined;
    QSet<QObject*> m_seen;
};

// Still pictures opened in the multi-view window and closed again. A view's consumer runs on a
// thread of its own; closing the view deletes the pipe and its source on this thread.
class MdiStillCycle : public windowtest::WindowTest
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(windowtest::SavePng(still(), 8, 6));
        window.resize(640, 480);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QString still() const { return dir.filePath(QStringLiteral("still.png")); }
    QMdiArea* area() const { return qobject_cast<QMdiArea*>(window.centralWidget()); }

    QTemporaryDir dir;
    const viewtest::ScopedScheme scheme{zv::CxStyleManager::White};
    zv::CxMdiMainWindow window;
};

// The consumer is held right after it has handed the picture to the view, until the window
// has deleted the pipe and the source; then it finishes its frame.
TEST_F(MdiStillCycle, ConsumerFinishesAfterTheViewsSourceIsGone)
{
    QSemaphore handed;
    QSemaphore go;
    const JoiningViews joining(area(), [&](zv::CxPipeImageView* view) {
        QObject::connect(
            view, &zv::CxPipeImageView::newImageAvailable, view,
            [&] {
                handed.release();
                go.tryAcquire(1, 10000);
            },
            Qt::DirectConnection);
    });
    ASSERT_TRUE(window.openFile(still()));
    ASSERT_EQ(window.imageViewsList().size(), 1);
    zv::CxPipeImageView* view = window.imageViewsList().first();
    ASSERT_TRUE(handed.tryAcquire(1, 10000));
    QObject::connect(view->connectedPipe(), &QObject::destroyed, [&] { go.release(); });
    window.closeView(view);
    EXPECT_TRUE(window.imageViewsList().isEmpty());
}

// The program's own cycle, many times over: a still opened, shown for a moment or closed at
// once.
TEST_F(MdiStillCycle, StillsOpenAndCloseInTurn)
{
    for (int cycle = 0; cycle < 40; ++cycle) {
        ASSERT_TRUE(window.openFile(still())) << cycle;
        if (cycle % 2)
            QTest::qWait(20);
        const QList<zv::CxPipeImageView*> views = window.imageViewsList();
        ASSERT_EQ(views.size(), 1) << cycle;
        window.closeView(views.first());
        ASSERT_TRUE(window.imageViewsList().isEmpty()) << cycle;
    }
}

} // namespace
